#include "svc/purchases/supplier_record.h"

#include "db/clock.h"

namespace tillane {

const char* const SUPPLIER_SELECT = R"sql(SELECT s.id, s.name, s.phone, s.contact_person, s.address, s.terms_days, s.notes,
  (SELECT COALESCE(SUM(amount), 0) FROM supplier_ledger WHERE supplier_id = s.id) AS payable,
  CASE WHEN (SELECT COALESCE(SUM(amount), 0) FROM supplier_ledger WHERE supplier_id = s.id) > 0
    THEN (SELECT MIN(due_date) FROM supplier_ledger
          WHERE supplier_id = s.id AND kind = 'bill' AND due_date IS NOT NULL) END AS next_due,
  (SELECT MAX(COALESCE(invoice_date, substr(received_at, 1, 10))) FROM purchases
   WHERE supplier_id = s.id AND status = 'received') AS last_purchase,
  (SELECT COALESCE(SUM(total), 0) FROM purchases
   WHERE supplier_id = s.id AND status = 'received' AND substr(received_at, 1, 4) = ?1) AS bought_ytd
FROM suppliers s)sql";

namespace {
// The UTC year of the program's clock, which received_at is written in.
std::string this_year() { return today_utc().substr(0, 4); }
}  // namespace

Supplier supplier_from_row(const db::Stmt& st) {
  Supplier s;
  s.id = st.text(0);
  s.name = st.text(1);
  s.phone = st.opt_text(2);
  s.contact_person = st.opt_text(3);
  s.address = st.opt_text(4);
  s.terms_days = st.i64(5);
  s.notes = st.opt_text(6);
  s.payable = st.i64(7);
  s.next_due = st.opt_text(8);
  s.last_purchase = st.opt_text(9);
  s.bought_ytd = st.i64(10);
  return s;
}

std::vector<Supplier> list_suppliers(db::Db& db) {
  static const std::string sql = std::string(SUPPLIER_SELECT) + " WHERE s.active = 1 ORDER BY s.name COLLATE NOCASE";
  auto& st = db.cached(sql);
  st.bind_all(this_year());
  std::vector<Supplier> out;
  while (st.step()) out.push_back(supplier_from_row(st));
  return out;
}

Supplier load_supplier(db::Db& db, const std::string& id) {
  static const std::string sql = std::string(SUPPLIER_SELECT) + " WHERE s.id = ?2";
  auto& st = db.cached(sql);
  st.bind_all(this_year(), id);
  if (!st.step()) {
    st.reset();
    throw AppError::no_rows();
  }
  Supplier s = supplier_from_row(st);
  st.reset();
  return s;
}

Json supplier_json(const Supplier& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["phone"] = json_or_null(s.phone);
  j["contactPerson"] = json_or_null(s.contact_person);
  j["address"] = json_or_null(s.address);
  j["termsDays"] = s.terms_days;
  j["notes"] = json_or_null(s.notes);
  j["payable"] = s.payable;
  j["nextDue"] = json_or_null(s.next_due);
  j["lastPurchase"] = json_or_null(s.last_purchase);
  j["boughtYtd"] = s.bought_ytd;
  return j;
}

Json suppliers_json(const std::vector<Supplier>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(supplier_json(s));
  return a;
}

}  // namespace tillane

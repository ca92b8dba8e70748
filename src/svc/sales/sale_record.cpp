#include "svc/sales/sale_record.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "base/text.h"
#include "svc/customers/customer_ledger.h"
#include "svc/products/attributes.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

// Typed column reads: a stored value of another type fails the load with Db.
int storage(const db::Stmt& st, int col, std::initializer_list<int> allowed) {
  int t = sqlite3_column_type(st.raw(), col);
  if (std::find(allowed.begin(), allowed.end(), t) == allowed.end())
    throw AppError::db("Invalid column type at index " + std::to_string(col) + ", name: " + st.column_name(col));
  return t;
}
std::string req_text(const db::Stmt& st, int col) {
  storage(st, col, {SQLITE_TEXT});
  return st.text(col);
}
std::optional<std::string> opt_text(const db::Stmt& st, int col) {
  if (storage(st, col, {SQLITE_NULL, SQLITE_TEXT}) == SQLITE_NULL) return std::nullopt;
  return st.text(col);
}
int64_t req_int(const db::Stmt& st, int col) {
  storage(st, col, {SQLITE_INTEGER});
  return st.i64(col);
}
std::optional<int64_t> opt_int(const db::Stmt& st, int col) {
  if (storage(st, col, {SQLITE_NULL, SQLITE_INTEGER}) == SQLITE_NULL) return std::nullopt;
  return st.i64(col);
}
std::optional<double> opt_real(const db::Stmt& st, int col) {
  if (storage(st, col, {SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT}) == SQLITE_NULL) return std::nullopt;
  return st.real(col);
}

// The header columns, by position.
const char* const kHeaderColumns = R"sql(
SELECT s.id, s.invoice_no, s.created_at, s.status, s.customer_id, c.name, c.phone, u.name, s.subtotal,
       s.line_discount, s.bill_discount, s.rounding, s.total, s.cost_total, s.prescription_id, pr.number,
       s.rx_note, s.approved_by
FROM sales s
JOIN users u ON u.id = s.user_id
LEFT JOIN customers c ON c.id = s.customer_id
LEFT JOIN prescriptions pr ON pr.id = s.prescription_id
)sql";

std::string header_sql(const char* where) { return std::string(kHeaderColumns) + where; }

bool read_header(db::Stmt& st, SaleDetail& d) {
  if (!st.step()) {
    st.reset();
    return false;
  }
  d.id = req_text(st, 0);
  d.invoice_no = req_text(st, 1);
  d.created_at = req_text(st, 2);
  d.status = req_text(st, 3);
  d.customer_id = opt_text(st, 4);
  d.customer_name = opt_text(st, 5);
  d.customer_phone = opt_text(st, 6);
  d.user_name = req_text(st, 7);
  d.subtotal = req_int(st, 8);
  d.line_discount = req_int(st, 9);
  d.bill_discount = req_int(st, 10);
  d.rounding = req_int(st, 11);
  d.total = req_int(st, 12);
  d.cost_total = opt_real(st, 13);
  d.prescription_id = opt_text(st, 14);
  d.prescription_number = opt_text(st, 15);
  d.rx_note = opt_text(st, 16);
  d.approved_by = opt_text(st, 17);
  st.reset();
  return true;
}

// The bill by id, else by invoice number ignoring ASCII case. The invoice
// index compares exactly, so the exact text and its upper- and lower-case
// forms are tried through it before the scan that ignores case.
bool find_header(db::Db& db, std::string_view key, SaleDetail& d) {
  static const std::string by_id = header_sql("WHERE s.id = ?1");
  static const std::string by_invoice = header_sql("WHERE s.invoice_no = ?1");
  static const std::string by_nocase = header_sql("WHERE s.invoice_no = ?1 COLLATE NOCASE LIMIT 1");
  std::string k(key);
  auto& id_st = db.cached(by_id.c_str());
  id_st.bind_all(k);
  if (read_header(id_st, d)) return true;
  auto& inv_st = db.cached(by_invoice.c_str());
  std::string upper = k, lower = lower_ascii(k);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); });
  for (const std::string* form : {&k, &upper, &lower}) {
    inv_st.bind_all(*form);
    if (read_header(inv_st, d)) return true;
  }
  auto& any_st = db.cached(by_nocase.c_str());
  any_st.bind_all(k);
  return read_header(any_st, d);
}

}  // namespace

SaleDetail load_sale_detail(db::Db& db, std::string_view key, const Session& session) {
  SaleDetail d;
  if (!find_header(db, key, d)) fail_invalid("No bill found with number " + std::string(key) + ".");
  if (!can(session, Perm::view_profit)) d.cost_total.reset();

  if (d.customer_id) d.customer_balance = customer_balance(db, *d.customer_id);

  // Returned base units per line and per (line, batch); read only for a bill
  // that has returns, in one pass over its return lines.
  auto& ret_total = db.cached("SELECT COUNT(*), COALESCE(SUM(total), 0) FROM sale_returns WHERE sale_id = ?1");
  ret_total.bind_all(d.id);
  int64_t returns = 0;
  if (ret_total.step()) {
    returns = req_int(ret_total, 0);
    d.returns_total = req_int(ret_total, 1);
  }
  ret_total.reset();
  std::map<std::string, int64_t> line_returned;
  std::map<std::pair<std::string, std::string>, int64_t> batch_returned;
  if (returns > 0) {
    auto& rl = db.cached(R"sql(
SELECT rl.sale_line_id, rl.batch_id, SUM(rl.qty_base) FROM sale_return_lines rl
WHERE rl.return_id IN (SELECT id FROM sale_returns WHERE sale_id = ?1)
GROUP BY rl.sale_line_id, rl.batch_id)sql");
    rl.bind_all(d.id);
    while (rl.step()) {
      std::string line = req_text(rl, 0);
      int64_t q = req_int(rl, 2);
      line_returned[line] += q;
      batch_returned[{line, req_text(rl, 1)}] += q;
    }
    rl.reset();
  }

  auto& lines = db.cached(R"sql(
SELECT l.id, l.product_id, p.name, ph.strength, p.base_unit, l.unit_name, l.unit_factor, l.qty, l.unit_price,
       l.discount, l.total, COALESCE(ph.cold_chain, 0), l.price_per, l.serials,
       CASE WHEN p.warranty_months > 0 AND l.serials IS NOT NULL
            THEN date(?2, '+' || p.warranty_months || ' months') END,
       p.attributes
FROM sale_lines l
JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE l.sale_id = ?1
ORDER BY l.sort)sql");
  lines.bind_all(d.id, d.created_at);
  while (lines.step()) {
    SaleDetailLine l;
    l.id = req_text(lines, 0);
    l.product_id = req_text(lines, 1);
    l.name = req_text(lines, 2);
    l.strength = opt_text(lines, 3);
    l.base_unit = req_text(lines, 4);
    l.unit_name = req_text(lines, 5);
    l.unit_factor = req_int(lines, 6);
    l.qty = req_int(lines, 7);
    l.unit_price = req_int(lines, 8);
    l.discount = req_int(lines, 9);
    l.total = req_int(lines, 10);
    l.cold_chain = req_int(lines, 11) == 1;
    l.price_per = req_int(lines, 12);
    l.serials = opt_text(lines, 13);
    l.warranty_until = opt_text(lines, 14);
    l.attributes = parse_attributes_json(opt_text(lines, 15));
    if (auto it = line_returned.find(l.id); it != line_returned.end()) l.returned_base = it->second;
    d.lines.push_back(std::move(l));
  }
  lines.reset();

  // The batches of every line in one query.
  std::map<std::string, SaleDetailLine*> line_by_id;
  for (SaleDetailLine& l : d.lines) line_by_id.emplace(l.id, &l);
  auto& batches = db.cached(R"sql(
SELECT lb.sale_line_id, lb.batch_id, b.batch_no, b.exp_date, lb.qty_base
FROM sale_lines l
JOIN sale_line_batches lb ON lb.sale_line_id = l.id
JOIN batches b ON b.id = lb.batch_id
WHERE l.sale_id = ?1
ORDER BY b.exp_date, lb.rowid)sql");
  batches.bind_all(d.id);
  while (batches.step()) {
    auto line = line_by_id.find(req_text(batches, 0));
    if (line == line_by_id.end()) continue;
    SaleLineBatch b;
    b.batch_id = req_text(batches, 1);
    b.batch_no = req_text(batches, 2);
    b.exp_date = opt_text(batches, 3);
    b.qty_base = req_int(batches, 4);
    if (auto it = batch_returned.find({line->first, b.batch_id}); it != batch_returned.end())
      b.returned_base = it->second;
    line->second->batches.push_back(std::move(b));
  }
  batches.reset();

  auto& pays = db.cached("SELECT method, amount, tendered, reference FROM sale_payments WHERE sale_id = ?1 ORDER BY rowid");
  pays.bind_all(d.id);
  while (pays.step()) {
    SalePayment p;
    p.method = req_text(pays, 0);
    p.amount = req_int(pays, 1);
    p.tendered = opt_int(pays, 2);
    p.reference = opt_text(pays, 3);
    if (p.method == "cash" && p.tendered) d.change += *p.tendered - p.amount;
    d.payments.push_back(std::move(p));
  }
  pays.reset();
  return d;
}

Json sale_json(const SaleDetail& d) {
  Json lines = Json::array();
  for (const SaleDetailLine& l : d.lines) {
    Json batches = Json::array();
    for (const SaleLineBatch& b : l.batches) {
      Json jb = Json::object();
      jb["batchId"] = b.batch_id;
      jb["batchNo"] = b.batch_no;
      jb["expDate"] = json_or_null(b.exp_date);
      jb["qtyBase"] = b.qty_base;
      jb["returnedBase"] = b.returned_base;
      batches.push_back(std::move(jb));
    }
    Json jl = Json::object();
    jl["id"] = l.id;
    jl["productId"] = l.product_id;
    jl["name"] = l.name;
    jl["strength"] = json_or_null(l.strength);
    jl["baseUnit"] = l.base_unit;
    jl["unitName"] = l.unit_name;
    jl["unitFactor"] = l.unit_factor;
    jl["qty"] = l.qty;
    jl["unitPrice"] = l.unit_price;
    jl["discount"] = l.discount;
    jl["total"] = l.total;
    jl["coldChain"] = l.cold_chain;
    jl["batches"] = std::move(batches);
    jl["returnedBase"] = l.returned_base;
    jl["pricePer"] = l.price_per;
    jl["serials"] = json_or_null(l.serials);
    jl["warrantyUntil"] = json_or_null(l.warranty_until);
    jl["attributes"] = json_or_null(l.attributes);
    lines.push_back(std::move(jl));
  }
  Json payments = Json::array();
  for (const SalePayment& p : d.payments) {
    Json jp = Json::object();
    jp["method"] = p.method;
    jp["amount"] = p.amount;
    jp["tendered"] = json_or_null(p.tendered);
    jp["reference"] = json_or_null(p.reference);
    payments.push_back(std::move(jp));
  }
  Json j = Json::object();
  j["id"] = d.id;
  j["invoiceNo"] = d.invoice_no;
  j["createdAt"] = d.created_at;
  j["status"] = d.status;
  j["customerId"] = json_or_null(d.customer_id);
  j["customerName"] = json_or_null(d.customer_name);
  j["customerPhone"] = json_or_null(d.customer_phone);
  j["customerBalance"] = json_or_null(d.customer_balance);
  j["userName"] = d.user_name;
  j["subtotal"] = d.subtotal;
  j["lineDiscount"] = d.line_discount;
  j["billDiscount"] = d.bill_discount;
  j["rounding"] = d.rounding;
  j["total"] = d.total;
  j["costTotal"] = json_or_null(d.cost_total);
  j["prescriptionId"] = json_or_null(d.prescription_id);
  j["prescriptionNumber"] = json_or_null(d.prescription_number);
  j["rxNote"] = json_or_null(d.rx_note);
  j["approvedBy"] = json_or_null(d.approved_by);
  j["lines"] = std::move(lines);
  j["payments"] = std::move(payments);
  j["returnsTotal"] = d.returns_total;
  j["change"] = d.change;
  return j;
}

}  // namespace tillane

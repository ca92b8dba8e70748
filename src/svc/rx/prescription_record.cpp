#include "svc/rx/prescription_record.h"

#include <map>
#include <unordered_map>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/rx/people_index.h"
#include "svc/rx/refill_rule.h"

namespace tillane {

namespace {

constexpr size_t kListLimit = 500;

// The record's own columns; the refill figures and lines are read for a whole
// batch of rows at once, by the prescription indexes of sales and lines.
constexpr const char* kPrescriptionSelect = R"sql(SELECT r.id, r.number, r.customer_id, c.name, c.allergies,
  r.doctor_id, d.name, d.specialty, d.clinic, d.registration_no, r.date_written, r.status, r.refills_allowed,
  r.image_path, r.notes
FROM prescriptions r JOIN customers c ON c.id = r.customer_id LEFT JOIN doctors d ON d.id = r.doctor_id)sql";

Prescription from_row(const db::Stmt& st) {
  Prescription p;
  p.id = st.text(0);
  p.number = st.text(1);
  p.customer_id = st.text(2);
  p.customer_name = st.text(3);
  p.customer_allergies = st.opt_text(4);
  p.doctor_id = st.opt_text(5);
  p.doctor_name = st.opt_text(6);
  p.doctor_specialty = st.opt_text(7);
  p.doctor_clinic = st.opt_text(8);
  p.doctor_reg = st.opt_text(9);
  p.date_written = st.text(10);
  p.status = st.text(11);
  p.refills_allowed = st.i64(12);
  p.has_image = !st.is_null(13);
  p.notes = st.opt_text(14);
  return p;
}

std::vector<Prescription> read_rows(db::Stmt& st) {
  std::vector<Prescription> out;
  while (st.step()) out.push_back(from_row(st));
  return out;
}

Json ids_json(const std::vector<Prescription>& rows) {
  Json ids = Json::array();
  for (const auto& p : rows) ids.push_back(p.id);
  return ids;
}

// Fills dispensed, lastDispensed, the refill rule and the lines of each row.
void complete(db::Db& db, std::vector<Prescription>& rows) {
  if (rows.empty()) return;
  std::map<std::string, Prescription*> by_id;
  for (auto& p : rows) by_id[p.id] = &p;
  std::string ids = ids_json(rows).dump();

  auto& sales = db.cached(R"sql(SELECT prescription_id, COUNT(*), MAX(created_at) FROM sales
WHERE status = 'completed' AND prescription_id IN (SELECT value FROM json_each(?1))
GROUP BY prescription_id)sql");
  sales.bind_all(ids);
  while (sales.step()) {
    auto it = by_id.find(sales.text(0));
    if (it == by_id.end()) continue;
    it->second->dispensed = sales.i64(1);
    it->second->last_dispensed = sales.opt_text(2);
  }

  auto& lines = db.cached(R"sql(SELECT l.prescription_id, l.id, l.product_id,
  p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
  p.base_unit,
  CASE WHEN ph.controlled_schedule IS NOT NULL AND ph.controlled_schedule <> '' THEN 1 ELSE 0 END,
  l.dose, l.frequency, l.days, l.qty_base, l.note
FROM prescription_lines l JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE l.prescription_id IN (SELECT value FROM json_each(?1))
ORDER BY l.prescription_id, l.sort)sql");
  lines.bind_all(ids);
  std::map<std::string, int64_t> longest;
  while (lines.step()) {
    auto it = by_id.find(lines.text(0));
    if (it == by_id.end()) continue;
    PrescriptionLine l;
    l.id = lines.text(1);
    l.product_id = lines.text(2);
    l.name = lines.text(3);
    l.base_unit = lines.text(4);
    l.controlled = lines.i64(5) == 1;
    l.dose = lines.real(6);
    l.frequency = lines.text(7);
    l.days = lines.i64(8);
    l.qty_base = lines.i64(9);
    l.note = lines.opt_text(10);
    auto [at, fresh] = longest.emplace(it->first, l.days);
    if (!fresh && l.days > at->second) at->second = l.days;
    it->second->lines.push_back(std::move(l));
  }

  std::string today = today_local();
  for (auto& p : rows) {
    auto it = longest.find(p.id);
    RefillState rs = refill_state(p.status, p.dispensed, p.refills_allowed, p.last_dispensed,
                                  it == longest.end() ? 0 : it->second, today);
    p.refill_due = rs.due;
    p.next_due = rs.next_due;
  }
}

// Customers with a refill due among the active prescriptions, of the given
// customers (a JSON array of ids) or, with none, of the whole shop; reads no
// lines but the longest course of the prescriptions that have supplies left.
std::set<std::string> refill_customers(db::Db& db, const std::optional<std::string>& customer_ids) {
  struct Open {
    std::string customer_id;
    int64_t allowed = 0;
    int64_t dispensed = 0;
    std::optional<std::string> last;
    int64_t longest = 0;
  };
  std::map<std::string, Open> open;
  // Two texts rather than "?1 IS NULL OR …", which would keep an index on
  // the customer or the prescription from being used.
  auto& active = customer_ids ? db.cached(R"sql(SELECT r.id, r.customer_id, r.refills_allowed
FROM prescriptions r JOIN customers c ON c.id = r.customer_id
WHERE r.status = 'active' AND r.customer_id IN (SELECT value FROM json_each(?1)))sql")
                              : db.cached(R"sql(SELECT r.id, r.customer_id, r.refills_allowed
FROM prescriptions r JOIN customers c ON c.id = r.customer_id WHERE r.status = 'active')sql");
  if (customer_ids) active.bind_all(*customer_ids);
  while (active.step()) open[active.text(0)] = Open{active.text(1), active.i64(2), 0, std::nullopt, 0};
  if (open.empty()) return {};

  Json ids = Json::array();
  for (const auto& [id, o] : open) ids.push_back(id);
  // The whole shop's bills are grouped in one pass; a few customers' are picked by id.
  auto& sales = customer_ids ? db.cached(R"sql(SELECT prescription_id, COUNT(*), MAX(created_at) FROM sales
WHERE status = 'completed' AND prescription_id IN (SELECT value FROM json_each(?1))
GROUP BY prescription_id)sql")
                             : db.cached(R"sql(SELECT prescription_id, COUNT(*), MAX(created_at) FROM sales
WHERE status = 'completed' AND prescription_id IS NOT NULL GROUP BY prescription_id)sql");
  if (customer_ids) sales.bind_all(ids.dump());
  Json left = Json::array();
  std::map<std::string, Open*> supplies_left;
  while (sales.step()) {
    auto it = open.find(sales.text(0));
    if (it == open.end()) continue;
    it->second.dispensed = sales.i64(1);
    it->second.last = sales.opt_text(2);
    if (it->second.dispensed <= it->second.allowed) {
      supplies_left[it->first] = &it->second;
      left.push_back(it->first);
    }
  }
  if (supplies_left.empty()) return {};

  auto& lines = db.cached(R"sql(SELECT prescription_id, MAX(days) FROM prescription_lines
WHERE prescription_id IN (SELECT value FROM json_each(?1)) GROUP BY prescription_id)sql");
  lines.bind_all(left.dump());
  while (lines.step()) {
    auto it = supplies_left.find(lines.text(0));
    if (it != supplies_left.end()) it->second->longest = lines.opt_i64(1).value_or(0);
  }

  std::set<std::string> out;
  std::string today = today_local();
  for (const auto& [id, o] : supplies_left)
    if (refill_state("active", o->dispensed, o->allowed, o->last, o->longest, today).due) out.insert(o->customer_id);
  return out;
}

// The rows of the given ids, in that order.
std::vector<Prescription> load_in_order(db::Db& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  static const std::string sql = std::string(kPrescriptionSelect) + " WHERE r.id IN (SELECT value FROM json_each(?1))";
  auto& st = db.cached(sql);
  st.bind_all(Json(ids).dump());
  std::unordered_map<std::string, Prescription> by_id;
  for (auto& p : read_rows(st)) {
    std::string id = p.id;
    by_id.emplace(std::move(id), std::move(p));
  }
  std::vector<Prescription> rows;
  rows.reserve(ids.size());
  for (const auto& id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) rows.push_back(std::move(it->second));
  return rows;
}

}  // namespace

std::optional<Prescription> load_prescription(db::Db& db, const std::string& id_or_number) {
  static const std::string sql = std::string(kPrescriptionSelect) + " WHERE r.id = ?1 OR r.number = ?1 LIMIT 1";
  auto& st = db.cached(sql);
  st.bind_all(id_or_number);
  auto rows = read_rows(st);
  if (rows.empty()) return std::nullopt;
  complete(db, rows);
  return std::move(rows.front());
}

std::set<std::string> active_prescriptions(db::Db& db) { return refill_customers(db, std::nullopt); }

std::set<std::string> refill_due_among(db::Db& db, const std::vector<std::string>& customer_ids) {
  if (customer_ids.empty()) return {};
  return refill_customers(db, Json(customer_ids).dump());
}

bool customer_refill_due(db::Db& db, const std::string& customer_id) {
  return !refill_due_among(db, {customer_id}).empty();
}

std::vector<Prescription> list_prescriptions(db::Db& db, const std::string& filter,
                                             const std::optional<std::string>& q,
                                             const std::optional<std::string>& customer_id) {
  if (!text_within(trim_opt(q), kMaxSearchLength)) fail_invalid(search_too_long());
  bool active_only = filter == "active" || filter == "refill";
  std::string term = q ? trim(*q) : "";
  std::string customer = customer_id.value_or("");
  // One text per shape, each with the plan that suits it: one customer's
  // prescriptions by their index, the newest of the shop from the index in
  // list order, and a search as one pass over the prescriptions against the
  // matching customers, doctors and products (taken once each) with a sort;
  // the people index gives that search's ids instead wherever it can.
  std::string where = std::string(" WHERE ") + (active_only ? "r.status = 'active'" : "1 = 1");
  std::string sql;
  if (!customer.empty()) {
    sql = std::string(kPrescriptionSelect) + where + R"sql(
  AND (?1 = '' OR c.name LIKE ?2 OR d.name LIKE ?2 OR r.number LIKE ?2
       OR r.id IN (SELECT l.prescription_id FROM prescription_lines l
                   WHERE l.product_id IN (SELECT p.id FROM products p WHERE p.name LIKE ?2)))
  AND r.customer_id = ?3
ORDER BY r.date_written DESC, r.created_at DESC LIMIT 500)sql";
  } else if (term.empty()) {
    sql = std::string(kPrescriptionSelect) + where + R"sql( AND ?1 = '' AND ?3 = ''
ORDER BY r.date_written DESC, r.created_at DESC LIMIT 500)sql";
  } else {
    std::string select = kPrescriptionSelect;
    select.replace(select.find("FROM prescriptions r JOIN"), 25, "FROM prescriptions r CROSS JOIN");
    sql = select + where + R"sql(
  AND (?1 = '' OR r.customer_id IN (SELECT id FROM customers WHERE name LIKE ?2)
       OR r.doctor_id IN (SELECT id FROM doctors WHERE name LIKE ?2) OR r.number LIKE ?2
       OR r.id IN (SELECT l.prescription_id FROM prescription_lines l
                   WHERE l.product_id IN (SELECT p.id FROM products p WHERE p.name LIKE ?2)))
  AND ?3 = ''
ORDER BY +r.date_written DESC, +r.created_at DESC, +r.rowid LIMIT 500)sql";
  }
  std::vector<Prescription> rows;
  std::optional<std::vector<std::string>> found;
  if (customer.empty() && !term.empty()) found = indexed_prescription_search(db, term, active_only, kListLimit);
  if (found) {
    rows = load_in_order(db, *found);
  } else {
    auto& st = db.cached(sql);
    st.bind_all(term, "%" + term + "%", customer);
    rows = read_rows(st);
  }
  complete(db, rows);
  if (filter == "refill") std::erase_if(rows, [](const Prescription& p) { return !p.refill_due; });
  return rows;
}

Prescription get_prescription(db::Db& db, const std::string& id_or_number) {
  auto p = load_prescription(db, id_or_number);
  if (!p) fail_invalid("Prescription not found.");
  return std::move(*p);
}

void close_prescription(db::Db& db, const Session& session, const std::string& device_id, const std::string& id) {
  db::Tx tx(db);
  if (db.run("UPDATE prescriptions SET status = 'completed', updated_at = ?2 WHERE id = ?1", id, now_rfc3339()) == 0)
    fail_invalid("Prescription not found.");
  write_audit(db, session, device_id, "rx_close", "prescription", id, "Marked prescription as completed");
  tx.commit();
}

Json prescription_json(const Prescription& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["number"] = p.number;
  j["customerId"] = p.customer_id;
  j["customerName"] = p.customer_name;
  j["customerAllergies"] = json_or_null(p.customer_allergies);
  j["doctorId"] = json_or_null(p.doctor_id);
  j["doctorName"] = json_or_null(p.doctor_name);
  j["doctorSpecialty"] = json_or_null(p.doctor_specialty);
  j["doctorClinic"] = json_or_null(p.doctor_clinic);
  j["doctorReg"] = json_or_null(p.doctor_reg);
  j["dateWritten"] = p.date_written;
  j["status"] = p.status;
  j["refillsAllowed"] = p.refills_allowed;
  j["dispensed"] = p.dispensed;
  j["lastDispensed"] = json_or_null(p.last_dispensed);
  j["refillDue"] = p.refill_due;
  j["nextDue"] = json_or_null(p.next_due);
  j["hasImage"] = p.has_image;
  j["notes"] = json_or_null(p.notes);
  Json lines = Json::array();
  for (const auto& l : p.lines) {
    Json o = Json::object();
    o["id"] = l.id;
    o["productId"] = l.product_id;
    o["name"] = l.name;
    o["baseUnit"] = l.base_unit;
    o["controlled"] = l.controlled;
    o["dose"] = l.dose;
    o["frequency"] = l.frequency;
    o["days"] = l.days;
    o["qtyBase"] = l.qty_base;
    o["note"] = json_or_null(l.note);
    lines.push_back(std::move(o));
  }
  j["lines"] = std::move(lines);
  return j;
}

Json prescriptions_json(const std::vector<Prescription>& list) {
  Json a = Json::array();
  for (const auto& p : list) a.push_back(prescription_json(p));
  return a;
}

}  // namespace tillane

#include "svc/reports/reports.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/dates.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/reports/report_queries.h"
#include "svc/reports/sales_copy.h"
#include "svc/reports/stock_summary.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

// Completed sales of the period, alias s, for a DayRange's five values.
const std::string& completed() {
  static const std::string w = "s.status = 'completed' AND " + created_in("s");
  return w;
}

void null_member(Json& rows, const char* key) {
  for (auto& r : rows) r[key] = nullptr;
}

// Sums as SQLite's SUM makes them: an integer sum that leaves 64 bits fails.
void add_checked(int64_t& sum, int64_t v) {
  if (__builtin_add_overflow(sum, v, &sum)) throw AppError::db("integer overflow");
}

// Past this many bills a period's lines and payments are found by one pass
// over those tables rather than through their index, bill by bill.
constexpr int64_t kScanFrom = kLinesScanFrom;

// The local calendar day of UTC timestamps, one zone look-up per quarter hour.
class LocalDays {
 public:
  std::optional<std::string> of(const std::string& created_at) {
    auto secs = parse_rfc3339_seconds(created_at);
    if (!secs) return std::nullopt;
    int64_t quarter = *secs >= 0 ? *secs / 900 : (*secs - 899) / 900;
    auto it = offsets_.find(quarter);
    if (it == offsets_.end()) {
      it = offsets_.emplace(quarter, utc_offset_at(std::chrono::sys_seconds(std::chrono::seconds(*secs)))).first;
    }
    int64_t local = *secs + it->second;
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    return format_date(std::chrono::sys_days(std::chrono::days(days)));
  }

 private:
  std::unordered_map<int64_t, long> offsets_;
};

struct Sums {
  int64_t sales = 0;
  double profit = 0;
};

// The period's sale lines summed per product.
using LineSums = ProductSales;
IdMap<LineSums> lines_by_product(db::Db& db, const DayRange& range, bool many_bills) {
  static const std::string by_index = R"sql(
SELECT l.product_id, l.total, l.cost, l.qty * l.unit_factor FROM sales s CROSS JOIN sale_lines l ON l.sale_id = s.id
WHERE )sql" + completed();
  static const std::string by_scan = R"sql(
SELECT l.product_id, l.total, l.cost, l.qty * l.unit_factor FROM sale_lines l NOT INDEXED
WHERE l.sale_id IN (SELECT s.id FROM sales s WHERE )sql" + completed() + ")";
  IdMap<LineSums> out;
  auto& st = db.cached(many_bills ? by_scan : by_index);
  auto v = range.values();
  for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
  while (st.step()) {
    LineSums& x = entry(out, column_view(st, 0));
    int64_t total = st.i64(1);
    add_checked(x.sales, total);
    x.profit += static_cast<double>(total) - st.real(2);
    add_checked(x.qty, st.i64(3));
  }
  return out;
}

// Whether a period holds so many bills that its lines are best read in one pass.
bool many_bills(db::Db& db, const DayRange& range) {
  static const std::string sql = "SELECT COUNT(*) FROM (SELECT 1 FROM sales s WHERE " + completed() + " LIMIT ?6)";
  auto& st = db.cached(sql);
  auto v = range.values();
  for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
  st.bind(6, kScanFrom + 1);
  st.step();
  bool many = st.i64(0) > kScanFrom;
  st.reset();
  return many;
}

// What the grouping reports need of each product that has lines.
struct Facts {
  std::string name, base_unit;
  std::optional<std::string> manufacturer, category, generic;
};
template <class V>
IdMap<Facts> facts_of(db::Db& db, const IdMap<V>& wanted) {
  IdMap<Facts> out;
  auto keep = [&](db::Stmt& st, std::string_view id) {
    Facts& f = entry(out, id);
    f.name = st.text(1);
    f.manufacturer = st.opt_text(2);
    f.category = st.opt_text(3);
    f.base_unit = st.text(4);
  };
  // Many products are read in one pass; a few are looked up.
  if (wanted.size() > 2000) {
    auto& st = db.cached("SELECT id, name, manufacturer, category, base_unit FROM products");
    while (st.step()) {
      auto id = column_view(st, 0);
      if (wanted.find(id) != wanted.end()) keep(st, id);
    }
    auto& ph = db.cached("SELECT product_id, generic FROM pharma_products");
    while (ph.step())
      if (auto it = out.find(column_view(ph, 0)); it != out.end()) it->second.generic = ph.opt_text(1);
  } else {
    for (const auto& [id, sums] : wanted) {
      auto& st = db.cached(R"sql(SELECT p.id, p.name, p.manufacturer, p.category, p.base_unit, ph.generic
FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id WHERE p.id = ?1)sql");
      st.bind(1, id);
      if (st.step()) {
        keep(st, id);
        out.find(id)->second.generic = st.opt_text(5);
      }
      st.reset();
    }
  }
  return out;
}

// Product sums added up per category in the order given, by sales.
class Categories {
 public:
  void add(const LineSums& sums, std::string_view category) {
    LineSums& g = per_category_[category.empty() ? std::string("Uncategorised") : std::string(category)];
    g.sales += sums.sales;
    g.profit += sums.profit;
  }
  Json rows() const {
    std::vector<std::pair<std::string, LineSums>> rows(per_category_.begin(), per_category_.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.sales > b.second.sales; });
    Json out = Json::array();
    for (const auto& [category, sums] : rows)
      out.push_back({{"category", category}, {"sales", sums.sales}, {"profit", finite_or_null(sums.profit)}});
    return out;
  }

 private:
  std::map<std::string, LineSums> per_category_;
};

// Lines per product category; lines of a product without a row are left out, as a join would.
Json category_rows(db::Db& db, const IdMap<LineSums>& per_product) {
  Categories cats;
  auto add = [&](const LineSums& sums, std::string_view category) { cats.add(sums, category); };
  if (per_product.size() > kCategoryScanFrom) {
    auto& st = db.cached("SELECT id, category FROM products");
    while (st.step())
      if (auto it = per_product.find(column_view(st, 0)); it != per_product.end()) add(it->second, column_view(st, 1));
  } else {
    for (const auto& [id, sums] : per_product) {
      auto& st = db.cached("SELECT category FROM products WHERE id = ?1");
      st.bind(1, id);
      if (st.step()) add(sums, column_view(st, 0));
      st.reset();
    }
  }
  return cats.rows();
}

// The totals object of a period's figures.
Json sales_totals(db::Db& db, const DayRange& range, bool see_profit, int64_t sales, double cost_of_sales,
                  int64_t bills, int64_t discounts, Json daily, Json by_category, Json by_method) {
  ReturnTotals back = return_totals(db, range);
  PeriodTotals t = combine_totals(sales, cost_of_sales, back);
  int64_t expenses = query_sum(db, "SELECT SUM(amount) FROM expenses WHERE date BETWEEN ?1 AND ?2", {range.from, range.to});
  if (!see_profit) {
    null_member(daily, "profit");
    null_member(by_category, "profit");
  }
  Json out = Json::object();
  out["sales"] = t.sales;
  out["returns"] = t.returns;
  out["bills"] = bills;
  out["discounts"] = discounts;
  out["expenses"] = expenses;
  out["cost"] = see_profit ? finite_or_null(t.cost) : Json(nullptr);
  out["profit"] = see_profit ? Json(t.profit) : Json(nullptr);
  out["daily"] = std::move(daily);
  out["byCategory"] = std::move(by_category);
  out["byMethod"] = std::move(by_method);
  return out;
}

// A period of two dates from the in-memory copy of the bills.
std::optional<Json> copied_sales_report(db::Db& db, const DayRange& range, bool see_profit) {
  auto c = copied_sales(db, range);
  if (!c) return std::nullopt;
  Json daily = Json::array();
  for (const auto& d : c->daily) daily.push_back({{"date", d.date}, {"sales", d.sales}, {"profit", finite_or_null(d.profit)}});
  Json by_method = Json::array();
  for (const auto& m : c->by_method) by_method.push_back({{"method", m.method}, {"amount", m.amount}});
  Categories cats;
  for (const auto& p : c->by_product) cats.add(p.sums, p.category);
  return sales_totals(db, range, see_profit, c->sales, c->cost, c->bills, c->discounts, std::move(daily), cats.rows(),
                      std::move(by_method));
}

// The period's figures read from the tables.
Json plain_sales_report(db::Db& db, const DayRange& range, bool see_profit) {
  auto v = range.values();
  // One pass over the period's bills gives the totals and the days.
  static const std::string bills_sql = R"sql(
SELECT s.created_at, s.total, s.cost_total, s.line_discount + s.bill_discount,
       CASE WHEN ?5 = '1' THEN NULL ELSE date(s.created_at, 'localtime') END
FROM sales s WHERE )sql" + completed() + " ORDER BY s.created_at";
  int64_t sales = 0, bills = 0, discounts = 0;
  double cost_of_sales = 0;
  std::vector<std::pair<std::string, Sums>> days;  // in day order
  {
    LocalDays local;
    auto& st = db.cached(bills_sql);
    for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
    while (st.step()) {
      int64_t total = st.i64(1);
      double cost = st.real(2);
      ++bills;
      sales += total;
      cost_of_sales += cost;
      discounts += st.i64(3);
      auto day = range.exact ? local.of(st.text(0)) : st.opt_text(4);
      if (!day) {
        st.reset();
        throw AppError::db("a bill's time can't be read: " + st.text(0));
      }
      if (days.empty() || days.back().first != *day) {
        // Days come in order, but a clock set back can repeat one.
        auto it = std::find_if(days.begin(), days.end(), [&](const auto& d) { return d.first == *day; });
        if (it == days.end()) {
          days.emplace_back(*day, Sums{});
        } else {
          std::rotate(it, it + 1, days.end());
        }
      }
      days.back().second.sales += total;
      days.back().second.profit += static_cast<double>(total) - cost;
    }
  }
  std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json daily = Json::array();
  for (const auto& [day, sums] : days)
    daily.push_back({{"date", day}, {"sales", sums.sales}, {"profit", finite_or_null(sums.profit)}});
  IdMap<LineSums> per_product = lines_by_product(db, range, bills > kScanFrom);
  static const std::string method_by_index = R"sql(
SELECT p.method, SUM(p.amount) AS amount
FROM sales s CROSS JOIN sale_payments p ON p.sale_id = s.id
WHERE )sql" + completed() + " GROUP BY p.method ORDER BY amount DESC";
  static const std::string method_by_scan = R"sql(
SELECT p.method, SUM(p.amount) AS amount FROM sale_payments p NOT INDEXED
WHERE p.sale_id IN (SELECT s.id FROM sales s WHERE )sql" + completed() + ") GROUP BY p.method ORDER BY amount DESC";
  Json by_method = query_rows(db, bills > kScanFrom ? method_by_scan : method_by_index, {"method", "amount"}, v);
  return sales_totals(db, range, see_profit, sales, cost_of_sales, bills, discounts, std::move(daily),
                      category_rows(db, per_product), std::move(by_method));
}

Json sales_report(db::Db& db, const DayRange& range, bool see_profit) {
  if (auto out = copied_sales_report(db, range, see_profit)) return std::move(*out);
  return plain_sales_report(db, range, see_profit);
}

Json staff_report(db::Db& db, const DayRange& range) {
  static const std::string sql = R"sql(
SELECT u.name, r.name, COALESCE(sb.bills, 0), COALESCE(sb.sales, 0) AS sales, COALESCE(sb.discounts, 0),
       COALESCE(rb.refunds, 0), COALESCE(rb.total, 0)
FROM users u JOIN roles r ON r.id = u.role_id
LEFT JOIN (SELECT s.user_id, COUNT(*) AS bills, SUM(s.total) AS sales,
                  SUM(s.line_discount + s.bill_discount) AS discounts
           FROM sales s WHERE )sql" + completed() + R"sql( GROUP BY s.user_id) sb ON sb.user_id = u.id
LEFT JOIN (SELECT x.user_id, COUNT(*) AS refunds, SUM(x.total) AS total
           FROM sale_returns x WHERE )sql" + created_in("x") + R"sql( GROUP BY x.user_id) rb ON rb.user_id = u.id
ORDER BY sales DESC)sql";
  return {{"rows", query_rows(db, sql, {"name", "role", "bills", "sales", "discounts", "refunds", "refundTotal"},
                              range.values())}};
}

Json generic_report(db::Db& db, const DayRange& range) {
  IdMap<LineSums> per_product = lines_by_product(db, range, many_bills(db, range));
  IdMap<Facts> facts = facts_of(db, per_product);
  struct Group {
    std::vector<std::string> brands;  // distinct product names, in name order
    int64_t qty = 0, sales = 0;
    std::string base_unit;
    bool mixed_units = false;  // tablets and bottles don't add up
  };
  std::map<std::string, Group> groups;
  for (const auto& [id, sums] : per_product) {
    auto f = facts.find(id);
    if (f == facts.end()) continue;
    const Facts& p = f->second;
    Group& g = groups[p.generic && !p.generic->empty() ? *p.generic : p.name];
    if (std::find(g.brands.begin(), g.brands.end(), p.name) == g.brands.end()) g.brands.push_back(p.name);
    if (!g.base_unit.empty() && lower_ascii(p.base_unit) != lower_ascii(g.base_unit)) g.mixed_units = true;
    add_checked(g.qty, sums.qty);
    add_checked(g.sales, sums.sales);
    if (g.base_unit.empty() || p.base_unit < g.base_unit) g.base_unit = p.base_unit;
  }
  std::vector<std::pair<std::string, Group>> rows(groups.begin(), groups.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.sales > b.second.sales; });
  Json out = Json::array();
  for (auto& [generic, g] : rows) {
    std::sort(g.brands.begin(), g.brands.end());
    // A group of products with different base units has no one quantity.
    Json qty = g.mixed_units ? Json(nullptr) : Json(g.qty);
    Json unit = g.mixed_units ? Json(nullptr) : Json(g.base_unit);
    out.push_back({{"generic", generic}, {"brands", join(g.brands, ",")}, {"qtyBase", std::move(qty)},
                   {"sales", g.sales}, {"baseUnit", std::move(unit)}});
  }
  return {{"rows", std::move(out)}};
}

Json manufacturer_report(db::Db& db, const DayRange& range, bool see_profit) {
  IdMap<LineSums> per_product = lines_by_product(db, range, many_bills(db, range));
  IdMap<Facts> facts = facts_of(db, per_product);
  struct Group {
    int64_t products = 0, sales = 0;
    double profit = 0;
  };
  std::map<std::string, Group> groups;
  for (const auto& [id, sums] : per_product) {
    auto f = facts.find(id);
    if (f == facts.end()) continue;
    const auto& m = f->second.manufacturer;
    Group& g = groups[m && !m->empty() ? *m : "Not set"];
    ++g.products;
    add_checked(g.sales, sums.sales);
    g.profit += sums.profit;
  }
  std::vector<std::pair<std::string, Group>> rows(groups.begin(), groups.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.sales > b.second.sales; });
  Json out = Json::array();
  for (const auto& [maker, g] : rows)
    out.push_back({{"manufacturer", maker}, {"products", g.products}, {"sales", g.sales},
                   {"profit", see_profit ? finite_or_null(g.profit) : Json(nullptr)}});
  return {{"rows", std::move(out)}};
}

Json prescriptions_report(db::Db& db, const DayRange& range) {
  // Every completed sale against a prescription counts, whatever its date.
  Json rows = query_rows(db, R"sql(
SELECT COALESCE(d.name, 'No doctor recorded') AS doctor, COUNT(DISTINCT r.id) AS prescriptions,
       COALESCE(SUM(x.n), 0), COALESCE(SUM(x.total), 0)
FROM prescriptions r LEFT JOIN doctors d ON d.id = r.doctor_id
LEFT JOIN (SELECT prescription_id, COUNT(*) AS n, SUM(total) AS total FROM sales
           WHERE status = 'completed' AND prescription_id IS NOT NULL GROUP BY prescription_id) x
       ON x.prescription_id = r.id
WHERE r.date_written BETWEEN ?1 AND ?2
GROUP BY doctor ORDER BY prescriptions DESC)sql",
                         {"doctor", "prescriptions", "dispensed", "sales"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

// The rows after the movement CTE `m`: names, references and people.
const std::string& controlled_select() {
  static const std::string sql = R"sql(
SELECT m.created_at, m.kind,
       p.name || CASE WHEN m.strength IS NOT NULL AND m.strength <> '' THEN ' ' || m.strength ELSE '' END,
       b.batch_no, m.qty, p.base_unit, m.balance,
       CASE m.ref_type WHEN 'sale' THEN sa.invoice_no
                       WHEN 'purchase' THEN pu.number || ' · ' || COALESCE(pu.supplier_invoice_no, '')
                       WHEN 'return' THEN rt.return_no
                       ELSE m.note END,
       CASE WHEN m.ref_type = 'sale' THEN c.name END,
       CASE WHEN m.ref_type = 'sale' THEN dr.name END,
       CASE WHEN m.ref_type = 'sale' THEN sa.approved_by ELSE u.name END
FROM m JOIN products p ON p.id = m.product_id JOIN batches b ON b.id = m.batch_id
LEFT JOIN sales sa ON m.ref_type = 'sale' AND sa.id = m.ref_id
LEFT JOIN customers c ON c.id = sa.customer_id
LEFT JOIN prescriptions rx ON rx.id = sa.prescription_id
LEFT JOIN doctors dr ON dr.id = rx.doctor_id
LEFT JOIN purchases pu ON m.ref_type = 'purchase' AND pu.id = m.ref_id
LEFT JOIN sale_returns rt ON m.ref_type = 'return' AND rt.id = m.ref_id
LEFT JOIN users u ON u.id = m.user_id
WHERE )sql" + created_in("m") + " ORDER BY m.created_at DESC";
  return sql;
}

Json controlled_report(db::Db& db, const DayRange& range) {
  // The balance runs over the product's whole history. For a period of two
  // local midnights that is the sum of the movements before the first one,
  // per product, plus the period's own rows in order; a period given as
  // other texts runs over the whole history before it is cut. Only the
  // controlled medicines' movements are read.
  static const std::string by_opening = R"sql(
WITH o AS (
  SELECT ph.product_id, ph.strength,
         (SELECT SUM(x.qty) FROM stock_movements x WHERE x.product_id = ph.product_id AND x.created_at < ?3) AS opening
  FROM pharma_products ph
  WHERE ph.controlled_schedule IS NOT NULL AND ph.controlled_schedule <> ''),
m AS (
  SELECT sm.id, sm.product_id, sm.batch_id, sm.qty, sm.kind, sm.ref_type, sm.ref_id, sm.note, sm.user_id,
         sm.created_at, o.strength,
         COALESCE(o.opening, 0) + SUM(sm.qty) OVER (PARTITION BY sm.product_id ORDER BY sm.created_at, sm.id) AS balance
  FROM o CROSS JOIN stock_movements sm ON sm.product_id = o.product_id
  WHERE sm.created_at >= ?3 AND sm.created_at < ?4))sql" + controlled_select();
  static const std::string by_history = R"sql(
WITH m AS (
  SELECT sm.id, sm.product_id, sm.batch_id, sm.qty, sm.kind, sm.ref_type, sm.ref_id, sm.note, sm.user_id,
         sm.created_at, ph.strength,
         SUM(sm.qty) OVER (PARTITION BY sm.product_id ORDER BY sm.created_at, sm.id) AS balance
  FROM pharma_products ph CROSS JOIN stock_movements sm ON sm.product_id = ph.product_id
  WHERE ph.controlled_schedule IS NOT NULL AND ph.controlled_schedule <> ''))sql" + controlled_select();
  return {{"rows", query_rows(db, range.exact ? by_opening : by_history,
                              {"createdAt", "kind", "name", "batchNo", "qty", "baseUnit", "balance", "ref", "patient",
                               "prescriber", "pharmacist"},
                              range.values())}};
}

Json purchases_report(db::Db& db, const DayRange& range) {
  Json rows = query_rows(db, R"sql(
SELECT pu.number, s.name, pu.supplier_invoice_no, COALESCE(pu.invoice_date, substr(pu.received_at, 1, 10)) AS day,
       pu.total
FROM purchases pu JOIN suppliers s ON s.id = pu.supplier_id
WHERE pu.status = 'received' AND day BETWEEN ?1 AND ?2 ORDER BY day DESC)sql",
                         {"number", "supplier", "invoiceNo", "date", "total"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

Json expenses_report(db::Db& db, const DayRange& range) {
  Json rows = query_rows(db, R"sql(
SELECT category, SUM(amount) AS amount, COUNT(*) FROM expenses
WHERE date BETWEEN ?1 AND ?2 GROUP BY category ORDER BY amount DESC)sql",
                         {"category", "amount", "count"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

// A product's stock summed over its batches, read in one pass over the table.
struct ProductStock {
  int64_t stock = 0;     // base units
  double value = 0;      // at cost
  double expired = 0;    // at cost, of batches expired before today
};

Json valuation_report(db::Db& db, bool see_profit) {
  if (!see_profit) throw AppError::forbidden("Your role can't see stock value at cost.");
  std::string today = today_local();
  // The active products in table order, each id given one slot for its
  // figures; only their batches and units are summed, without a look-up per row.
  std::vector<std::pair<std::string_view, uint32_t>> products;  // category, slot
  std::unordered_map<std::string_view, uint32_t, IdTextHash, std::equal_to<>> slot_of;  // by id
  std::deque<std::string> texts;  // the ids and categories read from the tables
  std::vector<ProductStock> held;
  std::vector<bool> has_batch;
  if (auto copied = active_product_stock(db, today)) {
    // From the connection's copy of products and batches.
    size_t n = copied->size();
    held.resize(n);
    has_batch.resize(n, false);
    slot_of.reserve(n);
    products.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
      auto& p = (*copied)[k];
      if (p.held_overflow) throw AppError::db("integer overflow");
      slot_of.emplace(*p.id, k);
      products.emplace_back(*p.category, k);
      held[k] = ProductStock{p.held, p.held_value, p.held_expired};
      has_batch[k] = p.has_held;
    }
  } else {
    auto& st = db.cached("SELECT id, category FROM products WHERE active = 1");
    while (st.step()) {
      auto found = slot_of.find(column_view(st, 0));
      if (found == slot_of.end())
        found = slot_of.emplace(texts.emplace_back(column_view(st, 0)), static_cast<uint32_t>(slot_of.size())).first;
      products.emplace_back(texts.emplace_back(column_view(st, 1)), found->second);
    }
    st.reset();
    // Only batches with stock on hand count here.
    held.assign(slot_of.size(), ProductStock{});
    has_batch.assign(slot_of.size(), false);
    auto& bt = db.cached(
        "SELECT product_id, qty_on_hand, cost_per_base, exp_date FROM batches NOT INDEXED "
        "WHERE qty_on_hand > 0 AND product_id IS NOT NULL");
    while (bt.step()) {
      auto at = slot_of.find(column_view(bt, 0));
      if (at == slot_of.end()) continue;
      has_batch[at->second] = true;
      ProductStock& p = held[at->second];
      int64_t qty = bt.i64(1);
      double value = static_cast<double>(qty) * bt.opt_real(2).value_or(0.0);
      add_checked(p.stock, qty);
      p.value += value;
      if (!bt.is_null(3) && column_view(bt, 3) < today) p.expired += value;
    }
  }
  // The price of each product's unit of one base unit: the first in table
  // order, as a look-up would find it, whatever order the units come in.
  std::vector<std::optional<int64_t>> base_price(held.size());
  {
    std::vector<int64_t> unit_at(held.size(), 0);
    auto& st = db.cached("SELECT product_id, rowid, price FROM product_units WHERE factor = 1");
    while (st.step()) {
      auto it = slot_of.find(column_view(st, 0));
      if (it == slot_of.end()) continue;
      uint32_t k = it->second;
      int64_t unit = st.i64(1);
      if (!base_price[k] || unit < unit_at[k]) {
        base_price[k] = st.i64(2);
        unit_at[k] = unit;
      }
    }
  }
  struct Group {
    double cost = 0, expired = 0;
    int64_t retail = 0, products = 0;
  };
  std::map<std::string, Group> groups;
  std::unordered_map<std::string_view, Group*> group_of;  // by the category as given
  for (const auto& [category, at] : products) {
    if (!has_batch[at]) continue;
    const ProductStock& p = held[at];
    auto known = group_of.find(category);
    if (known == group_of.end())
      known = group_of.emplace(category, &groups[category.empty() ? std::string("Uncategorised") : std::string(category)]).first;
    Group& g = *known->second;
    g.cost += p.value;
    g.expired += p.expired;
    if (base_price[at]) {
      int64_t r;
      if (__builtin_mul_overflow(p.stock, *base_price[at], &r)) throw AppError::db("integer overflow");
      add_checked(g.retail, r);
    }
    ++g.products;
  }
  std::vector<std::pair<std::string, Group>> rows(groups.begin(), groups.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.cost > b.second.cost; });
  Json out = Json::array();
  for (const auto& [category, g] : rows)
    out.push_back({{"category", category},
                   {"cost", finite_or_null(g.cost)},
                   {"retail", g.retail},
                   {"expired", finite_or_null(g.expired)},
                   {"products", g.products}});
  return {{"rows", std::move(out)}};
}

Json movement_report(db::Db& db, bool see_profit) {
  std::string since30 = date_days_ago(30), since60 = date_days_ago(60);
  // The active products' texts: the stock copy's own, or read here.
  struct Active {
    const std::string *id, *name, *base_unit;
  };
  struct Texts {
    std::string id, name, base_unit;
  };
  std::vector<Active> active;
  std::vector<Texts> read;
  // The active products' stock: every batch counts, expired or not, whatever its stock.
  std::vector<ProductStock> stock;
  std::optional<std::vector<ActiveProductStock>> copied = active_product_stock(db, today_local());
  if (copied) {
    active.reserve(copied->size());
    stock.reserve(copied->size());
    for (auto& p : *copied) {
      if (p.stock_overflow) throw AppError::db("integer overflow");
      active.push_back({p.id, p.name, p.base_unit});
      stock.push_back(ProductStock{p.stock, p.value, 0});
    }
  } else {
    auto& st = db.cached("SELECT id, name, base_unit FROM products WHERE active = 1 AND id IS NOT NULL");
    while (st.step()) read.push_back({st.text(0), st.text(1), st.text(2)});
    for (const Texts& t : read) active.push_back({&t.id, &t.name, &t.base_unit});
  }
  // Each active id's place, made when a table is read; the first place of an id counts.
  std::unordered_map<std::string_view, size_t, IdTextHash, std::equal_to<>> active_at;
  auto place_of = [&]() -> auto& {
    if (active_at.empty() && !active.empty()) {
      active_at.reserve(active.size());
      for (size_t i = 0; i < active.size(); ++i) active_at.emplace(*active[i].id, i);
    }
    return active_at;
  };
  if (!copied) {
    stock.assign(active.size(), ProductStock{});
    auto& places = place_of();
    auto& st = db.cached(
        "SELECT product_id, qty_on_hand, cost_per_base FROM batches NOT INDEXED WHERE product_id IS NOT NULL");
    while (st.step()) {
      auto it = places.find(column_view(st, 0));
      if (it == places.end()) continue;
      ProductStock& p = stock[it->second];
      int64_t qty = st.i64(1);
      add_checked(p.stock, qty);
      p.value += static_cast<double>(qty) * st.opt_real(2).value_or(0.0);
    }
  }

  // Fast: the lines of the last 30 days' bills per product. With the
  // planner's figures an open-ended range would read every bill instead.
  struct Sold {
    int64_t sales = 0, qty = 0;
  };
  // The products in the order a map keyed by id that is filled in the
  // order of the statement's rows iterates them, as equal sales keep it.
  std::vector<std::pair<std::string_view, Sold>> ranked;
  IdMap<Sold> lines;
  std::optional<std::vector<SoldSince>> copied_lines = copied_lines_since(db, since30);
  if (copied_lines) {
    // From the copy of the bills, entered in the order the statement's rows
    // would be; a map keyed by views iterates as one keyed by texts.
    std::unordered_map<std::string_view, Sold, IdTextHash, std::equal_to<>> viewed;
    for (const auto& p : *copied_lines) viewed.emplace(p.product, Sold{p.sums.sales, p.sums.qty});
    ranked.assign(viewed.begin(), viewed.end());
  } else {
    auto& st = db.cached(R"sql(
SELECT l.product_id, l.total, l.qty * l.unit_factor
FROM sales s INDEXED BY ix_sales_created CROSS JOIN sale_lines l ON l.sale_id = s.id
WHERE s.status = 'completed' AND s.created_at >= ?1)sql");
    st.bind(1, since30);
    while (st.step()) {
      Sold& x = entry(lines, column_view(st, 0));
      add_checked(x.sales, st.i64(1));
      add_checked(x.qty, st.i64(2));
    }
    ranked.assign(lines.begin(), lines.end());
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second.sales > b.second.sales; });
  Json fast = Json::array();
  for (const auto& [id, x] : ranked) {
    if (fast.size() == 15) break;
    auto& st = db.cached("SELECT name, base_unit FROM products WHERE id = ?1");
    st.bind(1, id);
    if (st.step())
      fast.push_back({{"id", id}, {"name", st.text(0)}, {"sales", x.sales}, {"qtyBase", x.qty}, {"baseUnit", st.text(1)}});
    st.reset();
  }

  // Sale movements of the last 60 days; those of products not active are skipped.
  std::vector<int64_t> sold30(active.size(), 0);
  std::vector<bool> sold60(active.size(), false);
  std::vector<const std::string*> ids;
  ids.reserve(active.size());
  for (const Active& p : active) ids.push_back(p.id);
  if (auto moved = copied_sale_movements(db, since30, since60, ids)) {
    for (size_t i = 0; i < active.size(); ++i) {
      sold60[i] = (*moved)[i].any;
      sold30[i] = (*moved)[i].sold30;
    }
  } else {
    auto& places = place_of();
    auto& st = db.cached(
        "SELECT m.product_id, m.qty, m.created_at FROM stock_movements m WHERE m.kind = 'sale' AND m.created_at >= ?1");
    st.bind(1, since60);
    while (st.step()) {
      auto it = places.find(column_view(st, 0));
      if (it == places.end()) continue;
      sold60[it->second] = true;
      if (column_view(st, 2) >= since30) add_checked(sold30[it->second], -st.i64(1));
    }
  }

  struct Row {
    size_t at;
    int64_t sold, stock;
    double value;
  };
  std::vector<Row> slow_rows, dead_rows;
  for (size_t i = 0; i < active.size(); ++i) {
    int64_t on_hand = stock[i].stock;
    if (on_hand <= 0) continue;
    if (sold30[i] > 0 && sold30[i] * 4 < on_hand) slow_rows.push_back({i, sold30[i], on_hand, 0});
    if (!sold60[i]) dead_rows.push_back({i, 0, on_hand, stock[i].value});
  }
  std::stable_sort(slow_rows.begin(), slow_rows.end(), [](const Row& a, const Row& b) {
    return static_cast<double>(a.sold) / static_cast<double>(a.stock) <
           static_cast<double>(b.sold) / static_cast<double>(b.stock);
  });
  std::stable_sort(dead_rows.begin(), dead_rows.end(), [](const Row& a, const Row& b) { return a.value > b.value; });
  Json slow = Json::array();
  for (size_t k = 0; k < slow_rows.size() && k < 15; ++k) {
    const Active& p = active[slow_rows[k].at];
    slow.push_back({{"id", *p.id}, {"name", *p.name}, {"sold", slow_rows[k].sold}, {"stock", slow_rows[k].stock},
                    {"baseUnit", *p.base_unit}});
  }
  Json dead = Json::array();
  for (size_t k = 0; k < dead_rows.size() && k < 30; ++k) {
    const Active& p = active[dead_rows[k].at];
    auto& st = db.cached(
        "SELECT created_at FROM stock_movements WHERE product_id = ?1 AND kind = 'sale' ORDER BY created_at DESC LIMIT 1");
    st.bind(1, *p.id);
    Json last = st.step() ? Json(st.text(0)) : Json(nullptr);
    st.reset();
    dead.push_back({{"id", *p.id}, {"name", *p.name}, {"stock", dead_rows[k].stock},
                    {"value", see_profit ? finite_or_null(dead_rows[k].value) : Json(nullptr)}, {"lastSale", last},
                    {"baseUnit", *p.base_unit}});
  }
  Json out = Json::object();
  out["fast"] = std::move(fast);
  out["slow"] = std::move(slow);
  out["dead"] = std::move(dead);
  return out;
}

}  // namespace

Json run_report(db::Db& db, const Session& session, const std::string& kind, const std::string& from,
                const std::string& to) {
  bool see_profit = can(session, Perm::view_profit);
  if (kind == "movement") return movement_report(db, see_profit);
  if (kind == "valuation") return valuation_report(db, see_profit);
  DayRange range = day_range(from, to);
  if (kind == "sales" || kind == "profit") return sales_report(db, range, see_profit);
  if (kind == "staff") return staff_report(db, range);
  if (kind == "generic") return generic_report(db, range);
  if (kind == "manufacturer") return manufacturer_report(db, range, see_profit);
  if (kind == "prescriptions") return prescriptions_report(db, range);
  if (kind == "controlled") return controlled_report(db, range);
  if (kind == "purchases") return purchases_report(db, range);
  if (kind == "expenses") return expenses_report(db, range);
  throw AppError::invalid("Unknown report.");
}

}  // namespace tillane

#include "svc/products/inventory.h"

#include <algorithm>
#include <chrono>

#include "db/clock.h"
#include "base/limits.h"
#include "base/text.h"
#include "svc/products/read_model.h"
#include "svc/products/search.h"
#include "svc/products/search_index.h"
#include "svc/setup/permissions.h"

namespace tillane {

ListFilter decode_list_filter(const Json& v) {
  RecordReader r(v, "ListFilter", {"q", "tab", "category", "limit", "offset"});
  ListFilter f;
  f.q = r.opt_text("q");
  f.tab = r.opt_text("tab");
  f.category = r.opt_text("category");
  f.limit = r.opt_int("limit");
  f.offset = r.opt_int("offset");
  return f;
}

std::string expiring_cutoff() { return local_date(now() + std::chrono::seconds(7776000)); }

namespace {

// A negative limit would read without bound: it reads nothing instead.
int64_t page_limit(const ListFilter& f) { return f.limit ? std::clamp<int64_t>(*f.limit, 0, 1000) : 200; }
int64_t page_offset(const ListFilter& f) { return std::max<int64_t>(f.offset.value_or(0), 0); }

Json reply(const std::vector<Product>& rows, const TabCounts& c, bool show_value) {
  Json j = Json::object();
  j["rows"] = products_json(rows);
  j["total"] = c.all;
  Json counts = Json::object();
  counts["all"] = c.all;
  counts["low"] = c.low;
  counts["out"] = c.out;
  counts["expiring"] = c.expiring;
  counts["rx"] = c.rx;
  counts["controlled"] = c.controlled;
  j["counts"] = std::move(counts);
  j["stockValue"] = show_value ? c.stock_value : 0.0;
  return j;
}

}  // namespace

TabCounts count_tabs_plain(db::Db& db, const std::string& today, const std::string& cutoff) {
  TabCounts c;
  {
    // One pass over the active products for the tabs read from the product rows.
    auto st = db.prepare(R"sql(
SELECT COUNT(*), COALESCE(SUM(sellable < min_stock), 0), COALESCE(SUM(sellable = 0), 0),
  COALESCE(SUM(rx_required = 1), 0), COALESCE(SUM(controlled IS NOT NULL AND controlled <> ''), 0)
FROM (SELECT p.min_stock, ph.rx_required, ph.controlled_schedule AS controlled,
        (SELECT COALESCE(SUM(b.qty_on_hand), 0) FROM batches b WHERE b.product_id = p.id AND b.qty_on_hand > 0
           AND (b.exp_date IS NULL OR b.exp_date >= ?1)) AS sellable
      FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id
      WHERE p.active = 1 AND p.id IS NOT NULL))sql");
    st.bind_all(today);
    if (!st.step()) throw AppError::no_rows();
    c.all = st.i64(0);
    c.low = st.i64(1);
    c.out = st.i64(2);
    c.rx = st.i64(3);
    c.controlled = st.i64(4);
  }
  c.expiring = db.one_i64(
      "SELECT COUNT(DISTINCT b.product_id) FROM batches b JOIN products p ON p.id = b.product_id "
      "WHERE p.active = 1 AND b.qty_on_hand > 0 AND b.exp_date <= ?1",
      cutoff);
  auto st = db.prepare(
      "SELECT COALESCE(SUM(b.qty_on_hand * b.cost_per_base), 0) FROM batches b "
      "WHERE b.qty_on_hand > 0 AND (b.exp_date IS NULL OR b.exp_date >= ?1)");
  st.bind_all(today);
  if (st.step()) c.stock_value = st.real(0);
  return c;
}

Json list_products_plain(db::Db& db, const Session& session, const ListFilter& f) {
  std::string cutoff = expiring_cutoff();
  std::vector<std::string> parts{"active = 1"};
  std::vector<std::string> params;
  auto next = [&] { return "?" + std::to_string(params.size() + 3); };
  std::string q = f.q ? trim(*f.q) : std::string();
  if (!q.empty()) {
    parts.push_back("(name LIKE ?3 OR generic LIKE ?3 OR manufacturer LIKE ?3 OR sku LIKE ?3 OR barcode = ?4)");
    params.push_back(contains_pattern(q));
    params.push_back(q);
  }
  if (f.category && !f.category->empty()) {
    parts.push_back("category = " + next());
    params.push_back(*f.category);
  }
  std::string tab = f.tab.value_or("");
  if (tab == "low") parts.push_back("sellable < min_stock");
  else if (tab == "out") parts.push_back("sellable = 0");
  else if (tab == "rx") parts.push_back("rx_required = 1");
  else if (tab == "controlled") parts.push_back("controlled IS NOT NULL AND controlled <> ''");
  else if (tab == "expiring") {
    parts.push_back("EXISTS (SELECT 1 FROM batches b WHERE b.product_id = x.id AND b.qty_on_hand > 0 AND b.exp_date <= " +
                    next() + ")");
    params.push_back(cutoff);
  }
  std::string cond;
  for (size_t i = 0; i < parts.size(); ++i) cond += (i ? " AND " : "") + parts[i];
  auto rows = load_product_summaries(db, cond, params, "name COLLATE NOCASE", page_limit(f), page_offset(f), false);
  mask_product_costs(rows, session);
  TabCounts c = count_tabs_plain(db, today_local(), cutoff);
  return reply(rows, c, can(session, Perm::view_profit));
}

Json list_products(db::Db& db, const Session& session, const ListFilter& f) {
  if (!text_within(trim_opt(f.q), kMaxSearchLength)) fail_invalid(search_too_long());
  auto page = catalogue_list(db, f.q ? trim(*f.q) : std::string(), f.tab.value_or(""), f.category,
                             page_limit(f), page_offset(f), expiring_cutoff());
  if (!page) return list_products_plain(db, session, f);
  auto rows = load_products_in_order(db, page->ids, false);
  mask_product_costs(rows, session);
  return reply(rows, page->counts, can(session, Perm::view_profit));
}

}  // namespace tillane

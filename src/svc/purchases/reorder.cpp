#include "svc/purchases/reorder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>

#include "db/clock.h"
#include "db/connection.h"
#include "svc/products/read_model.h"
#include "svc/purchases/purchase_orders.h"
#include "base/money.h"

namespace tillane {

namespace {

constexpr size_t kMaxRows = 1000;

// Looks up text keys without copying the column's text.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string_view column_view(const db::Stmt& st, int col) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st.raw(), col))) : std::string_view();
}

bool low(int64_t sellable, int64_t min_stock, int64_t reorder_level) {
  return sellable < min_stock || sellable <= reorder_level;
}

// The ids of the products the list holds, in its order: active, with a
// minimum or a reorder level, sellable stock below the one or at or below the
// other; no usual supplier first, then supplier name and name in byte order.
// One pass over the batches with stock and one over the products, instead of
// working out each product's stock on its own.
std::vector<std::string> low_stock_ids(db::Db& db) {
  std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> sellable;
  {
    auto& st = db.cached(
        "SELECT product_id, qty_on_hand FROM batches WHERE qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?1)");
    st.bind_all(today_local());
    while (st.step()) {
      std::string_view id = column_view(st, 0);
      auto it = sellable.find(id);
      if (it == sellable.end()) it = sellable.emplace(std::string(id), 0).first;
      if (__builtin_add_overflow(it->second, st.i64(1), &it->second)) throw AppError::db("integer overflow");
    }
    st.reset();
  }
  struct Candidate {
    std::string id, name;
    std::optional<std::string> supplier_name;
  };
  std::vector<Candidate> found;
  {
    auto& st = db.cached(
        "SELECT p.id, p.name, s.name, p.min_stock, p.reorder_level FROM products p "
        "LEFT JOIN suppliers s ON s.id = p.supplier_id "
        "WHERE p.id IS NOT NULL AND p.active = 1 AND (p.min_stock > 0 OR p.reorder_level > 0)");
    while (st.step()) {
      auto it = sellable.find(column_view(st, 0));
      if (low(it == sellable.end() ? 0 : it->second, st.i64(3), st.i64(4)))
        found.push_back({st.text(0), st.text(1), st.opt_text(2)});
    }
    st.reset();
  }
  auto before = [](const Candidate& a, const Candidate& b) {
    if (a.supplier_name != b.supplier_name) return a.supplier_name < b.supplier_name;  // none first
    return a.name < b.name;
  };
  size_t n = std::min(found.size(), kMaxRows);
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(), before);
  std::vector<std::string> ids;
  ids.reserve(n);
  for (size_t i = 0; i < n; ++i) ids.push_back(std::move(found[i].id));
  return ids;
}

ReorderPick decode_pick(const Json& v) {
  RecordReader r(v, "ReorderPick", {"productId", "qty"});
  return ReorderPick{r.text("productId"), r.integer("qty")};
}

}  // namespace

std::vector<ReorderSuggestion> reorder_suggestion_rows(db::Db& db) {
  std::vector<std::string> ids = low_stock_ids(db);
  std::unordered_map<std::string, Product> loaded;
  for (auto& p : load_products_by_ids(db, ids, false)) loaded.emplace(p.id, std::move(p));
  std::vector<ReorderSuggestion> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    auto found = loaded.find(id);
    if (found == loaded.end()) continue;
    const Product& p = found->second;
    if (p.units.empty() || !low(p.sellable, p.min_stock, p.reorder_level)) continue;
    const ProductUnit* order = &p.units.front();
    for (const auto& u : p.units)
      if (u.factor >= order->factor) order = &u;
    int64_t shortfall = std::max<int64_t>(p.reorder_level - p.sellable, 0);
    int64_t weekly = round_half_away(static_cast<double>(p.sold30) * 0.25);
    double packs = (static_cast<double>(shortfall) + static_cast<double>(weekly)) / static_cast<double>(order->factor);
    ReorderSuggestion r;
    r.product_id = p.id;
    r.name = p.strength && !p.strength->empty() ? p.name + " " + *p.strength : p.name;
    r.supplier_id = p.supplier_id;
    r.supplier_name = p.supplier_name;
    r.sellable = p.sellable;
    r.min_stock = p.min_stock;
    r.reorder_level = p.reorder_level;
    r.sold30 = p.sold30;
    r.base_unit = p.base_unit;
    r.order_unit = order->name;
    r.order_factor = order->factor;
    r.suggested = std::max<int64_t>(round_half_away(std::ceil(packs)), 1);
    r.last_cost = round_half_away(static_cast<double>(order->factor) * p.avg_cost);
    out.push_back(std::move(r));
  }
  return out;
}

Json reorder_suggestion_json(const ReorderSuggestion& r) {
  Json j = Json::object();
  j["productId"] = r.product_id;
  j["name"] = r.name;
  j["supplierId"] = json_or_null(r.supplier_id);
  j["supplierName"] = json_or_null(r.supplier_name);
  j["sellable"] = r.sellable;
  j["minStock"] = r.min_stock;
  j["reorderLevel"] = r.reorder_level;
  j["sold30"] = r.sold30;
  j["baseUnit"] = r.base_unit;
  j["orderUnit"] = r.order_unit;
  j["orderFactor"] = r.order_factor;
  j["suggested"] = r.suggested;
  j["lastCost"] = r.last_cost;
  return j;
}

Json reorder_suggestions_json(const std::vector<ReorderSuggestion>& rows) {
  Json a = Json::array();
  for (const auto& r : rows) a.push_back(reorder_suggestion_json(r));
  return a;
}

std::vector<ReorderPick> decode_reorder_picks(const Json& v) {
  if (!v.is_array()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<ReorderPick> out;
  for (const auto& e : v) out.push_back(decode_pick(e));
  return out;
}

std::vector<std::string> create_reorder_orders(db::Db& db, const Session& session, const std::string& device_id,
                                               const std::vector<ReorderPick>& picks) {
  auto rows = reorder_suggestion_rows(db);
  std::map<std::string, const ReorderSuggestion*> by_product;
  for (const auto& r : rows) by_product.emplace(r.product_id, &r);

  std::map<std::string, std::vector<OrderLine>> groups;  // ascending supplier id, byte order
  std::string unsupplied;
  for (const auto& pick : picks) {
    if (pick.qty <= 0) continue;
    auto it = by_product.find(pick.product_id);
    if (it == by_product.end()) continue;
    const ReorderSuggestion& r = *it->second;
    if (!r.supplier_id) {
      unsupplied += (unsupplied.empty() ? "" : ", ") + r.name;
      continue;
    }
    groups[*r.supplier_id].push_back(OrderLine{r.product_id, r.order_unit, pick.qty, r.last_cost});
  }
  if (!unsupplied.empty()) fail_invalid("Set a usual supplier for: " + unsupplied + ".");
  if (groups.empty()) return {};

  // One transaction for all of them, so a retry after a failure makes no duplicates.
  db::Tx tx(db);
  std::vector<std::string> ids;
  for (auto& [supplier_id, lines] : groups) {
    OrderInput order;
    order.supplier_id = supplier_id;
    order.notes = "Created from low stock suggestions";
    order.status = "draft";
    order.lines = std::move(lines);
    ids.push_back(save_purchase_order_tx(db, session, device_id, order));
  }
  tx.commit();
  return ids;
}

}  // namespace tillane

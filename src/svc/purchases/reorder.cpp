#include "svc/purchases/reorder.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "db/connection.h"
#include "svc/products/read_model.h"
#include "svc/purchases/purchase_orders.h"
#include "svc/sales/sale_pricing.h"

namespace tillane {

namespace {

// The cheap column tests come first so the stock figures are worked out only
// for products with a minimum or a reorder level.
const char* const kLowStockCondition =
    "active = 1 AND (min_stock > 0 OR reorder_level > 0) AND (sellable < min_stock OR sellable <= reorder_level)";

ReorderPick decode_pick(const Json& v) {
  RecordReader r(v, "ReorderPick", {"productId", "qty"});
  return ReorderPick{r.text("productId"), r.integer("qty")};
}

}  // namespace

std::vector<ReorderSuggestion> reorder_suggestion_rows(db::Db& db) {
  auto products = load_product_summaries(db, kLowStockCondition, {}, "supplier_name, name", 1000, 0, false);
  std::vector<ReorderSuggestion> out;
  out.reserve(products.size());
  for (const Product& p : products) {
    if (p.units.empty()) continue;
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

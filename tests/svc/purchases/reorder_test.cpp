#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"

namespace tillane::testing {
namespace {

Json unit(const std::string& name, int64_t factor) {
  return Json{{"name", name}, {"factor", factor}, {"price", 100 * factor}};
}

// Products with a minimum stock or a reorder level, with usual suppliers.
// The sale shop's own catalogue has neither, so it never shows up here.
class Reorder : public ::testing::Test, public PurchaseShop {
 protected:
  std::string zeta = supplier("Zeta Traders");  // made first: the smaller id
  std::string alpha = supplier("Alpha Pharma");

  std::string low(const std::string& name, int64_t min, int64_t reorder, const Json& units,
                  const std::optional<std::string>& supplier_id = std::nullopt, bool track_expiry = false) {
    return add({{"name", name},
                {"trackExpiry", track_expiry},
                {"minStock", min},
                {"reorderLevel", reorder},
                {"supplierId", json_or_null(supplier_id)},
                {"units", units}});
  }

  Json suggestions() { return ok("reorder_suggestions"); }
  Json row_of(const std::string& product_id) {
    for (const auto& r : suggestions())
      if (r["productId"] == product_id) return r;
    return nullptr;
  }
  Reply create(const Json& picks) { return call("create_reorder_orders", {{"picks", picks}}); }
  static Json pick(const std::string& product_id, int64_t qty) { return Json{{"productId", product_id}, {"qty", qty}}; }
};

TEST_F(Reorder, SuggestedQuantitiesFollowTheShortfallAndAWeekOfSales) {
  struct Case {
    const char* rule;
    int64_t min, reorder;
    Json units;
    int64_t stocked;      // into one batch, at `cost` per base unit
    int64_t sold, returned;  // within the last 30 days
    double cost;
    int64_t sellable, sold30;
    std::string order_unit;
    int64_t factor, suggested, last_cost;
  };
  Json strip_tab = Json::array({unit("Tablet", 1), unit("Strip", 10)});
  Json tab_box = Json::array({unit("Tablet", 1), unit("Box", 10)});
  Json tab = Json::array({unit("Tablet", 1)});
  const std::vector<Case> cases = {
      {"nothing at all: one pack", 10, 0, strip_tab, 0, 0, 0, 0, 0, 0, "Strip", 10, 1, 0},
      {"shortfall and a week, rounded up to boxes", 0, 20, tab_box, 45, 40, 0, 2.5, 5, 40, "Box", 10, 3, 25},
      {"at the reorder level; a week of 1.5 rounds to 2", 0, 20, tab, 26, 6, 0, 1.0, 20, 6, "Tablet", 1, 2, 1},
      {"returns beyond sales bring it down to one", 0, 20, tab, 8, 0, 10, 1.0, 18, -10, "Tablet", 1, 1, 1},
      {"below the minimum though above the level", 30, 5, tab, 20, 0, 0, 0.4, 20, 0, "Tablet", 1, 1, 0},
  };
  for (const auto& c : cases) {
    std::string id = low(c.rule, c.min, c.reorder, c.units);
    if (c.stocked > 0) {
      std::string b = stock(id, "B1", c.stocked, c.cost);
      if (c.sold) move(id, b, -c.sold, "sale", std::chrono::hours(24 * 29));
      if (c.returned) move(id, b, c.returned, "sale_return", std::chrono::hours(24));
    }
    Json r = row_of(id);
    ASSERT_TRUE(r.is_object()) << c.rule;
    EXPECT_EQ(r["sellable"], c.sellable) << c.rule;
    EXPECT_EQ(r["sold30"], c.sold30) << c.rule;
    EXPECT_EQ(r["orderUnit"], c.order_unit) << c.rule;
    EXPECT_EQ(r["orderFactor"], c.factor) << c.rule;
    EXPECT_EQ(r["suggested"], c.suggested) << c.rule;
    EXPECT_EQ(r["lastCost"], c.last_cost) << c.rule;
    EXPECT_EQ(r["minStock"], c.min) << c.rule;
    EXPECT_EQ(r["reorderLevel"], c.reorder) << c.rule;
  }
}

TEST_F(Reorder, WhatIsListed) {
  Json tab = Json::array({unit("Tablet", 1)});
  std::string at_level = low("At level", 0, 20, tab);
  stock(at_level, "B1", 20, 1.0);
  std::string above = low("One above", 20, 20, tab);
  stock(above, "B1", 21, 1.0);
  std::string expired = low("Expired only", 0, 20, tab, std::nullopt, true);
  stock(expired, "OLD", 100, 1.0, "2025-03-09");
  std::string nothing_set = low("No levels", 0, 0, tab);
  std::string archived = low("Archived", 10, 10, tab);
  ASSERT_EQ(code_of(call("archive_product", {{"id", archived}})), "ok");
  // Sales older than 30 days don't count.
  std::string old_sales = low("Old sales", 0, 10, tab);
  std::string ob = stock(old_sales, "B1", 100, 1.0);
  move(old_sales, ob, -95, "sale", std::chrono::hours(24 * 31));

  Json list = suggestions();
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r["productId"]);
  auto listed = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  EXPECT_TRUE(listed(at_level));
  EXPECT_FALSE(listed(above));
  EXPECT_FALSE(listed(nothing_set));
  EXPECT_FALSE(listed(archived));
  ASSERT_TRUE(listed(expired));
  EXPECT_EQ(row_of(expired)["sellable"], 0);
  EXPECT_EQ(row_of(expired)["suggested"], 20);
  ASSERT_TRUE(listed(old_sales));
  EXPECT_EQ(row_of(old_sales)["sold30"], 0);
  EXPECT_EQ(row_of(old_sales)["suggested"], 5);

  // Stock in makes it drop off the list; stock out brings it back.
  std::string b = stock(at_level, "B2", 1, 1.0);
  EXPECT_TRUE(row_of(at_level).is_null());
  move(at_level, b, -1, "adjustment");
  EXPECT_FALSE(row_of(at_level).is_null());
}

TEST_F(Reorder, AtMostAThousandProductsFromTheFirst) {
  // Product rows as the sync would bring them: 1,001 low ones of Alpha Pharma,
  // and one of no supplier that has no selling unit.
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    db->run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "INSERT INTO products (id, name, min_stock, supplier_id, track_expiry, created_at, updated_at) "
            "SELECT 'bulk-' || printf('%04d', i), 'Bulk ' || printf('%04d', 1000 - i), 5, ?1, 0, ?2, ?2 FROM n",
            alpha, now_rfc3339());
    db->run("INSERT INTO product_units (id, product_id, name, factor, sort) "
            "SELECT 'unit-' || id, id, 'Tablet', 1, 0 FROM products WHERE id LIKE 'bulk-%'");
    db->run("INSERT INTO products (id, name, min_stock, created_at, updated_at) VALUES ('no-units', 'Aaa', 5, ?1, ?1)",
            now_rfc3339());
    tx.commit();
  }
  Json list = suggestions();
  // The unit-less product takes the first of the 1,000 places and is then left out.
  ASSERT_EQ(list.size(), 999u);
  EXPECT_EQ(list[0]["productId"], "bulk-1000");  // named Bulk 0000
  EXPECT_EQ(list[998]["productId"], "bulk-0002");
  for (const auto& r : list) {
    EXPECT_NE(r["productId"], "no-units");
    EXPECT_NE(r["productId"], "bulk-0001");
    EXPECT_NE(r["productId"], "bulk-0000");
  }
}

TEST_F(Reorder, RowsCarryTheProductAndItsSupplierInSupplierOrder) {
  std::string med = add({{"name", "Cetirizine"},
                         {"minStock", 10},
                         {"supplierId", alpha},
                         {"units", Json::array({unit("Tablet", 1), unit("Strip", 10), unit("Pack", 10)})},
                         {"pharma", {{"strength", "10mg"}}}});
  std::string b = stock(med, "C1", 4, 3.0, "2026-01-31");
  move(med, b, -4, "sale");  // no stock left: the cost of the batch changed last
  std::string z1 = low("ORS Sachet", 5, 0, Json::array({unit("Sachet", 1)}), zeta);
  std::string none_b = low("bandage", 5, 0, Json::array({unit("Roll", 1)}));
  std::string none_a = low("Zinc", 5, 0, Json::array({unit("Tablet", 1)}));
  std::string a2 = low("Aspirin", 5, 0, Json::array({unit("Tablet", 1)}), alpha);

  Json list = suggestions();
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> order;
  for (const auto& r : list) order.push_back(r["productId"]);
  // No supplier first, then by supplier name, then by name in byte order.
  EXPECT_EQ(order, (std::vector<std::string>{none_a, none_b, a2, med, z1}));
  Json r = list[3];
  EXPECT_EQ(keys(r), (std::vector<std::string>{"productId", "name", "supplierId", "supplierName", "sellable", "minStock",
                                               "reorderLevel", "sold30", "baseUnit", "orderUnit", "orderFactor",
                                               "suggested", "lastCost"}));
  EXPECT_EQ(r["name"], "Cetirizine 10mg");
  EXPECT_EQ(r["supplierId"], alpha);
  EXPECT_EQ(r["supplierName"], "Alpha Pharma");
  EXPECT_EQ(r["baseUnit"], "Tablet");
  EXPECT_EQ(r["orderUnit"], "Pack");  // of two units of the same factor, the later
  EXPECT_EQ(r["sold30"], 4);
  EXPECT_EQ(r["suggested"], 1);
  EXPECT_EQ(r["lastCost"], 30);
  EXPECT_EQ(list[0]["supplierId"], nullptr);
  EXPECT_EQ(list[0]["supplierName"], nullptr);
  EXPECT_EQ(list[0]["name"], "Zinc");

  sign_in("cashier");  // any signed-in member may read the list
  EXPECT_EQ(suggestions().size(), 5u);
  sign_out();
  EXPECT_EQ(code_of(call("reorder_suggestions")), "no_session");
}

TEST_F(Reorder, OrdersOnePerSupplierInSupplierIdOrder) {
  Json tab = Json::array({unit("Tablet", 1), unit("Strip", 10)});
  std::string a1 = low("Alpha one", 10, 0, tab, alpha);
  stock(a1, "B1", 5, 2.5);
  std::string z1 = low("Zeta one", 10, 0, tab, zeta);
  std::string a2 = low("Alpha two", 10, 0, tab, alpha);
  std::string fine = low("Plenty", 10, 0, tab, alpha);
  stock(fine, "B1", 50, 1.0);
  std::string orphan = low("No supplier", 10, 0, tab);

  Reply r = create(Json::array({pick(a1, 2), pick(z1, 3), pick(orphan, 0), pick(fine, 4), pick(a2, 1), pick(a1, 5),
                                pick("no-such-product", 3), pick(z1, -1)}));
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  ASSERT_EQ(r.value.size(), 2u);
  std::string zeta_order = r.value[0], alpha_order = r.value[1];  // ascending supplier id
  Json z = purchase(zeta_order);
  EXPECT_EQ(z["purchase"]["supplierId"], zeta);
  EXPECT_EQ(z["purchase"]["status"], "draft");
  EXPECT_EQ(z["purchase"]["expectedDate"], nullptr);
  EXPECT_EQ(z["notes"], "Created from low stock suggestions");
  ASSERT_EQ(z["lines"].size(), 1u);
  EXPECT_EQ(z["lines"][0]["productId"], z1);
  EXPECT_EQ(z["lines"][0]["qtyOrdered"], 3);
  EXPECT_EQ(z["lines"][0]["unitName"], "Strip");
  Json a = purchase(alpha_order);
  EXPECT_EQ(a["purchase"]["supplierId"], alpha);
  ASSERT_EQ(a["lines"].size(), 3u);  // pick order; a product picked twice gets two lines
  EXPECT_EQ(a["lines"][0]["productId"], a1);
  EXPECT_EQ(a["lines"][0]["qtyOrdered"], 2);
  EXPECT_EQ(a["lines"][0]["unitCost"], 25);  // a strip at 2.5 a tablet
  EXPECT_EQ(a["lines"][0]["unitFactor"], 10);
  EXPECT_EQ(a["lines"][1]["productId"], a2);
  EXPECT_EQ(a["lines"][1]["unitCost"], 0);
  EXPECT_EQ(a["lines"][2]["productId"], a1);
  EXPECT_EQ(a["lines"][2]["qtyOrdered"], 5);
  EXPECT_EQ(a["purchase"]["total"], 7 * 25);
  Json orders = ok("list_purchases", {{"status", "orders"}});
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'purchase_order'"), 2);
  // Orders move neither stock nor the list.
  EXPECT_FALSE(row_of(a1).is_null());
}

TEST_F(Reorder, RefusedRequestsSaveNothing) {
  Json tab = Json::array({unit("Tablet", 1)});
  std::string a1 = low("Alpha one", 10, 0, tab, alpha);
  std::string z1 = low("Zeta one", 10, 0, tab, zeta);
  std::string cetirizine = low("Cetirizine", 10, 0, tab);
  std::string ors = low("ORS Sachet", 10, 0, tab);
  struct Case {
    const char* rule;
    std::string who;
    Json picks;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {"products without a usual supplier, named in pick order", "owner",
       Json::array({pick(a1, 1), pick(cetirizine, 2), pick(ors, 1)}), "invalid",
       "Set a usual supplier for: Cetirizine, ORS Sachet."},
      {"a role that can't order", "cashier", Json::array({pick(a1, 1)}), "forbidden",
       "Your role can't create purchase orders. Ask the owner to change your permissions."},
      {"a later supplier's order failing undoes the earlier ones", "owner",
       Json::array({pick(z1, 1), pick(a1, 2000000000)}), "invalid", "Quantities can't be more than 1,000,000,000."},
      {"nobody signed in", "", Json::array({pick(a1, 1)}), "no_session", "Please sign in again."},
  };
  for (const auto& c : cases) {
    if (c.who.empty())
      sign_out();
    else
      sign_in(c.who);
    std::string before = footprint();
    Reply r = create(c.picks);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(footprint(), before) << c.rule;
  }
  // Nothing to order needs no right and saves nothing.
  sign_in("cashier");
  for (const Json& picks : {Json::array(), Json::array({pick(cetirizine, 0), pick(a1, -3)})})
    EXPECT_EQ(ok("create_reorder_orders", {{"picks", picks}}), Json::array()) << picks.dump();
  sign_in_owner();
  for (const Json& picks : {Json(Json::object()), Json::array({Json{{"productId", a1}, {"qty", 1.5}}}),
                            Json::array({Json{{"productId", a1}}})})
    EXPECT_EQ(code_of(create(picks)), "refused") << picks.dump();
  EXPECT_EQ(ok("list_purchases"), Json::array());

  // The retry after the failure makes each order once, numbered from the first.
  std::string prefix = text("SELECT value FROM settings WHERE key = 'invoice.prefix'").value_or("?");
  Reply r = create(Json::array({pick(z1, 1), pick(a1, 2)}));
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(purchase(r.value[0])["purchase"]["number"], "PO-" + prefix + "0001");
  EXPECT_EQ(purchase(r.value[1])["purchase"]["number"], "PO-" + prefix + "0002");
  EXPECT_EQ(ok("list_purchases").size(), 2u);
}

}  // namespace
}  // namespace tillane::testing

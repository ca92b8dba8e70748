#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"

namespace tillane::testing {
namespace {

class PurchaseOrders : public ::testing::Test, public PurchaseShop {
 protected:
  std::string hilton = supplier("Hilton Pharma", 30);
  std::string getz = supplier("Getz Pharma");
  // This computer's document prefix, as set up.
  std::string prefix = text("SELECT value FROM settings WHERE key = 'invoice.prefix'").value_or("?");
};

TEST_F(PurchaseOrders, NewOrderIsStoredAndReadBackThroughListAndGet) {
  Reply r = save_order({{"supplierId", hilton},
                        {"expectedDate", " 2025-03-15 "},
                        {"notes", "  Urgent  "},
                        {"status", "ordered"},
                        {"lines", Json::array({order_line(panadol, "Strip", 0, 2000), order_line(panadol, "Strip", 5, 2000),
                                               order_line(rice, "kg", -1, 100), order_line(augmentin, "Tablet", 3, -40)})}});
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  std::string id = r.value;
  Json d = purchase(id);
  EXPECT_EQ(keys(d), (std::vector<std::string>{"purchase", "notes", "subtotal", "discount", "termsDays", "lines"}));
  Json p = d["purchase"];
  EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "number", "supplierId", "supplierName", "supplierInvoiceNo", "status",
                                               "orderDate", "expectedDate", "invoiceDate", "receivedAt", "total",
                                               "lineCount", "createdAt"}));
  EXPECT_EQ(p["number"], "PO-" + prefix + "0001");
  EXPECT_EQ(p["supplierName"], "Hilton Pharma");
  EXPECT_EQ(p["status"], "ordered");
  EXPECT_EQ(p["orderDate"], "2025-03-10");
  EXPECT_EQ(p["expectedDate"], "2025-03-15");
  EXPECT_EQ(p["supplierInvoiceNo"], nullptr);
  EXPECT_EQ(p["invoiceDate"], nullptr);
  EXPECT_EQ(p["receivedAt"], nullptr);
  EXPECT_EQ(p["total"], 10000);  // 5 × 2000 and a negative cost stored as 0
  EXPECT_EQ(p["lineCount"], 2);
  EXPECT_EQ(p["createdAt"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(d["notes"], "Urgent");
  EXPECT_EQ(d["subtotal"], 0);
  EXPECT_EQ(d["discount"], 0);
  EXPECT_EQ(d["termsDays"], 30);
  ASSERT_EQ(d["lines"].size(), 2u);
  Json l0 = d["lines"][0];
  EXPECT_EQ(keys(l0), (std::vector<std::string>{"id", "productId", "productName", "manufacturer", "trackExpiry", "unitName",
                                                "unitFactor", "qtyOrdered", "qtyReceived", "bonusQty", "batchNo", "mfgDate",
                                                "expDate", "unitCost", "salePrice", "currentPrice", "total"}));
  EXPECT_EQ(l0["productId"], panadol);
  EXPECT_EQ(l0["productName"], "Panadol 500mg");
  EXPECT_EQ(l0["trackExpiry"], true);
  EXPECT_EQ(l0["unitName"], "Strip");
  EXPECT_EQ(l0["unitFactor"], 10);
  EXPECT_EQ(l0["qtyOrdered"], 5);
  EXPECT_EQ(l0["qtyReceived"], 0);
  EXPECT_EQ(l0["bonusQty"], 0);
  EXPECT_EQ(l0["batchNo"], nullptr);
  EXPECT_EQ(l0["unitCost"], 2000);
  EXPECT_EQ(l0["salePrice"], nullptr);
  EXPECT_EQ(l0["currentPrice"], 2400);
  EXPECT_EQ(l0["total"], 10000);
  Json l1 = d["lines"][1];
  EXPECT_EQ(l1["productName"], "Augmentin 625mg");
  EXPECT_EQ(l1["unitCost"], 0);
  EXPECT_EQ(l1["total"], 0);
  EXPECT_EQ(text("SELECT group_concat(sort, ',') FROM (SELECT sort FROM purchase_lines WHERE purchase_id = ?1 ORDER BY sort)",
                 id),
            "0,1");
  EXPECT_EQ(text("SELECT summary || '|' || entity || '|' || user_name FROM audit_log WHERE action = 'purchase_order' AND "
                 "entity_id = ?1",
                 id),
            "Saved purchase order (ordered)|purchase|Sana");
  EXPECT_EQ(text("SELECT created_by FROM purchases WHERE id = ?1", id), this->id("owner"));
  // Orders move neither stock nor the supplier's account.
  EXPECT_EQ(listed(hilton)["payable"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE ref_id = '" + id + "'"), 0);
}

TEST_F(PurchaseOrders, OnlyOrderedSendsTheOrder) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ordered", "ordered"}, {"Ordered", "draft"}, {"sent", "draft"}, {"received", "draft"}, {"", "draft"}};
  for (const auto& [sent, stored] : cases) {
    std::string id = order(getz, Json::array({order_line(panadol, "Tablet", 1, 100)}), sent);
    EXPECT_EQ(purchase(id)["purchase"]["status"], stored) << sent;
    EXPECT_EQ(text("SELECT summary FROM audit_log WHERE entity_id = ?1", id),
              "Saved purchase order (" + std::string(stored) + ")");
  }
}

TEST_F(PurchaseOrders, SavingAgainReplacesTheLinesAndKeepsTheNumber) {
  std::string id = order(hilton, Json::array({order_line(panadol, "Strip", 5, 2000), order_line(rice, "kg", 2, 30000)}),
                         "ordered");
  Json before = purchase(id);
  ASSERT_EQ(before["lines"].size(), 2u);
  std::string old_line = before["lines"][0]["id"];

  set_clock_for_tests(catalogue_now() + std::chrono::hours(30));  // the next local day
  Reply r = save_order({{"id", id},
                        {"supplierId", getz},
                        {"expectedDate", ""},
                        {"notes", "   "},
                        {"status", "draft"},
                        {"lines", Json::array({order_line(augmentin, "Tablet", 7, 4000)})}});
  set_clock_for_tests(catalogue_now());
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(r.value, id);
  Json after = purchase(id);
  Json p = after["purchase"];
  EXPECT_EQ(p["number"], before["purchase"]["number"]);
  EXPECT_EQ(p["orderDate"], "2025-03-10");
  EXPECT_EQ(p["createdAt"], before["purchase"]["createdAt"]);
  EXPECT_EQ(p["status"], "draft");
  EXPECT_EQ(p["supplierName"], "Getz Pharma");
  EXPECT_EQ(p["expectedDate"], nullptr);
  EXPECT_EQ(after["notes"], nullptr);
  EXPECT_EQ(after["termsDays"], 0);
  EXPECT_EQ(p["total"], 28000);
  EXPECT_EQ(p["lineCount"], 1);
  ASSERT_EQ(after["lines"].size(), 1u);
  EXPECT_NE(after["lines"][0]["id"], old_line);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_lines"), 1);
  EXPECT_EQ(text("SELECT updated_at FROM purchases WHERE id = ?1", id), "2025-03-11T13:00:00.000Z");
  EXPECT_EQ(text("SELECT created_by FROM purchases WHERE id = ?1", id), this->id("owner"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'purchase_order' AND entity_id = '" + id + "'"), 2);
  // The supplier's purchases are found by its new name only.
  EXPECT_EQ(ok("list_purchases", {{"q", "hilton"}}).size(), 0u);
  EXPECT_EQ(ok("list_purchases", {{"q", "getz"}}).size(), 1u);
}

TEST_F(PurchaseOrders, NumbersFollowOnAndARefusedSaveLeavesNoGap) {
  std::string a = order(hilton, Json::array({order_line(panadol, "Tablet", 1, 100)}));
  Reply bad = save_order({{"supplierId", hilton}, {"status", "draft"}, {"lines", Json::array({order_line(panadol, "strip", 1, 100)})}});
  EXPECT_EQ(message_of(bad), "Unit strip is not set up for one of the products.");
  std::string b = order(hilton, Json::array({order_line(panadol, "Tablet", 1, 100)}));
  EXPECT_EQ(purchase(a)["purchase"]["number"], "PO-" + prefix + "0001");
  EXPECT_EQ(purchase(b)["purchase"]["number"], "PO-" + prefix + "0002");
}

TEST_F(PurchaseOrders, RefusedSavesWriteNothing) {
  std::string received = purchase_row(hilton, "received", "2025-03-01", "2025-03-01T10:00:00.000Z", 500);
  std::string cancelled = order(hilton, Json::array({order_line(panadol, "Tablet", 1, 100)}));
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", cancelled}})), "ok");
  std::string approver = user_with({{"receive_purchases", "approval"}});
  std::string denied = user_with({{"receive_purchases", "deny"}});
  Json one = Json::array({order_line(panadol, "Tablet", 1, 100)});
  auto input = [&](Json lines, const Json& id = nullptr, const std::string& sup = "") {
    Json in = {{"supplierId", sup.empty() ? hilton : sup}, {"status", "ordered"}, {"lines", std::move(lines)}};
    if (!id.is_null()) in["id"] = id;
    return in;
  };
  using Case = RefusalCase;
  const std::vector<Case> cases = {
      {"no positive quantity", "owner",
       input(Json::array({order_line(panadol, "Tablet", 0, 100), order_line(panadol, "Tablet", -2, 100)})), "invalid",
       "Add at least one item to order."},
      {"no lines", "owner", input(Json::array()), "invalid", "Add at least one item to order."},
      {"unit in another case", "owner", input(Json::array({order_line(panadol, "tablet", 1, 100)})), "invalid",
       "Unit tablet is not set up for one of the products."},
      {"unknown product", "owner", input(Json::array({order_line("nothing", "Tablet", 1, 100)})), "invalid",
       "Unit Tablet is not set up for one of the products."},
      {"second line's unit missing", "owner",
       input(Json::array({order_line(panadol, "Tablet", 1, 100), order_line(rice, "Bag", 1, 100)})), "invalid",
       "Unit Bag is not set up for one of the products."},
      {"unknown supplier", "owner", input(one, nullptr, "nobody"), "db",
       "Database error: FOREIGN KEY constraint failed"},
      {"unknown order", "owner", input(one, "nothing"), "db", "Database error: Query returned no rows"},
      {"received purchase", "owner", input(one, received), "invalid", "This order is already closed."},
      {"cancelled order", "owner", input(one, cancelled), "invalid", "This order is already closed."},
      {"quantity beyond the bound", "owner", input(Json::array({order_line(panadol, "Tablet", 1'000'000'001, 1)})),
       "invalid", "Quantities can't be more than 1,000,000,000."},
      {"cost beyond the bound", "owner",
       input(Json::array({order_line(panadol, "Tablet", 1, int64_t{1'000'000'000'001})})), "invalid",
       "Costs can't be more than Rs 10000000000."},
      {"line beyond the bound", "owner",
       input(Json::array({order_line(panadol, "Tablet", 1'000'000, int64_t{1'000'000'000})})), "invalid",
       "A line can't be more than Rs 10000000000."},
      {"role at approval", approver, input(one), "approval_required",
       "A manager's PIN is needed to create purchase orders."},
      {"role denied", denied, input(one), "forbidden",
       "Your role can't create purchase orders. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = footprint();
    Reply r = save_order(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(footprint(), before) << c.rule;
  }
  sign_in_owner();
  EXPECT_EQ(purchase(cancelled)["purchase"]["status"], "cancelled");
  EXPECT_EQ(purchase(received)["purchase"]["status"], "received");
  // Undecodable lines are refused by the table.
  for (Json bad : {Json{{"productId", panadol}, {"unitName", "Tablet"}, {"qty", 1.5}, {"unitCost", 1}},
                   Json{{"productId", panadol}, {"unitName", "Tablet"}, {"qty", 1}}})
    EXPECT_EQ(code_of(save_order({{"supplierId", hilton}, {"status", "draft"}, {"lines", Json::array({bad})}})), "refused");
  EXPECT_EQ(code_of(save_order({{"supplierId", hilton}, {"status", "draft"}})), "refused");
}

TEST_F(PurchaseOrders, CancellingAnOpenOrder) {
  std::string draft = order(hilton, Json::array({order_line(panadol, "Strip", 2, 2000)}));
  std::string sent = order(hilton, Json::array({order_line(panadol, "Strip", 3, 2000)}), "ordered");
  for (const auto& id : {draft, sent}) {
    set_clock_for_tests(catalogue_now() + std::chrono::minutes(3));
    Reply r = call("cancel_purchase", {{"id", id}});
    set_clock_for_tests(catalogue_now());
    ASSERT_EQ(code_of(r), "ok") << message_of(r);
    EXPECT_TRUE(r.value.is_null());
    // Gone from every list, still read by id with its lines and number.
    // The sent order is still open after the draft goes, and nothing is received.
    for (const std::string status : {"all", "orders", "received"})
      EXPECT_EQ(ok("list_purchases", {{"status", status}, {"q", ""}}).size(),
                id == draft && status != "received" ? 1u : 0u)
          << status;
    Json d = purchase(id);
    EXPECT_EQ(d["purchase"]["status"], "cancelled");
    EXPECT_EQ(d["lines"].size(), 1u);
    EXPECT_EQ(d["purchase"]["total"], id == draft ? 4000 : 6000);
    EXPECT_EQ(text("SELECT updated_at FROM purchases WHERE id = ?1", id), "2025-03-10T07:03:00.000Z");
    EXPECT_EQ(text("SELECT summary || '|' || entity FROM audit_log WHERE action = 'purchase_cancel' AND entity_id = ?1", id),
              "Cancelled purchase order|purchase");
  }
  EXPECT_EQ(purchase(draft)["purchase"]["number"], "PO-" + prefix + "0001");
}

TEST_F(PurchaseOrders, RefusedCancelsChangeNothing) {
  std::string open = order(hilton, Json::array({order_line(panadol, "Strip", 2, 2000)}));
  std::string cancelled = order(hilton, Json::array({order_line(panadol, "Strip", 2, 2000)}));
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", cancelled}})), "ok");
  std::string received = purchase_row(hilton, "received", "2025-03-01", "2025-03-01T10:00:00.000Z", 500);
  std::string approver = user_with({{"receive_purchases", "approval"}});
  std::string denied = user_with({{"receive_purchases", "deny"}});
  struct Case {
    const char* rule;
    std::string who;
    std::string id;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"already cancelled", "owner", cancelled, "invalid", "Only open orders can be cancelled."},
      {"received", "owner", received, "invalid", "Only open orders can be cancelled."},
      {"unknown", "owner", "nothing", "invalid", "Only open orders can be cancelled."},
      {"role at approval", approver, open, "approval_required", "A manager's PIN is needed to cancel purchase orders."},
      {"role denied", denied, open, "forbidden",
       "Your role can't cancel purchase orders. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = footprint();
    Reply r = call("cancel_purchase", {{"id", c.id}});
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(footprint(), before) << c.rule;
  }
  sign_in_owner();
  EXPECT_EQ(purchase(open)["purchase"]["status"], "draft");
}

TEST_F(PurchaseOrders, ACancelWhoseAuditFailsLeavesTheOrderOpen) {
  std::string id = order(hilton, Json::array({order_line(panadol, "Strip", 2, 2000)}));
  {
    auto db = state.lock_db();
    db->exec("CREATE TEMP TRIGGER no_cancel_audit BEFORE INSERT ON audit_log WHEN NEW.action = 'purchase_cancel' "
             "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  }
  Reply r = call("cancel_purchase", {{"id", id}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(purchase(id)["purchase"]["status"], "draft");
  {
    auto db = state.lock_db();
    db->exec("DROP TRIGGER no_cancel_audit");
  }
  // A retry cancels it once.
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", id}})), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'purchase_cancel'"), 1);
}

TEST_F(PurchaseOrders, OrderCommandsNeedASession) {
  std::string id = order(hilton, Json::array({order_line(panadol, "Strip", 2, 2000)}));
  sign_out();
  std::string before = footprint();
  for (auto [cmd, args] : std::vector<std::pair<const char*, Json>>{
           {"list_purchases", Json::object()},
           {"get_purchase", {{"id", id}}},
           {"save_purchase_order",
            {{"input", {{"supplierId", hilton}, {"status", "draft"}, {"lines", Json::array({order_line(panadol, "Tablet", 1, 1)})}}}}},
           {"cancel_purchase", {{"id", id}}}}) {
    Reply r = call(cmd, args);
    EXPECT_EQ(code_of(r), "no_session") << cmd;
    EXPECT_EQ(message_of(r), "Please sign in again.") << cmd;
  }
  EXPECT_EQ(footprint(), before);
}

}  // namespace
}  // namespace tillane::testing

#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"
#include "svc/purchases/receive.h"

namespace tillane::testing {
namespace {

class Receiving : public ::testing::Test, public PurchaseShop {
 protected:
  std::string hilton = supplier("Hilton Pharma", 30);
  std::string getz = supplier("Getz Pharma");
  std::string prefix = text("SELECT value FROM settings WHERE key = 'invoice.prefix'").value_or("?");
  std::string soap = add({{"name", "Lifebuoy"},
                          {"trackExpiry", false},
                          {"units", Json::array({{{"name", "Bar"}, {"factor", 1}, {"price", 12000}},
                                                 {{"name", "Carton"}, {"factor", 12}, {"price", 140000}}})}});

  Reply receive(const Json& input) { return call("receive_purchase", {{"input", input}}); }
  std::string received(const Json& input) {
    Reply r = receive(input);
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value.is_string() ? r.value.get<std::string>() : "";
  }
  static Json bill(const std::string& sup, const std::string& invoice, Json lines, double discount = 0) {
    return Json{{"supplierId", sup},
                {"supplierInvoiceNo", invoice},
                {"invoiceDate", "2025-03-08"},
                {"discountPct", discount},
                {"lines", std::move(lines)}};
  }
  static Json rline(const std::string& product, const std::string& unit, int64_t qty, int64_t cost, Json extra = {}) {
    Json l = {{"productId", product}, {"unitName", unit}, {"qty", qty}, {"unitCost", cost}};
    if (extra.is_object())
      for (auto& [k, v] : extra.items()) l[k] = v;
    return l;
  }
  static Json batch(const std::string& no, const std::string& exp) { return Json{{"batchNo", no}, {"expDate", exp}}; }

  std::string row(const std::string& sql, const std::string& param) { return text(sql, param).value_or("-"); }
  int64_t stock_of(const std::string& product) {
    return count("SELECT COALESCE(SUM(qty_on_hand), 0) FROM batches WHERE product_id = '" + product + "'");
  }
};

TEST_F(Receiving, DiscountAndBonusSpreadOverTheStock) {
  Json in = bill(hilton, "  INV-1  ",
                 Json::array({rline(panadol, "Strip", 10, 500, {{"bonus", 2}, {"batchNo", " C7 "}, {"expDate", "2026-05-31"},
                                                                {"mfgDate", "2025-01-01"}})}),
                 10);
  in["invoiceDate"] = "2025-01-15";
  int64_t before = stock_of(panadol);
  int64_t sellable = ok("get_product", {{"id", panadol}})["product"]["sellable"];
  std::string id = received(in);
  Json d = purchase(id);
  Json p = d["purchase"];
  EXPECT_EQ(p["number"], "GRN-" + prefix + "0001");
  EXPECT_EQ(p["status"], "received");
  EXPECT_EQ(p["supplierInvoiceNo"], "INV-1");
  EXPECT_EQ(p["orderDate"], "2025-01-15");
  EXPECT_EQ(p["invoiceDate"], "2025-01-15");
  EXPECT_EQ(p["receivedAt"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(p["total"], 4500);
  EXPECT_EQ(d["subtotal"], 5000);
  EXPECT_EQ(d["discount"], 500);
  ASSERT_EQ(d["lines"].size(), 1u);
  Json l = d["lines"][0];
  EXPECT_EQ(l["qtyOrdered"], 10);
  EXPECT_EQ(l["qtyReceived"], 10);
  EXPECT_EQ(l["bonusQty"], 2);
  EXPECT_EQ(l["batchNo"], "C7");
  EXPECT_EQ(l["mfgDate"], "2025-01-01");
  EXPECT_EQ(l["expDate"], "2026-05-31");
  EXPECT_EQ(l["unitFactor"], 10);
  EXPECT_EQ(l["total"], 5000);
  // 120 tablets at 37.5 paisa each.
  EXPECT_EQ(stock_of(panadol), before + 120);
  EXPECT_EQ(row("SELECT qty_on_hand || '|' || cost_per_base || '|' || exp_date || '|' || mfg_date FROM batches "
                "WHERE product_id = ?1 AND batch_no = 'C7'",
                panadol),
            "120|37.5|2026-05-31|2025-01-01");
  EXPECT_EQ(row("SELECT qty || '|' || kind || '|' || ref_type || '|' || ref_id || '|' || cost_per_base || '|' || note || "
                "'|' || user_id FROM stock_movements WHERE ref_id = ?1",
                id),
            "120|purchase|purchase|" + id + "|37.5|INV-1|" + this->id("owner"));
  // The bill on the account, due after the supplier's 30 days.
  Json s = listed(hilton);
  EXPECT_EQ(s["payable"], 4500);
  EXPECT_EQ(s["nextDue"], "2025-02-14");
  EXPECT_EQ(s["lastPurchase"], "2025-01-15");
  EXPECT_EQ(s["boughtYtd"], 4500);
  Json ledger = ok("get_supplier", {{"id", hilton}})["ledger"];
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0]["kind"], "bill");
  EXPECT_EQ(ledger[0]["note"], "Bill INV-1");
  EXPECT_EQ(row("SELECT ref_type || '|' || ref_id || '|' || due_date FROM supplier_ledger WHERE supplier_id = ?1", hilton),
            "purchase|" + id + "|2025-02-14");
  EXPECT_EQ(row("SELECT group_concat(action || '=' || summary, ';') FROM audit_log WHERE entity_id = ?1", id),
            "receive=Received stock from Hilton Pharma \u00b7 bill INV-1 \u00b7 Rs 45");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  // The product page sees the stock and the bill.
  Json page = ok("get_product", {{"id", panadol}});
  EXPECT_EQ(page["product"]["sellable"], sellable + 120);
  ASSERT_EQ(page["purchases"].size(), 1u);
  EXPECT_EQ(page["purchases"][0]["number"], p["number"]);
  EXPECT_EQ(page["purchases"][0]["qty"], 10);
  EXPECT_EQ(page["purchases"][0]["bonus"], 2);
  EXPECT_EQ(page["purchases"][0]["batchNo"], "C7");
}

TEST_F(Receiving, KeptLinesAndTheirOrder) {
  std::string id = received(bill(
      getz, "K-1",
      Json::array({rline(soap, "Bar", 0, 900, {{"batchNo", "X"}, {"salePrice", 99999}}),
                   rline(soap, "Carton", 2, 12000),
                   rline(panadol, "Tablet", 0, 200, {{"bonus", 5}, {"batchNo", "B5"}, {"expDate", "2026-01-31"}}),
                   rline(soap, "Bar", 3, 1000, {{"qtyOrdered", 4}})})));
  Json d = purchase(id);
  ASSERT_EQ(d["lines"].size(), 3u);
  EXPECT_EQ(d["lines"][0]["unitName"], "Carton");
  EXPECT_EQ(d["lines"][1]["bonusQty"], 5);
  EXPECT_EQ(d["lines"][1]["total"], 0);
  EXPECT_EQ(d["lines"][2]["qtyOrdered"], 4);
  EXPECT_EQ(d["lines"][2]["batchNo"], "STOCK");
  EXPECT_EQ(d["purchase"]["total"], 2 * 12000 + 3 * 1000);
  EXPECT_EQ(row("SELECT group_concat(sort, ',') FROM (SELECT sort FROM purchase_lines WHERE purchase_id = ?1 ORDER BY sort)",
                id),
            "0,1,2");
  // The ignored line changed no price; the bonus line came in free.
  EXPECT_EQ(row("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Bar'", soap), "12000");
  EXPECT_EQ(row("SELECT qty_on_hand || '|' || cost_per_base FROM batches WHERE product_id = ?1 AND batch_no = 'B5'", panadol),
            "5|0.0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE batch_no = 'X'"), 0);
  EXPECT_EQ(stock_of(soap), 2 * 12 + 3);
}

TEST_F(Receiving, BillDiscountArithmetic) {
  struct Case {
    const char* rule;
    int64_t cost;  // one Bar
    double pct;
    int64_t discount, total;
    std::string cost_per_base;
  };
  const std::vector<Case> cases = {
      {"above 100 counts as 100", 1000, 150, 1000, 0, "0.0"},
      {"below 0 counts as 0", 1000, -5, 0, 1000, "1000.0"},
      {"halves round away from zero", 1005, 10, 101, 904, "904.0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string product = add(simple_product(std::string("Disc ") + c.rule));
    std::string id = received(bill(getz, "D-" + std::to_string(++n), Json::array({rline(product, "Tablet", 1, c.cost)}), c.pct));
    Json d = purchase(id);
    EXPECT_EQ(d["discount"], c.discount) << c.rule;
    EXPECT_EQ(d["purchase"]["total"], c.total) << c.rule;
    EXPECT_EQ(row("SELECT cost_per_base FROM batches WHERE product_id = ?1", product), c.cost_per_base) << c.rule;
  }
}

TEST_F(Receiving, BatchesAverageTheirCost) {
  // Without expiry tracking and batch numbers every receipt goes into STOCK.
  received(bill(getz, "S-1", Json::array({rline(soap, "Bar", 10, 1000, {{"expDate", "2030-01-01"}})})));
  received(bill(getz, "S-2", Json::array({rline(soap, "Bar", 30, 2000)})));
  EXPECT_EQ(row("SELECT qty_on_hand || '|' || cost_per_base || '|' || COALESCE(exp_date, 'none') FROM batches "
                "WHERE product_id = ?1",
                soap),
            "40|1750.0|none");
  Json page = ok("get_product", {{"id", soap}})["product"];
  EXPECT_EQ(page["sellable"], 40);
  EXPECT_DOUBLE_EQ(page["avgCost"].get<double>(), 1750.0);
  // Two lines of one batch make one batch; the second line's average counts the first's units.
  std::string id = received(bill(
      hilton, "S-3",
      Json::array({rline(panadol, "Tablet", 10, 100, batch("Q1", "2026-01-31")), rline(panadol, "Tablet", 30, 300, batch("Q1", "2026-01-31"))})));
  EXPECT_EQ(row("SELECT qty_on_hand || '|' || cost_per_base FROM batches WHERE product_id = ?1 AND batch_no = 'Q1'", panadol),
            "40|250.0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE ref_id = '" + id + "'"), 2);
}

TEST_F(Receiving, ReceivingOrders) {
  std::string po = order(hilton, Json::array({order_line(panadol, "Strip", 5, 2000)}), "ordered");
  std::string number = purchase(po)["purchase"]["number"];
  Json in = bill(getz, "O-1", Json::array({rline(panadol, "Strip", 4, 2100, {{"qtyOrdered", 5}, {"batchNo", "P9"}, {"expDate", "2026-02-28"}})}));
  in["purchaseId"] = po;
  EXPECT_EQ(received(in), po);
  Json d = purchase(po);
  EXPECT_EQ(d["purchase"]["number"], number);
  EXPECT_EQ(d["purchase"]["status"], "received");
  EXPECT_EQ(d["purchase"]["supplierName"], "Getz Pharma");
  EXPECT_EQ(d["purchase"]["orderDate"], "2025-03-10");
  EXPECT_EQ(d["purchase"]["total"], 8400);
  ASSERT_EQ(d["lines"].size(), 1u);
  EXPECT_EQ(d["lines"][0]["qtyOrdered"], 5);
  EXPECT_EQ(d["lines"][0]["qtyReceived"], 4);
  EXPECT_EQ(ok("list_purchases", {{"status", "orders"}}).size(), 0u);
  EXPECT_EQ(ok("list_purchases", {{"status", "received"}}).size(), 1u);
  EXPECT_EQ(listed(getz)["payable"], 8400);
  EXPECT_EQ(listed(hilton)["payable"], 0);

  // A second receipt of it is refused; a cancelled order can still be received.
  in["supplierInvoiceNo"] = "O-2";
  std::string before = footprint();
  Reply again = receive(in);
  EXPECT_EQ(message_of(again), "This order was already received.");
  EXPECT_EQ(footprint(), before);
  std::string cancelled = order(hilton, Json::array({order_line(soap, "Bar", 5, 900)}));
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", cancelled}})), "ok");
  Json in2 = bill(hilton, "O-3", Json::array({rline(soap, "Bar", 5, 900)}));
  in2["purchaseId"] = cancelled;
  EXPECT_EQ(received(in2), cancelled);
  EXPECT_EQ(purchase(cancelled)["purchase"]["status"], "received");
}

TEST_F(Receiving, OneInvoiceOfASupplierOnce) {
  std::string first = received(bill(hilton, "INV-9", Json::array({rline(soap, "Bar", 1, 100)})));
  std::string number = purchase(first)["purchase"]["number"];
  std::string before = footprint();
  Reply r = receive(bill(hilton, " INV-9 ", Json::array({rline(soap, "Bar", 1, 100)})));
  EXPECT_EQ(message_of(r), "Invoice INV-9 from Hilton Pharma was already received as " + number + ".");
  EXPECT_EQ(footprint(), before);
  received(bill(getz, "INV-9", Json::array({rline(soap, "Bar", 1, 100)})));
  received(bill(hilton, "inv-9", Json::array({rline(soap, "Bar", 1, 100)})));
}

TEST_F(Receiving, PaidOnDelivery) {
  Json shift = ok("open_shift", {{"openingCash", 1000000}});
  ASSERT_TRUE(shift.is_object());
  int64_t drawer = ok("current_shift")["expectedCash"];
  struct Case {
    const char* paid;
    bool cash;
  };
  const std::vector<Case> cases = {{"bank", false}, {"cash", true}, {"Cash", false}};
  int64_t moved = 0;
  for (const auto& c : cases) {
    std::string sup = supplier(std::string("Paid ") + c.paid);
    Json in = bill(sup, "P-1", Json::array({rline(soap, "Bar", 2, 5000)}));
    in["paidNow"] = c.paid;
    std::string id = received(in);
    EXPECT_EQ(listed(sup)["payable"], 0) << c.paid;
    EXPECT_EQ(row("SELECT group_concat(kind || ' ' || amount || ' ' || note || ' ' || ref_type || ' ' || ref_id || ' ' || "
                  "COALESCE(due_date, '-'), ';') FROM (SELECT * FROM supplier_ledger WHERE supplier_id = ?1 ORDER BY amount DESC)",
                  sup),
              "bill 10000 Bill P-1 purchase " + id + " 2025-03-08;payment -10000 Paid on delivery \u00b7 " + c.paid +
                  " purchase " + id + " -")
        << c.paid;
    EXPECT_EQ(row("SELECT COUNT(*) || '|' || COALESCE(MAX(amount), '') || '|' || COALESCE(MAX(note), '') || '|' || "
                  "COALESCE(MAX(shift_id), '') FROM cash_movements WHERE ref_type = 'purchase' AND ref_id = ?1",
                  id),
              c.cash ? "1|-10000|Paid Paid cash for P-1|" + shift["shiftId"].get<std::string>() : "0|||")
        << c.paid;
    if (c.cash) moved += 10000;
  }
  EXPECT_EQ(ok("current_shift")["expectedCash"], drawer - moved);
}

TEST_F(Receiving, DueDatesFromTheTerms) {
  struct Case {
    int64_t terms;
    Json due;
  };
  const std::vector<Case> cases = {{30, "2025-02-14"}, {0, "2025-01-15"}, {int64_t{9'000'000'000'000}, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    std::string sup = supplier("Terms " + std::to_string(++n), c.terms);
    Json in = bill(sup, "T-1", Json::array({rline(soap, "Bar", 1, 100)}));
    in["invoiceDate"] = "2025-01-15";
    received(in);
    EXPECT_EQ(listed(sup)["nextDue"], c.due) << c.terms;
  }
}

TEST_F(Receiving, SalePrices) {
  std::string clerk = user_with({{"receive_purchases", "allow"}});
  // The same price changes nothing, by anyone.
  sign_in(clerk);
  std::string same = received(bill(getz, "SP-1", Json::array({rline(soap, "Bar", 1, 100, {{"salePrice", 12000}})})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'price_change'"), 0);
  // Another price without edit_products refuses the whole bill.
  std::string before = footprint();
  Reply r = receive(bill(getz, "SP-2", Json::array({rline(panadol, "Tablet", 1, 100, batch("Z", "2026-01-31")),
                                                      rline(soap, "Carton", 1, 100, {{"salePrice", 150050}})})));
  EXPECT_EQ(message_of(r), "Lifebuoy: your role can't change sale prices. Keep Rs 1400.");
  EXPECT_EQ(footprint(), before);
  // With it the prices change and are audited; 0 is kept on the line only.
  sign_in_owner();
  std::string id = received(bill(getz, "SP-2", Json::array({rline(soap, "Carton", 1, 100, {{"salePrice", 150050}}),
                                                              rline(soap, "Bar", 1, 100, {{"salePrice", 0}}),
                                                              rline(panadol, "Strip", 1, 100, {{"salePrice", 2500}, {"batchNo", "Z"}, {"expDate", "2026-01-31"}})})));
  EXPECT_EQ(row("SELECT group_concat(name || '=' || price, ',') FROM (SELECT * FROM product_units WHERE product_id = ?1 ORDER BY name)",
                soap),
            "Bar=12000,Carton=150050");
  EXPECT_EQ(row("SELECT summary FROM audit_log WHERE action = 'price_change' AND entity_id = ?1", id),
            "Changed sale price while receiving \u00b7 Lifebuoy Carton: Rs 1400 \u2192 Rs 1500.50; Panadol Strip: Rs 24 \u2192 Rs 25");
  Json d = purchase(id);
  ASSERT_EQ(d["lines"].size(), 3u);
  EXPECT_EQ(d["lines"][0]["salePrice"], 150050);
  EXPECT_EQ(d["lines"][0]["currentPrice"], 150050);
  EXPECT_EQ(d["lines"][1]["salePrice"], 0);
  EXPECT_EQ(d["lines"][1]["currentPrice"], 12000);
  (void)same;
}

TEST_F(Receiving, RefusedBillsWriteNothing) {
  std::string denied = user_with({{"receive_purchases", "deny"}});
  std::string approver = user_with({{"receive_purchases", "approval"}});
  Json good = rline(soap, "Bar", 1, 100);
  auto tracked = [&](Json extra) { return rline(panadol, "Tablet", 1, 100, std::move(extra)); };
  auto with = [&](Json in, const char* key, Json v) {
    in[key] = std::move(v);
    return in;
  };
  using Case = RefusalCase;
  const std::vector<Case> cases = {
      {"role denied", denied, bill(getz, "R", Json::array({good})), "forbidden",
       "Your role can't receive stock. Ask the owner to change your permissions."},
      {"role at approval", approver, bill(getz, "R", Json::array({good})), "approval_required",
       "A manager's PIN is needed to receive stock."},
      {"blank invoice number", "owner", bill(getz, "  ", Json::array({good})), "invalid",
       "Enter the supplier's invoice number."},
      {"invoice date not a date", "owner", with(bill(getz, "R", Json::array({good})), "invoiceDate", "2025-02-30"),
       "invalid", "Enter the invoice date."},
      {"invoice date in another form", "owner", with(bill(getz, "R", Json::array({good})), "invoiceDate", "8/3/2025"),
       "invalid", "Enter the invoice date."},
      {"nothing received", "owner", bill(getz, "R", Json::array({rline(soap, "Bar", 0, 100)})), "invalid",
       "Enter the quantity received for at least one item."},
      {"unknown supplier", "owner", bill("nobody", "R", Json::array({good})), "invalid", "Choose the supplier."},
      {"unknown product", "owner", bill(getz, "R", Json::array({rline("nothing", "Bar", 1, 100)})), "db",
       "Database error: Query returned no rows"},
      {"negative cost", "owner", bill(getz, "R", Json::array({rline(soap, "Bar", 1, -1)})), "invalid",
       "Lifebuoy: quantities and cost can't be negative."},
      {"negative bonus", "owner", bill(getz, "R", Json::array({rline(soap, "Bar", 1, 1, {{"bonus", -1}})})), "invalid",
       "Lifebuoy: quantities and cost can't be negative."},
      {"no batch number", "owner", bill(getz, "R", Json::array({tracked({{"batchNo", " "}, {"expDate", "2026-01-01"}})})),
       "invalid", "Panadol: enter the batch number."},
      {"no expiry", "owner", bill(getz, "R", Json::array({tracked({{"batchNo", "E"}})})), "invalid",
       "Panadol: enter the expiry date."},
      {"expiry not a date", "owner", bill(getz, "R", Json::array({tracked(batch("E", "2026-13-01"))})), "invalid",
       "Panadol: the expiry date is not valid."},
      {"expired yesterday", "owner", bill(getz, "R", Json::array({tracked(batch("E", " 2025-03-09 "))})), "invalid",
       "Panadol: batch has already expired (2025-03-09)."},
      {"made on its expiry day", "owner",
       bill(getz, "R", Json::array({tracked({{"batchNo", "E"}, {"expDate", "2026-01-01"}, {"mfgDate", "2026-01-01"}})})),
       "invalid", "Panadol: expiry must be after the manufacturing date."},
      {"unknown order", "owner", with(bill(getz, "R", Json::array({good})), "purchaseId", "nothing"), "db",
       "Database error: Query returned no rows"},
      {"third line's unit missing", "owner",
       bill(getz, "R", Json::array({good, tracked(batch("E", "2026-01-01")), rline(soap, "Box", 1, 100)})), "invalid",
       "Unit Box is not set up for one of the products."},
      {"quantity beyond the bound", "owner", bill(getz, "R", Json::array({rline(soap, "Carton", 100'000'000, 1)})),
       "invalid", "Lifebuoy: quantities can't be more than 1,000,000,000."},
      {"line beyond the bound", "owner",
       bill(getz, "R", Json::array({rline(soap, "Bar", 1'000'000, int64_t{1'000'000'000})})), "invalid",
       "Lifebuoy: the line can't be more than Rs 10000000000."},
  };
  received(bill(getz, "EARLIER", Json::array({good})));  // the sequence has moved once
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = footprint();
    Reply r = receive(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
    EXPECT_EQ(footprint(), before) << c.rule;
  }
  sign_in_owner();
  // Expiry today is accepted.
  received(bill(getz, "TODAY", Json::array({tracked(batch("E", "2025-03-10"))})));
  EXPECT_EQ(listed(getz)["payable"], 200);
  sign_out();
  EXPECT_EQ(code_of(receive(bill(getz, "R", Json::array({good})))), "no_session");
}

TEST_F(Receiving, InsideACallersTransactionItIsOneStepOfIt) {
  ReceiveInput in;
  in.supplier_id = getz;
  in.supplier_invoice_no = "N-1";
  in.invoice_date = "2025-03-08";
  ReceiveLine line;
  line.product_id = soap;
  line.unit_name = "Bar";
  line.qty = 4;
  line.unit_cost = 100;
  in.lines.push_back(line);
  Session owner = sign_in_owner();
  std::string before = footprint();
  {
    auto db = state.lock_db();
    db::Tx outer(*db);
    std::string id = receive_purchase(*db, owner, state.device_id, in);
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM purchases WHERE id = ?1", id), 1);
    // The caller's transaction is rolled back: the bill goes with it.
  }
  EXPECT_EQ(footprint(), before);
  {
    auto db = state.lock_db();
    db::Tx outer(*db);
    receive_purchase(*db, owner, state.device_id, in);
    outer.commit();
  }
  EXPECT_EQ(stock_of(soap), 4);
  EXPECT_EQ(listed(getz)["payable"], 400);
}

}  // namespace
}  // namespace tillane::testing

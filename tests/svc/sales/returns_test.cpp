// Returns: what may come back, what is refunded, where the stock goes, the
// refund method, the account credit, the number and the audit entry.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "svc/sales/bill_fixture.h"
#include "svc/sales/sale_fixture.h"
#include "svc/sales/returns.h"

namespace tillane::testing {
namespace {

class ReturnShop : public BillShop {
 public:
  Json line(const std::string& id, int64_t qty) { return {{"saleLineId", id}, {"qtyBase", qty}}; }
  Json input(const std::string& sale, Json lines, const std::string& method = "cash", Json approval = nullptr,
             const std::string& reason = "Not needed") {
    return {{"input",
             {{"saleId", sale}, {"lines", std::move(lines)}, {"reason", reason}, {"refundMethod", method},
              {"approval", std::move(approval)}}}};
  }
  // Returns and answers the refunded total; the test fails on an error.
  int64_t give_back(const std::string& sale, Json lines, const std::string& method = "cash") {
    return ok("create_return_cmd", input(sale, std::move(lines), method))["total"].get<int64_t>();
  }
  int64_t returned_of(const std::string& line_id) {
    auto db = state.lock_db();
    return db->one_i64("SELECT COALESCE(SUM(qty_base), 0) FROM sale_return_lines WHERE sale_line_id = ?1", line_id);
  }
  // The bill's row in the sales history.
  Json listed(const std::string& sale) {
    Json a = ok("list_sales", {{"filter", {{"from", "2025-01-01"}, {"to", "2025-12-31"}}}});
    for (const auto& r : a["rows"])
      if (r["id"] == sale) return r;
    return nullptr;
  }
  int64_t writes() {
    return count("SELECT (SELECT COUNT(*) FROM sale_returns) + (SELECT COUNT(*) FROM sale_return_lines) + "
                 "(SELECT COUNT(*) FROM stock_movements WHERE kind = 'sale_return') + "
                 "(SELECT COUNT(*) FROM customer_ledger) + (SELECT COUNT(*) FROM audit_log WHERE action = 'refund')");
  }
  // Stock on hand agrees with the ledger for every batch.
  void expect_stock_matches_ledger() {
    for (const auto& b : {panadol_a, panadol_b, brufen_x}) EXPECT_EQ(on_hand(b), ledger_sum(b)) << b;
  }
};

class TillReturns : public SaleShop {
 public:
  // Rings the bill up; its SaleDetail.
  Json rung_up(const Json& input) {
    Reply r = sell(input);
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  Json give_back(const std::string& sale, Json lines, const std::string& method = "cash") {
    return ok("create_return_cmd", {{"input",
                                     {{"saleId", sale}, {"lines", std::move(lines)}, {"reason", "Not needed"},
                                      {"refundMethod", method}}}});
  }
  static Json back(const std::string& line_id, int64_t qty) { return {{"saleLineId", line_id}, {"qtyBase", qty}}; }
  Json input(const std::string& sale, Json lines, const std::string& method = "cash", Json approval = nullptr,
             const std::string& reason = "Not needed") {
    return {{"input",
             {{"saleId", sale}, {"lines", std::move(lines)}, {"reason", reason}, {"refundMethod", method},
              {"approval", std::move(approval)}}}};
  }
  int64_t returned_of(const std::string& line_id) {
    auto db = state.lock_db();
    return db->one_i64("SELECT COALESCE(SUM(qty_base), 0) FROM sale_return_lines WHERE sale_line_id = ?1", line_id);
  }
  int64_t writes() {
    return count("SELECT (SELECT COUNT(*) FROM sale_returns) + (SELECT COUNT(*) FROM sale_return_lines) + "
                 "(SELECT COUNT(*) FROM stock_movements WHERE kind = 'sale_return') + "
                 "(SELECT COUNT(*) FROM customer_ledger) + (SELECT COUNT(*) FROM audit_log WHERE action = 'refund')");
  }
  // Cash bills of one line; the bill's id and its line's id.
  std::pair<std::string, std::string> one_line_bill(const std::string& product, int64_t qty, const std::string& unit,
                                                    int64_t total, std::optional<int64_t> unit_price = std::nullopt) {
    Json in = SaleShop::bill(Json::array({SaleShop::line(product, qty, unit)}), total);
    if (unit_price) in["lines"][0]["unitPrice"] = *unit_price;
    Json sale = rung_up(in);
    return {sale.value("id", ""), sale["lines"].empty() ? "" : sale["lines"][0].value("id", "")};
  }
  Json bill_of(const std::string& id) { return ok("get_sale", {{"id", id}}); }
  Json history_row(const std::string& id) {
    Json a = ok("list_sales", {{"filter", Json::object()}});
    for (const auto& r : a["rows"])
      if (r["id"] == id) return r;
    return nullptr;
  }
  void expect_stock_matches_ledger() {
    auto db = state.lock_db();
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM batches b WHERE qty_on_hand <> (SELECT COALESCE(SUM(qty), 0) "
                          "FROM stock_movements m WHERE m.batch_id = b.id)"),
              0);
  }
};

TEST(CreateReturn, RefundsTheLinesShareOfWhatTheBillWasPaid) {
  struct Step {
    int line;  // index into the bill's lines
    int64_t qty;
    int64_t refund;
  };
  struct Case {
    const char* rule;
    std::vector<TestLine> lines;  // batches are filled from panadol B
    int64_t bill_discount, rounding;
    std::vector<Step> steps;
  } cases[] = {
      {"2 strips of 10 at Rs 10, 3 tablets back", {{.qty = 2, .unit_price = 1000, .factor = 10, .unit_name = "Strip"}},
       0, 0, {{0, 3, 300}, {0, 17, 1700}}},
      {"Rs 10 for 3, one then two: the last takes the remainder", {{.qty = 3, .unit_price = 1000 / 3 + 1, .discount = 2}},
       0, 0, {{0, 1, 333}, {0, 2, 667}}},
      {"three single returns of a third still add up", {{.qty = 3, .unit_price = 334, .discount = 2}}, 0, 0,
       {{0, 1, 333}, {0, 1, 333}, {0, 1, 334}}},
      {"the bill discount is shared in proportion", {{.qty = 1, .unit_price = 600}, {.qty = 4, .unit_price = 100}}, 100,
       0, {{0, 1, 540}, {1, 1, 90}, {1, 3, 270}}},
      {"rounding up is shared and the last return takes the rest", {{.qty = 3, .unit_price = 41150}}, 0, 50,
       {{0, 1, 41167}, {0, 2, 82333}}},
      {"rounding down is shared too", {{.qty = 2, .unit_price = 61720}}, 0, -40, {{0, 1, 61700}, {0, 1, 61700}}},
      {"shares that round up never pass what was paid", {{.qty = 1, .unit_price = 1}, {.qty = 1, .unit_price = 1},
        {.qty = 1, .unit_price = 1}, {.qty = 1, .unit_price = 1}}, 2, 0,
       {{0, 1, 1}, {1, 1, 1}, {2, 1, 0}, {3, 1, 0}}},
      {"a free bill refunds nothing", {{.qty = 2, .unit_price = 500}}, 1000, 0, {{0, 1, 0}, {0, 1, 0}}},
  };
  for (const auto& c : cases) {
    ReturnShop shop;
    TestBill bill{.bill_discount = c.bill_discount, .rounding = c.rounding};
    for (auto l : c.lines) {
      l.product_id = shop.panadol;
      l.batches = {{shop.panadol_b, l.qty * l.factor}};
      bill.lines.push_back(l);
    }
    std::string sale = shop.ring_up(bill);
    auto ids = shop.line_ids(sale);
    ASSERT_EQ(ids.size(), c.lines.size()) << c.rule;
    int64_t paid = 0, refunded = 0;
    {
      auto db = shop.state.lock_db();
      paid = db->one_i64("SELECT total FROM sales WHERE id = ?1", sale);
    }
    std::vector<int64_t> back(ids.size(), 0);
    for (const auto& s : c.steps) {
      EXPECT_EQ(shop.give_back(sale, Json::array({shop.line(ids[s.line], s.qty)})), s.refund) << c.rule;
      refunded += s.refund;
      back[s.line] += s.qty;
      // Read back: the history's returned figure, the line's returned units and the stock.
      Json row = shop.listed(sale);
      EXPECT_EQ(row["returned"], refunded) << c.rule;
      EXPECT_EQ(row["total"], paid) << c.rule;
      EXPECT_EQ(shop.returned_of(ids[s.line]), back[s.line]) << c.rule;
      shop.expect_stock_matches_ledger();
    }
    EXPECT_EQ(refunded, paid) << c.rule << ": a bill returned whole gives back exactly what was paid";
    EXPECT_EQ(shop.on_hand(shop.panadol_b), 50) << c.rule;
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sale_returns r WHERE total <> (SELECT SUM(amount) FROM "
                          "sale_return_lines l WHERE l.return_id = r.id)"),
              0)
        << c.rule << ": line amounts add up to each return";
  }
}

TEST(CreateReturn, StockGoesBackLatestExpiryFirstAtTheBatchCost) {
  ReturnShop shop;
  std::string sale = shop.ring_up(
      {.lines = {{.product_id = shop.panadol, .qty = 7, .batches = {{shop.panadol_a, 3}, {shop.panadol_b, 4}}}}});
  std::string l = shop.line_ids(sale).at(0);
  struct Case {
    int64_t qty;
    int64_t refund;
    std::vector<std::tuple<std::string, int64_t, int64_t>> parts;  // batch, units, amount
    int64_t a_after, b_after;
  } cases[] = {
      {5, 500, {{shop.panadol_b, 4, 400}, {shop.panadol_a, 1, 100}}, 48, 50},
      {1, 100, {{shop.panadol_a, 1, 100}}, 49, 50},
      {1, 100, {{shop.panadol_a, 1, 100}}, 50, 50},
  };
  for (const auto& c : cases) {
    Json r = shop.ok("create_return_cmd", shop.input(sale, Json::array({shop.line(l, c.qty)})));
    EXPECT_EQ(r["total"], c.refund);
    auto db = shop.state.lock_db();
    std::string rid = *db->opt_text("SELECT id FROM sale_returns WHERE return_no = ?1", r["returnNo"].get<std::string>());
    auto st = db->prepare("SELECT batch_id, qty_base, amount, product_id FROM sale_return_lines WHERE return_id = ?1 "
                          "ORDER BY rowid");
    st.bind_all(rid);
    for (const auto& [batch, units, amount] : c.parts) {
      ASSERT_TRUE(st.step());
      EXPECT_EQ(st.text(0), batch);
      EXPECT_EQ(st.i64(1), units);
      EXPECT_EQ(st.i64(2), amount);
      EXPECT_EQ(st.text(3), shop.panadol);
    }
    EXPECT_FALSE(st.step());
    auto mv = db->prepare("SELECT batch_id, qty, ref_type, cost_per_base, note, user_id FROM stock_movements "
                          "WHERE kind = 'sale_return' AND ref_id = ?1 ORDER BY rowid");
    mv.bind_all(rid);
    for (const auto& [batch, units, amount] : c.parts) {
      ASSERT_TRUE(mv.step());
      EXPECT_EQ(mv.text(0), batch);
      EXPECT_EQ(mv.i64(1), units);
      EXPECT_EQ(mv.text(2), "return");
      EXPECT_DOUBLE_EQ(mv.real(3), batch == shop.panadol_a ? 2.0 : 3.0);
      EXPECT_EQ(mv.text(4), "Not needed");
      EXPECT_EQ(mv.text(5), shop.ShopFixture::id("owner"));
    }
    EXPECT_FALSE(mv.step());
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", shop.panadol_a), c.a_after);
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", shop.panadol_b), c.b_after);
  }
  shop.expect_stock_matches_ledger();
  Reply r = shop.call("create_return_cmd", shop.input(sale, Json::array({shop.line(l, 1)})));
  EXPECT_EQ(message_of(r), "Only 0 of Panadol can still be returned from this bill.");
}

TEST(CreateReturn, AnUndatedBatchTakesStockBackLast) {
  TillReturns shop;
  std::string undated = shop.stock(shop.panadol, "U", 10, 1.0);
  auto [sale, line] = shop.one_line_bill(shop.panadol, 101, "Tablet", 25300);
  Json bill = shop.bill_of(sale);
  ASSERT_EQ(bill["lines"][0]["batches"].size(), 3u);
  shop.give_back(sale, Json::array({TillReturns::back(line, 101)}));
  auto db = shop.state.lock_db();
  auto st = db->prepare("SELECT batch_id, qty_base FROM sale_return_lines ORDER BY rowid");
  std::vector<std::pair<std::string, int64_t>> order;
  while (st.step()) order.emplace_back(st.text(0), st.i64(1));
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int64_t>>{{shop.panadol_b, 60}, {shop.panadol_a, 40}, {undated, 1}}));
}

TEST(CreateReturn, TheRefundMethod) {
  struct Case {
    const char* rule;
    const char* asked;
    bool customer;
    std::vector<TestPayment> payments;
    bool unpaid;
    const char* stored;  // null: refused
  } cases[] = {
      {"original goes to the largest payment", "original", false, {{"cash", 300}, {"card", 700}}, false, "card"},
      {"original on a bill without payments is cash", "original", false, {}, true, "cash"},
      {"original on an account bill", "original", true, {{"account", 1000}}, false, "account"},
      {"credit on a walk-in bill is refused", "credit", false, {}, false, nullptr},
      {"credit goes to the customer's account", "credit", true, {}, false, "account"},
      {"Cash in capitals counts as cash", "Cash", true, {{"card", 1000}}, false, "cash"},
      {"any other word counts as cash", "refund", true, {{"card", 1000}}, false, "cash"},
  };
  for (const auto& c : cases) {
    ReturnShop shop;
    std::optional<std::string> cust;
    if (c.customer) cust = shop.add_customer("Ayesha Khan", "0300");
    std::string sale = shop.ring_up({.lines = {{.product_id = shop.brufen, .qty = 10, .batches = {{shop.brufen_x, 10}}}},
                                     .customer_id = cust,
                                     .payments = c.payments,
                                     .unpaid = c.unpaid});
    Reply r = shop.call("create_return_cmd",
                        shop.input(sale, Json::array({shop.line(shop.line_ids(sale).at(0), 4)}), c.asked));
    if (!c.stored) {
      EXPECT_EQ(code_of(r), "invalid") << c.rule;
      EXPECT_EQ(message_of(r), "Store credit needs a customer on the original bill. Refund in cash instead.") << c.rule;
      EXPECT_EQ(shop.writes(), 0) << c.rule;
      continue;
    }
    ASSERT_EQ(code_of(r), "ok") << c.rule << " " << message_of(r);
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT refund_method FROM sale_returns"), c.stored) << c.rule;
    EXPECT_EQ(db->opt_text("SELECT customer_id FROM sale_returns"), cust) << c.rule;
    bool ledger = std::string(c.stored) == "account";
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM customer_ledger"), ledger ? 1 : 0) << c.rule;
    if (ledger) {
      auto st = db->prepare("SELECT customer_id, kind, amount, ref_type, ref_id, note, user_id FROM customer_ledger");
      ASSERT_TRUE(st.step());
      EXPECT_EQ(st.text(0), *cust);
      EXPECT_EQ(st.text(1), "return");
      EXPECT_EQ(st.i64(2), -400);
      EXPECT_EQ(st.text(3), "return");
      EXPECT_EQ(st.text(4), *db->opt_text("SELECT id FROM sale_returns"));
      EXPECT_EQ(st.text(5), "G1-R0001");
      EXPECT_EQ(st.text(6), shop.ShopFixture::id("owner"));
      EXPECT_EQ(db->one_i64("SELECT SUM(amount) FROM customer_ledger WHERE customer_id = ?1", *cust), -400);
    }
  }
}

TEST(CreateReturn, RefusalsWriteNothingAndKeepTheNumber) {
  ReturnShop shop;
  std::string sale = shop.ring_up({.lines = {{.product_id = shop.brufen, .qty = 3, .batches = {{shop.brufen_x, 3}}},
                                             {.product_id = shop.panadol, .qty = 2, .batches = {{shop.panadol_b, 2}}}}});
  std::string voided = shop.ring_up(
      {.lines = {{.product_id = shop.brufen, .batches = {{shop.brufen_x, 1}}}}, .status = "voided"});
  std::string other = shop.ring_up({.lines = {{.product_id = shop.brufen, .batches = {{shop.brufen_x, 1}}}}});
  auto ids = shop.line_ids(sale);
  ASSERT_EQ(ids.size(), 2u);
  std::string brufen_line = ids[0], panadol_line = ids[1];
  std::string other_line = shop.line_ids(other).at(0);
  std::string voided_line = shop.line_ids(voided).at(0);
  int64_t brufen_stock = shop.on_hand(shop.brufen_x), panadol_stock = shop.on_hand(shop.panadol_b);
  struct Case {
    const char* rule;
    Json args;
    const char* code;
    const char* message;
  } cases[] = {
      {"no line above zero", shop.input(sale, Json::array({shop.line(brufen_line, 0), shop.line(panadol_line, -2)})),
       "invalid", "Choose the items being returned."},
      {"no lines at all", shop.input(sale, Json::array()), "invalid", "Choose the items being returned."},
      {"a voided bill", shop.input(voided, Json::array({shop.line(voided_line, 1)})), "invalid",
       "This bill was voided and can't be returned."},
      {"an unknown bill", shop.input("no-such-bill", Json::array({shop.line(brufen_line, 1)})), "db",
       "Database error: Query returned no rows"},
      {"a line of another bill", shop.input(sale, Json::array({shop.line(other_line, 1)})), "db",
       "Database error: Query returned no rows"},
      {"more than was sold", shop.input(sale, Json::array({shop.line(brufen_line, 4)})), "invalid",
       "Only 3 of Brufen can still be returned from this bill."},
      {"a good first line and a failing second", shop.input(sale, Json::array({shop.line(brufen_line, 1), shop.line(panadol_line, 3)})),
       "invalid", "Only 2 of Panadol can still be returned from this bill."},
      {"the same line twice counts both", shop.input(sale, Json::array({shop.line(brufen_line, 2), shop.line(panadol_line, 1), shop.line(brufen_line, 2)})),
       "invalid", "Only 3 of Brufen can still be returned from this bill."},
      {"a quantity beyond any bound", shop.input(sale, Json::array({shop.line(brufen_line, 9'000'000'000'000'000'000)})),
       "invalid", "Only 3 of Brufen can still be returned from this bill."},
      {"two huge entries of one line", shop.input(sale, Json::array({shop.line(brufen_line, 9'000'000'000'000'000'000),
                                                                     shop.line(brufen_line, 9'000'000'000'000'000'000)})),
       "invalid", "Only 3 of Brufen can still be returned from this bill."},
      {"a missing reason", {{"input", {{"saleId", sale}, {"lines", Json::array()}, {"refundMethod", "cash"}}}},
       "refused", nullptr},
      {"a line of three elements", shop.input(sale, Json::array({Json::array({brufen_line, 1, 2})})), "refused", nullptr},
      {"a fractional quantity", shop.input(sale, Json::array({{{"saleLineId", brufen_line}, {"qtyBase", 1.5}}})),
       "refused", nullptr},
      {"lines that are not a list", shop.input(sale, Json::object()), "refused", nullptr},
      {"an approval without a PIN", shop.input(sale, Json::array({shop.line(brufen_line, 1)}), "cash", {{"userId", "u"}}),
       "refused", nullptr},
  };
  for (const auto& c : cases) {
    Reply r = shop.call("create_return_cmd", c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(shop.writes(), 0) << c.rule;
    EXPECT_EQ(shop.on_hand(shop.brufen_x), brufen_stock) << c.rule;
    EXPECT_EQ(shop.on_hand(shop.panadol_b), panadol_stock) << c.rule;
    auto db = shop.state.lock_db();
    EXPECT_EQ(get_setting(*db, "seq.return"), std::nullopt) << c.rule;
  }
  // Lines named twice add up; the next number is still the first.
  Json r = shop.ok("create_return_cmd",
                   shop.input(sale, Json::array({shop.line(brufen_line, 1), Json::array({panadol_line, 2}), shop.line(brufen_line, 2)})));
  EXPECT_EQ(r.dump(), R"({"returnNo":"G1-R0001","total":500})");
  EXPECT_EQ(shop.returned_of(brufen_line), 3);
  EXPECT_EQ(shop.returned_of(panadol_line), 2);
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_return_lines"), 2);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'refund'"),
            "Refund G1-R0001 on G1-00001 \u00b7 Rs 5 \u00b7 Brufen \u00d7 3, Panadol \u00d7 2 \u00b7 Not needed");
}

TEST(CreateReturn, ThePermissionAndTheApproval) {
  TillReturns shop;
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "pos.round_total", "0");
  }
  {
    auto db = shop.state.lock_db();
    db->run(R"(INSERT INTO roles (id, name, is_system, permissions, created_at, updated_at)
               VALUES ('r-t', 'Trainee', 0, '{"sell":"allow"}', 'x', 'x'))");
  }
  shop.add_user("trainee", "Trainee", "3333", "Tariq");
  auto [sale, l] = shop.one_line_bill(shop.amoxil, 10, "Capsule", 125050, 12505);
  Json owner_ok = {{"userId", shop.ShopFixture::id("owner")}, {"pin", ShopFixture::kOwnerPin}};
  struct Case {
    const char* rule;
    const char* who;
    Json approval;
    const char* code;
    const char* message;
    const char* approved_by;
  } cases[] = {
      {"a cashier needs a manager", "cashier", nullptr, "approval_required", "A manager's PIN is needed to refund a sale.", nullptr},
      {"a role without refunds", "trainee", nullptr, "approval_required",
       "Your role can't refund a sale. A manager can approve it with their PIN.", nullptr},
      {"a wrong PIN", "cashier", {{"userId", shop.ShopFixture::id("owner")}, {"pin", "9999"}}, "invalid",
       "Wrong PIN for the approving staff member.", nullptr},
      {"an approver who may not approve", "trainee",
       {{"userId", shop.ShopFixture::id("cashier")}, {"pin", ShopFixture::kCashierPin}}, "invalid",
       "Bilal can't approve this. Ask a manager or the owner.", nullptr},
      {"an unknown approver", "cashier", {{"userId", "nobody"}, {"pin", "1234"}}, "invalid", "Choose who is approving.", nullptr},
      {"approved by the owner", "cashier", owner_ok, "ok", nullptr, "Sana"},
      {"the owner's own role", "owner", nullptr, "ok", nullptr, nullptr},
  };
  int done = 0;
  for (const auto& c : cases) {
    shop.sign_in(c.who);
    Reply r = shop.call("create_return_cmd", shop.input(sale, Json::array({TillReturns::back(l, 1)}), "cash", c.approval));
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    if (code_of(r) != "ok") {
      EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_returns"), done) << c.rule;
      continue;
    }
    ++done;
    auto db = shop.state.lock_db();
    auto st = db->prepare("SELECT approved_by, user_id, return_no FROM sale_returns ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.opt_text(0), c.approved_by ? std::optional<std::string>(c.approved_by) : std::nullopt) << c.rule;
    EXPECT_EQ(st.text(1), shop.ShopFixture::id(c.who)) << c.rule;
    std::string no = st.text(2);
    std::string want = "Refund " + no + " on G1-00001 \u00b7 Rs 125.05 \u00b7 Amoxil \u00d7 1 \u00b7 Not needed" +
                       (c.approved_by ? std::string(" \u00b7 approved by ") + c.approved_by : "");
    EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'refund' ORDER BY rowid DESC LIMIT 1"), want)
        << c.rule;
  }
  EXPECT_EQ(done, 2);
}

TEST(CreateReturn, NumbersAndAuditAmounts) {
  TillReturns shop;
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "pos.round_total", "0");
  }
  auto [sale, l] = shop.one_line_bill(shop.amoxil, 4, "Capsule", 500200, 125050);
  struct Case {
    std::optional<std::string> seq;  // seq.return before the return
    std::string reason;
    std::string number;
    std::string rupees;
  } cases[] = {
      {std::nullopt, "Damaged / defective", "G1-R0001", "1250.5"},
      {"41", "  Expired at sale ", "G1-R0042", "1250.5"},
      {"9999", "Not needed", "G1-R10000", "1250.5"},
  };
  for (const auto& c : cases) {
    if (c.seq) {
      auto db = shop.state.lock_db();
      set_setting(*db, "seq.return", *c.seq);
    }
    Json r = shop.ok("create_return_cmd", shop.input(sale, Json::array({TillReturns::back(l, 1)}), "cash", nullptr, c.reason));
    EXPECT_EQ(r["returnNo"], c.number);
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT reason FROM sale_returns WHERE return_no = ?1", c.number), c.reason);
    EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'refund' ORDER BY rowid DESC LIMIT 1"),
              "Refund " + c.number + " on G1-00001 \u00b7 Rs " + c.rupees + " \u00b7 Amoxil \u00d7 1 \u00b7 " + c.reason);
    EXPECT_EQ(db->opt_text("SELECT entity_id FROM audit_log WHERE action = 'refund' ORDER BY rowid DESC LIMIT 1"), sale);
  }
  struct Money {
    int64_t paisa;
    const char* text;
  } money[] = {{125000, "1250"}, {125050, "1250.5"}, {1225, "12.25"}, {5, "0.05"}, {0, "0"}, {90, "0.9"}};
  for (const auto& m : money) EXPECT_EQ(rupees_shortest(m.paisa), m.text) << m.paisa;
}

TEST(CreateReturn, InsideACallersTransactionItRollsBackWithIt) {
  TillReturns shop;
  auto [sale, line] = shop.one_line_bill(shop.panadol, 2, "Tablet", 500);
  ReturnInput in{sale, {{line, 2}}, "Not needed", "cash", std::nullopt};
  Session owner = shop.sign_in_owner();
  int64_t before = shop.on_hand(shop.panadol_a);
  {
    auto db = shop.state.lock_db();
    db::Tx outer(*db);
    ReturnResult r = create_return(*db, owner, shop.state.device_id, in, std::nullopt);
    EXPECT_EQ(r.return_no, "G1-R0001");
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sale_returns"), 1);
  }
  EXPECT_EQ(shop.writes(), 0);
  EXPECT_EQ(shop.on_hand(shop.panadol_a), before);
  EXPECT_EQ(shop.ok("create_return_cmd", shop.input(sale, Json::array({TillReturns::back(line, 2)})))["returnNo"],
            "G1-R0001");
  EXPECT_EQ(shop.on_hand(shop.panadol_a), before + 2);
}

TEST(CreateReturn, TheInputMayComeAsAListOfItsFields) {
  TillReturns shop;
  auto [sale, l] = shop.one_line_bill(shop.panadol, 3, "Tablet", 800);
  struct Case {
    const char* rule;
    Json input;
    const char* code;
  } cases[] = {
      {"five fields", Json::array({sale, Json::array({Json::array({l, 1})}), "Not needed", "cash", nullptr}), "ok"},
      {"without the optional approval", Json::array({sale, Json::array({{{"saleLineId", l}, {"qtyBase", 1}}}), "Not needed", "cash"}),
       "ok"},
      {"six fields", Json::array({sale, Json::array(), "Not needed", "cash", nullptr, 1}), "refused"},
      {"a reason that is a number", Json::array({sale, Json::array(), 5, "cash"}), "refused"},
      {"a line of one field", Json::array({sale, Json::array({Json::array({l})}), "Not needed", "cash"}), "refused"},
  };
  int64_t done = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(code_of(shop.call("create_return_cmd", {{"input", c.input}})), c.code) << c.rule;
    if (std::string(c.code) == "ok") ++done;
    EXPECT_EQ(shop.returned_of(l), done) << c.rule;
  }
}

TEST(CreateReturn, NeedsASession) {
  TillReturns shop;
  auto [sale, line] = shop.one_line_bill(shop.panadol, 1, "Tablet", 300);
  shop.sign_out();
  Reply r = shop.call("create_return_cmd", shop.input(sale, Json::array({TillReturns::back(line, 1)})));
  EXPECT_EQ(code_of(r), "no_session");
  EXPECT_EQ(shop.writes(), 0);
}

}  // namespace
}  // namespace tillane::testing

// Bills rung up at the till through complete_sale_cmd, read back after each
// return through get_sale, the sales history and the stock.
namespace tillane::testing {
namespace {


TEST(TillReturns, EachReturnIsReadBackThroughTheBillTheHistoryAndTheStock) {
  struct Step {
    int line;
    int64_t qty;
    int64_t refund;
    bool split = false;  // sent as two entries of the same line
  };
  struct Case {
    const char* rule;
    Json lines;
    Json discount;  // billDiscount or null
    int64_t total;  // the bill's total as the till computes it
    std::vector<Step> steps;
  } cases[] = {
      {"2 strips of 10, tablets back", Json::array({SaleShop::line("P", 2, "Strip")}), nullptr, 4800,
       {{0, 3, 720}, {0, 17, 4080}}},
      {"Rs 7.50 rounded up to Rs 8 is shared", Json::array({SaleShop::line("P", 3)}), nullptr, 800,
       {{0, 1, 267}, {0, 2, 533}}},
      {"the bill discount is shared", Json::array({SaleShop::line("A", 1, "Capsule"), SaleShop::line("P", 4)}),
       Json{{"kind", "amt"}, {"value", 100}, {"reason", nullptr}}, 1900, {{0, 1, 950}, {1, 1, 238}, {1, 3, 712}}},
      {"one line named twice in a request", Json::array({SaleShop::line("P", 6)}), nullptr, 1500,
       {{0, 2, 500, true}, {0, 4, 1000, true}}},
  };
  for (const auto& c : cases) {
    TillReturns shop;
    Json lines = c.lines;
    for (auto& l : lines) l["productId"] = l["productId"] == "P" ? shop.panadol : shop.amoxil;
    Json input = SaleShop::bill(lines, c.total);
    if (!c.discount.is_null()) input["billDiscount"] = c.discount;
    Json sale = shop.rung_up(input);
    ASSERT_EQ(sale["total"], c.total) << c.rule;
    ASSERT_EQ(sale["lines"].size(), lines.size()) << c.rule;
    std::string id = sale["id"];
    int64_t refunded = 0;
    std::vector<int64_t> back(lines.size(), 0);
    for (const auto& s : c.steps) {
      std::string line_id = sale["lines"][s.line]["id"];
      Json req = s.split ? Json::array({TillReturns::back(line_id, s.qty / 2), TillReturns::back(line_id, s.qty - s.qty / 2)})
                         : Json::array({TillReturns::back(line_id, s.qty)});
      Json r = shop.give_back(id, req);
      EXPECT_EQ(r["total"], s.refund) << c.rule;
      refunded += s.refund;
      back[s.line] += s.qty;
      Json bill = shop.bill_of(sale["invoiceNo"]);
      EXPECT_EQ(bill["returnsTotal"], refunded) << c.rule;
      EXPECT_EQ(bill["total"], c.total) << c.rule;
      EXPECT_EQ(bill["lines"][s.line]["returnedBase"], back[s.line]) << c.rule;
      int64_t into_batches = 0;
      for (const auto& b : bill["lines"][s.line]["batches"]) into_batches += b["returnedBase"].get<int64_t>();
      EXPECT_EQ(into_batches, back[s.line]) << c.rule;
      EXPECT_EQ(shop.history_row(id)["returned"], refunded) << c.rule;
      shop.expect_stock_matches_ledger();
    }
    EXPECT_EQ(refunded, c.total) << c.rule << ": the whole bill back gives back what was paid";
    EXPECT_EQ(shop.on_hand(shop.panadol_a) + shop.on_hand(shop.panadol_b), 100) << c.rule;
  }
}

TEST(TillReturns, StockGoesBackIntoTheBatchesTheBillTookLatestExpiryFirst) {
  TillReturns shop;
  Json sale = shop.rung_up(SaleShop::bill(Json::array({SaleShop::line(shop.panadol, 45)}), 11300));
  ASSERT_EQ(sale["lines"].size(), 1u);
  ASSERT_EQ(sale["lines"][0]["batches"].size(), 2u);
  EXPECT_EQ(shop.on_hand(shop.panadol_a), 0);
  EXPECT_EQ(shop.on_hand(shop.panadol_b), 55);
  std::string line = sale["lines"][0]["id"];
  struct Case {
    int64_t qty;
    int64_t a_after, b_after;
    int64_t a_returned, b_returned;  // as the bill shows them
  } cases[] = {{8, 3, 60, 3, 5}, {30, 33, 60, 33, 5}, {7, 40, 60, 40, 5}};
  for (const auto& c : cases) {
    shop.give_back(sale["id"], Json::array({TillReturns::back(line, c.qty)}));
    EXPECT_EQ(shop.on_hand(shop.panadol_a), c.a_after) << c.qty;
    EXPECT_EQ(shop.on_hand(shop.panadol_b), c.b_after) << c.qty;
    Json bill = shop.bill_of(sale["id"]);
    ASSERT_EQ(bill["lines"][0]["batches"].size(), 2u);
    for (const auto& b : bill["lines"][0]["batches"])
      EXPECT_EQ(b["returnedBase"], b["batchId"] == shop.panadol_a ? c.a_returned : c.b_returned) << c.qty;
    shop.expect_stock_matches_ledger();
  }
  EXPECT_EQ(shop.bill_of(sale["id"])["returnsTotal"], 11300);
  Reply r = shop.call("create_return_cmd", {{"input",
                                             {{"saleId", sale["id"]}, {"lines", Json::array({TillReturns::back(line, 1)})},
                                              {"reason", "Not needed"}, {"refundMethod", "cash"}}}});
  EXPECT_EQ(message_of(r), "Only 0 of Panadol can still be returned from this bill.");
}

TEST(TillReturns, CreditGoesOnTheCustomersAccountAndTheBillShowsTheBalance) {
  TillReturns shop;
  Json input = SaleShop::bill(Json::array({SaleShop::line(shop.panadol, 4)}), 0);
  input["customerId"] = shop.walkin_credit;
  input["payments"] = Json::array({SaleShop::pay("account", 1000)});
  Json sale = shop.rung_up(input);
  ASSERT_EQ(sale["customerBalance"], 1000);
  std::string line = sale["lines"][0]["id"];
  struct Case {
    const char* method;
    int64_t qty;
    const char* stored;
    int64_t balance;
  } cases[] = {{"credit", 1, "account", 750}, {"original", 1, "account", 500}, {"cash", 1, "cash", 500}};
  for (const auto& c : cases) {
    Json r = shop.give_back(sale["id"], Json::array({TillReturns::back(line, c.qty)}), c.method);
    Json bill = shop.bill_of(sale["id"]);
    EXPECT_EQ(bill["customerBalance"], c.balance) << c.method;
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT refund_method FROM sale_returns WHERE return_no = ?1", r["returnNo"].get<std::string>()),
              c.stored)
        << c.method;
  }
}

}  // namespace
}  // namespace tillane::testing

namespace tillane::testing {
namespace {

TEST(TillReturns, ASerialIsFreeAgainOnlyOnceItsOwnUnitIsBack) {
  TillReturns shop;
  auto phones = [&](std::vector<std::string> serials) {
    Json in = SaleShop::bill(Json::array({SaleShop::line(shop.phone, static_cast<int64_t>(serials.size()), "Piece")}),
                             2000000 * static_cast<int64_t>(serials.size()));
    in["lines"][0]["serials"] = serials;
    return shop.sell(in);
  };
  Reply first = phones({"IMEI-A", "IMEI-B"});
  ASSERT_TRUE(first.ok) << first.value.dump();
  std::string sale = first.value["id"], line = first.value["lines"][0]["id"];
  struct Case {
    const char* rule;
    int64_t give_back;  // units of the first bill's line returned before the sale
    std::vector<std::string> serials;
    const char* code;
  } cases[] = {
      {"sold and not returned", 0, {"IMEI-A"}, "invalid"},
      {"one unit back, but which one is not known", 1, {"IMEI-A"}, "invalid"},
      {"both units back", 1, {"IMEI-A"}, "ok"},
      {"sold again on the new bill", 0, {"IMEI-A"}, "invalid"},
      {"the other serial is free too", 0, {"IMEI-B"}, "ok"},
  };
  for (const auto& c : cases) {
    if (c.give_back) shop.give_back(sale, Json::array({TillReturns::back(line, c.give_back)}));
    Reply r = phones(c.serials);
    EXPECT_EQ(code_of(r), c.code) << c.rule << " " << message_of(r);
  }
  EXPECT_EQ(shop.bill_of(sale)["lines"][0]["returnedBase"], 2);
  shop.expect_stock_matches_ledger();
}

}  // namespace
}  // namespace tillane::testing

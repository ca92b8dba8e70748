// Reading a stored bill: get_sale by id or invoice number, last_sale of this
// computer, the cost shown only with view_profit, the change, and stored
// values of the wrong type.
#include <gtest/gtest.h>

#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

class SaleRecord : public ::testing::Test, public SaleShop {
 protected:
  Json sold(const Json& input) {
    Reply r = sell(input);
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value;
  }
  void foreign_sale(const std::string& device, const std::string& created) {
    auto db = state.lock_db();
    db->run("INSERT INTO sales (id, invoice_no, user_id, device_id, subtotal, total, created_at) "
            "VALUES (?1, ?2, ?3, ?4, 0, 0, ?5)",
            new_id(), "Z-" + created, id("owner"), device, created);
  }
};

TEST_F(SaleRecord, LastSaleIsThisComputersNewestInAnyStatus) {
  foreign_sale("other-device", "2030-01-01T00:00:00.000Z");
  EXPECT_EQ(ok("last_sale"), nullptr);
  Json first = sold(bill(Json::array({line(panadol, 2)}), 500));
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(1));
  Json second = sold(bill(Json::array({line(panadol, 4)}), 1000));
  EXPECT_EQ(ok("last_sale"), second);
  {
    auto db = state.lock_db();
    db->run("UPDATE sales SET status = 'voided' WHERE id = ?1", second["id"].get<std::string>());
  }
  EXPECT_EQ(ok("last_sale")["status"], "voided");
  EXPECT_EQ(ok("get_sale", {{"id", first["id"]}}), first);
}

TEST_F(SaleRecord, LookupByIdIsExactAndByInvoiceIgnoresCase) {
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  std::string id = d["id"];
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ok("get_sale", {{"id", id}}), d);
  EXPECT_EQ(ok("get_sale", {{"id", "\tg1-00001\n"}}), d);
  Reply miss = call("get_sale", {{"id", upper}});
  EXPECT_EQ(code_of(miss), "invalid");
  EXPECT_EQ(message_of(miss), "No bill found with number " + upper + ".");
  EXPECT_EQ(message_of(call("get_sale", {{"id", "  G1-99  "}})), "No bill found with number G1-99.");
  // A prefix in mixed case is still found ignoring case.
  {
    auto db = state.lock_db();
    db->run("UPDATE sales SET invoice_no = 'Gb-00001' WHERE id = ?1", id);
  }
  EXPECT_EQ(ok("get_sale", {{"id", "gB-00001"}})["id"], id);
}

TEST_F(SaleRecord, CostNeedsViewProfitAtAllow) {
  {
    auto db = state.lock_db();
    db->run("INSERT INTO roles (id, name, permissions, created_at, updated_at) VALUES ('r1', 'Auditor', "
            "'{\"sell\":\"allow\",\"view_profit\":\"approval\"}', 'x', 'x')");
  }
  add_user("auditor", "Auditor", "8888");
  sign_in("auditor");
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  EXPECT_EQ(d["costTotal"], nullptr);
  sign_in_owner();
  EXPECT_TRUE(ok("get_sale", {{"id", d["id"]}})["costTotal"].is_number());
}

TEST_F(SaleRecord, ChangeAddsUpOverCashPaymentsWithTendered) {
  Json in = bill(Json::array({line(panadol, 8)}), 0);
  Json a = pay("cash", 1000), b = pay("cash", 500), c = pay("cash", 300), card = pay("card", 200);
  a["tendered"] = 1500;
  b["tendered"] = 500;
  in["payments"] = Json::array({a, b, c, card});
  Json d = sold(in);
  EXPECT_EQ(d["change"], 500);
  EXPECT_EQ(d["payments"][2]["tendered"], nullptr);
}

TEST_F(SaleRecord, StoredValueOfTheWrongTypeFailsTheLoad) {
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  {
    auto db = state.lock_db();
    db->run("UPDATE sale_lines SET total = 'five' WHERE sale_id = ?1", d["id"].get<std::string>());
  }
  Reply r = call("get_sale", {{"id", d["id"]}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(code_of(call("last_sale")), "db");
}

TEST_F(SaleRecord, ReadsNeedASession) {
  sign_out();
  EXPECT_EQ(code_of(call("get_sale", {{"id", "x"}})), "no_session");
  EXPECT_EQ(code_of(call("last_sale")), "no_session");
  EXPECT_EQ(code_of(call("get_sale")), "refused");
}

}  // namespace
}  // namespace tillane::testing

// The checks and prices of a bill, as tables of cases: each input either
// fails with its message (and leaves no trace) or gives its bill figures.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "db/settings.h"
#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

using Build = std::function<Json(SaleShop&)>;

Json approval(SaleShop& s, const std::string& who, const std::string& pin) {
  return Json{{"userId", s.id(who)}, {"pin", pin}};
}
Json with(Json in, const std::string& key, Json value) {
  in[key] = std::move(value);
  return in;
}
Json one_line(Json line, int64_t cash) { return SaleShop::bill(Json::array({std::move(line)}), cash); }
Json with_field(Json line, const std::string& key, Json value) {
  line[key] = std::move(value);
  return line;
}

struct Refusal {
  const char* name;
  std::string user;  // handle of who is signed in
  Build input;
  std::string code;
  std::string message;
  std::map<std::string, std::string> settings = {};
  std::function<void(SaleShop&)> prepare = nullptr;
};

void add_role(SaleShop& s, const std::string& name, const std::string& perms, const std::string& handle) {
  {
    auto db = s.state.lock_db();
    db->run("INSERT INTO roles (id, name, permissions, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')",
            new_id(), name, perms);
  }
  s.add_user(handle, name, "7777");
}

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases = {
      {"empty cart", "cashier", [](SaleShop&) { return SaleShop::bill(Json::array(), 0); }, "invalid",
       "Add at least one item before payment."},
      {"role denies selling", "stock", [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 2), 500); },
       "forbidden", "Your role can't sell. Ask the owner to change your permissions.",
       {}, [](SaleShop& s) { s.add_user("stock", "Inventory Manager", "5555"); }},
      {"selling needs a manager, even with an approval", "seller",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "approval", approval(s, "manager", "4444"));
       },
       "approval_required", "A manager's PIN is needed to sell.",
       {}, [](SaleShop& s) { add_role(s, "Trainee", R"({"sell":"approval"})", "seller"); }},
      {"inactive customer", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "customerId",
                     s.add_customer("Gone", false, "retail", std::nullopt, false));
       },
       "invalid", "The customer on this sale no longer exists."},
      {"unknown customer", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.panadol, 2), 500), "customerId", "nobody"); },
       "invalid", "The customer on this sale no longer exists."},
      {"quantity 0", "cashier", [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 0), 0); }, "invalid",
       "Quantities must be at least 1."},
      {"quantity past the bound", "cashier",
       [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 1'000'000'001), 0); }, "invalid",
       "Quantities can't be more than 1000000000."},
      {"base quantity past the bound", "cashier",
       [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 200'000'000, "Strip"), 0); }, "invalid",
       "Quantities can't be more than 1000000000."},
      {"unknown product", "cashier", [](SaleShop& s) { return one_line(SaleShop::line("nope", 1), 300); },
       "invalid", "One of the items is no longer in the product list."},
      {"archived product", "cashier", [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 2), 500); },
       "invalid", "One of the items is no longer in the product list.",
       {}, [](SaleShop& s) { s.ok("archive_product", {{"id", s.panadol}}); }},
      {"unknown unit", "cashier", [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 1, "Box"), 300); },
       "invalid", "Panadol 500mg is not sold by the Box."},
      {"negative price", "owner",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 1), "unitPrice", -1), 0); },
       "invalid", "Price can't be negative."},
      {"price past the bound", "owner",
       [](SaleShop& s) {
         return one_line(with_field(SaleShop::line(s.panadol, 1), "unitPrice", 1'000'000'000'001), 0);
       },
       "invalid", "Price can't be more than Rs 10000000000."},
      {"line amount past the bound", "owner",
       [](SaleShop& s) {
         return one_line(with_field(SaleShop::line(s.rice, 1000, "g"), "unitPrice", 1'000'000'000'000), 0);
       },
       "invalid", "The amount for Basmati Rice is more than Rs 10000000000."},
      {"discount above the product's most", "owner",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 10.5), 2300); },
       "invalid", "The most discount allowed on Panadol 500mg is 10%."},
      {"allergy without an override note", "cashier",
       [](SaleShop& s) {
         return with(one_line(with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "overrideNote", "  "), 1000),
                     "customerId", s.walkin_credit);
       },
       "invalid", "ALLERGY:Ayesha is allergic to penicillin. Remove Amoxil or have a pharmacist override."},
      {"weight on a product not sold by weight", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 0), "weightG", 100), 0); },
       "invalid", "Panadol 500mg is not sold by weight."},
      {"weight 0", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.rice, 0, "kg"), "weightG", 0), 0); },
       "invalid", "Put the item on the scale, or type its weight."},
      {"weight 1,000,001 g", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.rice, 0, "kg"), "weightG", 1'000'001), 0); },
       "invalid", "Put the item on the scale, or type its weight."},
      {"serials short, blanks dropped", "cashier",
       [](SaleShop& s) {
         return one_line(with_field(SaleShop::line(s.phone, 2, "Piece"), "serials", Json::array({"IM1", "  ", ""})),
                         4000000);
       },
       "invalid", "SERIALS:Scan or type the serial number / IMEI of each Galaxy A15 (2 needed, 1 entered)."},
      {"serial twice on a line", "cashier",
       [](SaleShop& s) {
         return one_line(
             with_field(SaleShop::line(s.phone, 2, "Piece"), "serials", Json::array({"IM1", " IM1 "})), 4000000);
       },
       "invalid", "The same serial number is entered twice for Galaxy A15."},
      {"serial on two lines of one bill", "cashier",
       [](SaleShop& s) {
         Json a = with_field(SaleShop::line(s.phone, 1, "Piece"), "serials", Json::array({"IM1"}));
         return SaleShop::bill(Json::array({a, a}), 4000000);
       },
       "invalid", "The same serial number is entered twice for Galaxy A15."},
      {"serials differing only in case on two lines", "cashier",
       [](SaleShop& s) {
         Json a = with_field(SaleShop::line(s.phone, 1, "Piece"), "serials", Json::array({"im1"}));
         Json b = with_field(SaleShop::line(s.phone, 1, "Piece"), "serials", Json::array({"IM1"}));
         return SaleShop::bill(Json::array({a, b}), 4000000);
       },
       "invalid", "The same serial number is entered twice for Galaxy A15."},
      {"serials differing only in case on a line", "cashier",
       [](SaleShop& s) {
         return one_line(
             with_field(SaleShop::line(s.phone, 2, "Piece"), "serials", Json::array({"Ab-9", "aB-9"})), 4000000);
       },
       "invalid", "The same serial number is entered twice for Galaxy A15."},
      {"serial with a comma", "cashier",
       [](SaleShop& s) {
         return one_line(
             with_field(SaleShop::line(s.phone, 2, "Piece"), "serials", Json::array({"X1,X2", "X3"})), 4000000);
       },
       "invalid", "A serial number can't contain a comma (Galaxy A15: X1,X2)."},
      {"cashier over the discount limit", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 6), 2400); },
       "approval_required", "A manager's PIN is needed to give more than 5% discount."},
      {"cashier just past the limit and its tolerance", "cashier",
       [](SaleShop& s) {
         return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 5.000000002), 2400);
       },
       "approval_required", "A manager's PIN is needed to give more than 5% discount."},
      {"limit from the setting", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 8), 2300); },
       "approval_required", "A manager's PIN is needed to give more than 7.5% discount.",
       {{"pos.cashier_discount_limit", "7.5"}}},
      {"a limit that is not a number counts as 5", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 6), 2400); },
       "approval_required", "A manager's PIN is needed to give more than 5% discount.",
       {{"pos.cashier_discount_limit", "nan"}}},
      {"an endless limit counts as 5", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 6), 2400); },
       "approval_required", "A manager's PIN is needed to give more than 5% discount.",
       {{"pos.cashier_discount_limit", "inf"}}},
      {"bill discount over the limit", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 10), 2300), "billDiscount",
                     Json{{"kind", "amt"}, {"value", 200}});
       },
       "approval_required", "A manager's PIN is needed to give more than 5% discount."},
      {"discount approved by someone who may not", "cashier",
       [](SaleShop& s) {
         return with(one_line(with_field(SaleShop::line(s.panadol, 10), "discountPct", 6), 2400), "approval",
                     approval(s, "cashier", "2222"));
       },
       "invalid", "Bilal can't approve this. Ask a manager or the owner."},
      {"price change by a cashier", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 2), "unitPrice", 300), 600); },
       "approval_required", "Your role can't change prices at the counter. A manager can approve it with their PIN."},
      {"a higher price is a change too", "cashier",
       [](SaleShop& s) { return one_line(with_field(SaleShop::line(s.panadol, 2), "unitPrice", 251), 500); },
       "approval_required", "Your role can't change prices at the counter. A manager can approve it with their PIN."},
      {"allergy override without a pharmacist", "cashier",
       [](SaleShop& s) {
         return with(one_line(with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "overrideNote", "tolerated"), 1000),
                     "customerId", s.walkin_credit);
       },
       "approval_required", "A pharmacist must approve the allergy override."},
      {"expected total differs", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.panadol, 2), 500), "expectedTotal", 499); },
       "invalid", "Prices changed while billing. The correct total is Rs 5. Review the bill and pay again."},
      {"expected total in rupees and paisa", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.panadol, 3), 750), "expectedTotal", 700); },
       "invalid", "Prices changed while billing. The correct total is Rs 7.5. Review the bill and pay again.",
       {{"pos.round_total", "0"}}},
      {"prescription medicine without prescription", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.augmentin, 1), 5000), "rxNote", "   "); },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"prescription that does not exist", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.augmentin, 1), 5000), "prescriptionId", "nope"); },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"prescription of another customer", "cashier",
       [](SaleShop& s) {
         Json in = with(one_line(SaleShop::line(s.augmentin, 1), 5000), "customerId", s.walkin_credit);
         return with(in, "prescriptionId", s.add_prescription(s.trader));
       },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"prescription on a bill without a customer", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.augmentin, 1), 5000), "prescriptionId",
                     s.add_prescription(s.walkin_credit));
       },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"prescription on a walk-in bill of an item that needs none", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "prescriptionId",
                     s.add_prescription(s.walkin_credit));
       },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"prescription already completed", "cashier",
       [](SaleShop& s) {
         Json in = with(one_line(SaleShop::line(s.augmentin, 1), 5000), "customerId", s.walkin_credit);
         return with(in, "prescriptionId", s.add_prescription(s.walkin_credit, "completed"));
       },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"controlled medicine without the patient", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"); }, "invalid",
       "Add the patient (F3) before selling controlled medicines. The register needs their name."},
      {"controlled medicine without a pharmacist", "cashier",
       [](SaleShop& s) { return with(with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"), "customerId", s.trader); },
       "approval_required", "A pharmacist must approve controlled medicines."},
      {"pharmacist's wrong PIN", "cashier",
       [](SaleShop& s) {
         Json in = with(with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"), "customerId", s.trader);
         return with(in, "controlledApproval", approval(s, "pharmacist", "9999"));
       },
       "invalid", "Wrong PIN for the approving staff member."},
      {"approver who may not approve controlled", "cashier",
       [](SaleShop& s) {
         Json in = with(with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"), "customerId", s.trader);
         return with(in, "controlledApproval", approval(s, "cashier", "2222"));
       },
       "invalid", "Bilal can't approve this. Ask a manager or the owner."},
      {"approver unknown", "cashier",
       [](SaleShop& s) {
         Json in = with(with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"), "customerId", s.trader);
         return with(in, "controlledApproval", Json{{"userId", "ghost"}, {"pin", "1111"}});
       },
       "invalid", "Choose who is approving."},
      {"no payments", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments", Json::array()); },
       "invalid", "Choose how the customer is paying."},
      {"unknown method", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments",
                     Json::array({SaleShop::pay("Cash", 500)}));
       },
       "invalid", "Unknown payment method."},
      {"negative payment", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments",
                     Json::array({SaleShop::pay("cash", 600), SaleShop::pay("card", -100)}));
       },
       "invalid", "Payment amounts can't be negative."},
      {"payment past the bound", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments",
                     Json::array({SaleShop::pay("cash", 1'000'000'000'001)}));
       },
       "invalid", "Payment amounts can't be more than Rs 10000000000."},
      {"cash short of the amount", "cashier",
       [](SaleShop& s) {
         Json p = SaleShop::pay("cash", 500);
         p["tendered"] = 499;
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments", Json::array({p}));
       },
       "invalid", "Cash received is less than the amount due."},
      {"cash received on a card payment", "cashier",
       [](SaleShop& s) {
         Json p = SaleShop::pay("card", 500);
         p["tendered"] = 1000;
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments", Json::array({p}));
       },
       "invalid", "Cash received is given only for cash payments."},
      {"cash received on a wallet payment", "cashier",
       [](SaleShop& s) {
         Json p = SaleShop::pay("wallet", 500);
         p["tendered"] = 500;
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments", Json::array({p}));
       },
       "invalid", "Cash received is given only for cash payments."},
      {"cash received on an account payment", "cashier",
       [](SaleShop& s) {
         Json p = SaleShop::pay("account", 500);
         p["tendered"] = 0;
         Json in = with(one_line(SaleShop::line(s.panadol, 2), 500), "customerId", s.walkin_credit);
         return with(in, "payments", Json::array({p}));
       },
       "invalid", "Cash received is given only for cash payments."},
      {"negative cash received", "cashier",
       [](SaleShop& s) {
         Json p = SaleShop::pay("cash", 500);
         p["tendered"] = -5;
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments", Json::array({p}));
       },
       "invalid", "Cash received can't be negative."},
      {"account without a customer", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments",
                     Json::array({SaleShop::pay("account", 500)}));
       },
       "invalid", "Selling on account needs a customer. Press F3 to add one."},
      {"account for a customer without credit", "cashier",
       [](SaleShop& s) {
         Json in = with(one_line(SaleShop::line(s.panadol, 2), 500), "customerId", s.trader);
         return with(in, "payments", Json::array({SaleShop::pay("account", 500)}));
       },
       "invalid", "Karim Traders doesn't have a credit account. Turn it on in their profile first."},
      {"payments one paisa short", "cashier",
       [](SaleShop& s) {
         return with(one_line(SaleShop::line(s.panadol, 2), 500), "payments",
                     Json::array({SaleShop::pay("cash", 200), SaleShop::pay("card", 299)}));
       },
       "invalid", "Payments add up to Rs 4.99 but the bill is Rs 5."},
      {"not enough unexpired stock", "cashier",
       [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 101), 25300); }, "invalid",
       "STOCK:Only 100 Tablet of Panadol 500mg can be sold (expired stock is excluded). Reduce the quantity or "
       "receive stock first."},
      // The first failure wins.
      {"the earlier line's fault first", "cashier",
       [](SaleShop& s) {
         return SaleShop::bill(Json::array({SaleShop::line("nope", 1), SaleShop::line(s.panadol, 0)}), 0);
       },
       "invalid", "One of the items is no longer in the product list."},
      {"line checks before the discount approval", "cashier",
       [](SaleShop& s) {
         Json a = with_field(SaleShop::line(s.panadol, 10), "discountPct", 6);
         return SaleShop::bill(Json::array({a, SaleShop::line(s.panadol, 1, "Box")}), 0);
       },
       "invalid", "Panadol 500mg is not sold by the Box."},
      {"discount approval before the price approval", "cashier",
       [](SaleShop& s) {
         Json a = with_field(with_field(SaleShop::line(s.panadol, 10), "discountPct", 6), "unitPrice", 300);
         return one_line(a, 0);
       },
       "approval_required", "A manager's PIN is needed to give more than 5% discount."},
      {"expected total before the prescription", "cashier",
       [](SaleShop& s) { return with(one_line(SaleShop::line(s.augmentin, 1), 5000), "expectedTotal", 1); },
       "invalid", "Prices changed while billing. The correct total is Rs 50. Review the bill and pay again."},
      {"prescription before the controlled medicine", "cashier",
       [](SaleShop& s) {
         return SaleShop::bill(Json::array({SaleShop::line(s.tramadol, 1), SaleShop::line(s.augmentin, 1)}), 6500);
       },
       "invalid", "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen."},
      {"the patient before the pharmacist", "cashier",
       [](SaleShop& s) {
         return with(with(one_line(SaleShop::line(s.tramadol, 1), 1500), "rxNote", "seen"), "controlledApproval",
                     approval(s, "pharmacist", "9999"));
       },
       "invalid", "Add the patient (F3) before selling controlled medicines. The register needs their name."},
      {"pharmacist before the payments", "cashier",
       [](SaleShop& s) {
         Json in = with(with(one_line(SaleShop::line(s.tramadol, 2), 3000), "rxNote", "seen"), "customerId", s.trader);
         return with(in, "payments", Json::array());
       },
       "approval_required", "A pharmacist must approve controlled medicines."},
      {"allergy approval before the expected total", "cashier",
       [](SaleShop& s) {
         Json in = with(one_line(with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "overrideNote", "ok"), 1000),
                        "customerId", s.walkin_credit);
         return with(in, "expectedTotal", 1);
       },
       "approval_required", "A pharmacist must approve the allergy override."},
      {"the pharmacist's PIN is checked at the allergy step too", "cashier",
       [](SaleShop& s) {
         Json a = with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "overrideNote", "ok");
         Json in = with(SaleShop::bill(Json::array({a, SaleShop::line(s.tramadol, 1)}), 2500), "customerId",
                        s.walkin_credit);
         in["rxNote"] = "seen";
         in["expectedTotal"] = 1;
         return with(in, "controlledApproval", approval(s, "pharmacist", "0000"));
       },
       "invalid", "Wrong PIN for the approving staff member."},
      {"payments before the stock", "cashier",
       [](SaleShop& s) { return one_line(SaleShop::line(s.panadol, 101), 1); }, "invalid",
       "Payments add up to Rs 0.01 but the bill is Rs 253."},
  };
  return cases;
}

TEST(SaleRefusals, EachFailsWithItsMessageAndLeavesNoTrace) {
  ASSERT_FALSE(refusals().empty());
  for (const Refusal& c : refusals()) {
    SCOPED_TRACE(c.name);
    SaleShop shop;
    if (c.prepare) c.prepare(shop);
    {
      auto db = shop.state.lock_db();
      for (const auto& [k, v] : c.settings) set_setting(*db, k, v);
    }
    Json input = c.input(shop);
    shop.sign_in(c.user);
    std::string before = shop.footprint();
    Reply r = shop.sell(input);
    EXPECT_EQ(code_of(r), c.code);
    EXPECT_EQ(message_of(r), c.message);
    EXPECT_EQ(shop.footprint(), before);
  }
}

// Bills that go through, and their figures.
struct Priced {
  const char* name;
  std::string user;
  Build lines;  // the lines (and any bill discount or customer) without payments
  int64_t subtotal, line_discount, bill_discount, rounding, total;
  std::map<std::string, std::string> settings = {};
};

Json lines_of(std::initializer_list<Json> l) {
  Json arr = Json::array();
  for (const Json& x : l) arr.push_back(x);
  return Json{{"lines", arr}};
}

const std::vector<Priced>& priced() {
  static const std::vector<Priced> cases = {
      {"whole rupees", "cashier", [](SaleShop& s) { return lines_of({SaleShop::line(s.panadol, 2)}); }, 500, 0, 0, 0,
       500},
      {"rounded up to the rupee", "cashier", [](SaleShop& s) { return lines_of({SaleShop::line(s.panadol, 1)}); },
       250, 0, 0, 50, 300},
      {"no rounding with 0", "cashier", [](SaleShop& s) { return lines_of({SaleShop::line(s.panadol, 1)}); }, 250, 0,
       0, 0, 250, {{"pos.round_total", "0"}}},
      {"no rounding with true", "cashier", [](SaleShop& s) { return lines_of({SaleShop::line(s.panadol, 1)}); }, 250,
       0, 0, 0, 250, {{"pos.round_total", "true"}}},
      {"no rounding with a blank before 1", "cashier",
       [](SaleShop& s) { return lines_of({SaleShop::line(s.panadol, 1)}); }, 250, 0, 0, 0, 250,
       {{"pos.round_total", " 1"}}},
      {"half a rupee rounds up", "owner",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "unitPrice", 12350)}); },
       12350, 0, 0, 50, 12400},
      {"just under half rounds down", "owner",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "unitPrice", 12349)}); },
       12349, 0, 0, -49, 12300},
      {"the same price is no change", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 2), "unitPrice", 250)}); }, 500, 0, 0,
       0, 500},
      {"line discount rounds halves away from zero", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 1), "discountPct", 1)}); }, 250, 3, 0,
       -47, 200},
      {"the limit itself needs no manager", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 1, "Strip"), "discountPct", 5)}); },
       2400, 120, 0, 20, 2300},
      {"within the tolerance of the limit", "cashier",
       [](SaleShop& s) {
         return lines_of({with_field(SaleShop::line(s.panadol, 1, "Strip"), "discountPct", 5.0000000005)});
       },
       2400, 120, 0, 20, 2300},
      {"an unreadable limit counts as 5", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 1, "Strip"), "discountPct", 5)}); },
       2400, 120, 0, 20, 2300, {{"pos.cashier_discount_limit", "five"}}},
      {"a limit of minus infinity counts as 5", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 1, "Strip"), "discountPct", 5)}); },
       2400, 120, 0, 20, 2300, {{"pos.cashier_discount_limit", "-inf"}}},
      {"a percent above 100 counts as 100", "owner",
       [](SaleShop& s) {
         return lines_of({with_field(SaleShop::line(s.amoxil, 1, "Capsule"), "discountPct", 150)});
       },
       1000, 1000, 0, 0, 0},
      {"a negative percent counts as 0", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.panadol, 2), "discountPct", -20)}); }, 500, 0,
       0, 0, 500},
      {"weighed by the kilogram", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.rice, 0, "kg"), "weightG", 1250)}); }, 50000,
       0, 0, 0, 50000},
      {"weighed, a million grams", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.rice, 0, "kg"), "weightG", 1'000'000)}); },
       40'000'000, 0, 0, 0, 40'000'000},
      {"weighed by the gram unit", "cashier",
       [](SaleShop& s) { return lines_of({with_field(SaleShop::line(s.rice, 0, "g"), "weightG", 333)}); }, 13320, 0,
       0, -20, 13300},
      {"a weighed product sold by count", "cashier",
       [](SaleShop& s) { return lines_of({SaleShop::line(s.rice, 2, "kg")}); }, 80000, 0, 0, 0, 80000},
      {"wholesale price for a wholesale customer", "cashier",
       [](SaleShop& s) {
         Json in = lines_of({SaleShop::line(s.panadol, 1, "Strip")});
         in["customerId"] = s.trader;
         return in;
       },
       2000, 0, 0, 0, 2000},
      {"retail price where no wholesale price is set", "cashier",
       [](SaleShop& s) {
         Json in = lines_of({SaleShop::line(s.panadol, 2)});
         in["customerId"] = s.trader;
         return in;
       },
       500, 0, 0, 0, 500},
      {"bill percent above 100 takes the whole net", "owner",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 4)}), "billDiscount", Json{{"kind", "pct"}, {"value", 150}});
       },
       1000, 0, 1000, 0, 0},
      {"bill amount above the net is cut to it", "owner",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 4)}), "billDiscount", Json{{"kind", "amt"}, {"value", 5000}});
       },
       1000, 0, 1000, 0, 0},
      {"PCT in capitals is an amount", "owner",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 4)}), "billDiscount", Json{{"kind", "PCT"}, {"value", 10}});
       },
       1000, 0, 10, 10, 1000},
      {"bill percent", "owner",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 10)}), "billDiscount", Json{{"kind", "pct"}, {"value", 12.5}});
       },
       2500, 0, 313, 13, 2200},
      {"bill discount of 0 or below is none", "cashier",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 4)}), "billDiscount", Json{{"kind", "amt"}, {"value", -50}});
       },
       1000, 0, 0, 0, 1000},
      {"bill discount within the cashier limit", "cashier",
       [](SaleShop& s) {
         return with(lines_of({SaleShop::line(s.panadol, 20)}), "billDiscount", Json{{"kind", "amt"}, {"value", 250}});
       },
       5000, 0, 250, 50, 4800},
  };
  return cases;
}

TEST(SalePricing, EachBillHasItsFiguresAndReadsBackTheSame) {
  ASSERT_FALSE(priced().empty());
  for (const Priced& c : priced()) {
    SCOPED_TRACE(c.name);
    SaleShop shop;
    {
      auto db = shop.state.lock_db();
      for (const auto& [k, v] : c.settings) set_setting(*db, k, v);
    }
    Json input = c.lines(shop);
    input["payments"] = Json::array({SaleShop::pay("cash", c.total)});
    input["expectedTotal"] = c.total;
    shop.sign_in(c.user);
    Reply r = shop.sell(input);
    ASSERT_EQ(code_of(r), "ok") << message_of(r);
    const Json& d = r.value;
    EXPECT_EQ(d["subtotal"], c.subtotal);
    EXPECT_EQ(d["lineDiscount"], c.line_discount);
    EXPECT_EQ(d["billDiscount"], c.bill_discount);
    EXPECT_EQ(d["rounding"], c.rounding);
    EXPECT_EQ(d["total"], c.total);
    EXPECT_EQ(shop.ok("get_sale", {{"id", d["invoiceNo"]}}), d);
    EXPECT_EQ(shop.ok("last_sale"), d);
    // The stock went out batch by batch, as the product page shows it.
    ASSERT_FALSE(d["lines"].empty());
    for (const Json& l : d["lines"]) {
      int64_t taken = 0;
      Json page = shop.ok("get_product", {{"id", l["productId"]}});
      for (const Json& b : l["batches"]) {
        taken += b["qtyBase"].get<int64_t>();
        std::string id = b["batchId"];
        EXPECT_EQ(shop.on_hand(id), shop.ledger_sum(id));
        bool shown = false;
        for (const Json& pb : page["allBatches"])
          if (pb["id"] == id) {
            shown = true;
            EXPECT_EQ(pb["qty"].get<int64_t>(), shop.on_hand(id));
          }
        EXPECT_TRUE(shown);
      }
      EXPECT_EQ(taken, l["unitFactor"].get<int64_t>() * l["qty"].get<int64_t>());
    }
  }
}

}  // namespace
}  // namespace tillane::testing

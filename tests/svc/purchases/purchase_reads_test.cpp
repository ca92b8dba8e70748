#include <gtest/gtest.h>

#include <algorithm>

#include "db/clock.h"
#include "svc/purchases/purchase_fixture.h"

namespace tillane::testing {
namespace {

class PurchaseReads : public ::testing::Test, public PurchaseShop {
 protected:
  std::string hilton = supplier("Hilton Pharma");
  std::string getz = supplier("Getz Pharma");

  // An order saved `minutes` after the pinned time; the id.
  std::string order_at(int minutes, const std::string& sup, const std::string& status) {
    set_clock_for_tests(catalogue_now() + std::chrono::minutes(minutes));
    std::string id = order(sup, Json::array({order_line(panadol, "Strip", 1, 2000)}), status);
    set_clock_for_tests(catalogue_now());
    return id;
  }
  std::vector<std::string> ids(const Json& args) {
    std::vector<std::string> out;
    for (const auto& p : ok("list_purchases", args)) out.push_back(p["id"]);
    return out;
  }
  void exec(const std::string& sql, const std::string& param) {
    auto db = state.lock_db();
    db->run(sql, param);
  }
};

TEST_F(PurchaseReads, StatusFiltersAndOrder) {
  std::string d1 = order_at(1, hilton, "draft");
  std::string o1 = order_at(2, hilton, "ordered");
  std::string d2 = order_at(3, getz, "draft");
  std::string o2 = order_at(4, getz, "ordered");
  std::string c1 = order_at(5, getz, "draft");
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", c1}})), "ok");
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(6));
  std::string r1 = purchase_row(hilton, "received", "2025-03-01", "2025-03-10T07:06:00.000Z", 900);
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(7));
  std::string r2 = purchase_row(getz, "received", std::nullopt, "2025-03-10T07:07:00.000Z", 100);
  set_clock_for_tests(catalogue_now());

  const std::vector<std::string> every = {o2, o1, d2, d1, r2, r1};
  struct Case {
    const char* rule;
    Json args;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"orders: sent first, then drafts, newest first", {{"status", "orders"}}, {o2, o1, d2, d1}},
      {"received bills only", {{"status", "received"}}, {r2, r1}},
      {"all", {{"status", "all"}}, every},
      {"cancelled is never listed", {{"status", "cancelled"}}, every},
      {"any other status", {{"status", "Orders"}}, every},
      {"no status", Json::object(), every},
      {"null status and query", {{"status", nullptr}, {"q", nullptr}}, every},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.args), c.want) << c.rule;
  // Get still reads the cancelled one.
  EXPECT_EQ(ok("get_purchase", {{"id", c1}})["purchase"]["status"], "cancelled");
  Reply r = call("get_purchase", {{"id", "nothing"}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: Query returned no rows");
}

TEST_F(PurchaseReads, SearchMatchesNumberSupplierAndInvoiceNumber) {
  std::string po = order_at(1, hilton, "draft");
  std::string number = purchase(po)["purchase"]["number"];
  std::string bill = purchase_row(getz, "received", "2025-03-01", "2025-03-01T10:00:00.000Z", 900);
  exec("UPDATE purchases SET supplier_invoice_no = 'INV-77' WHERE id = ?1", bill);
  std::string lower_number;
  for (char ch : number) lower_number.push_back(char(std::tolower(static_cast<unsigned char>(ch))));
  struct Case {
    const char* rule;
    std::string q;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"only spaces is no search", " \t ", {po, bill}},
      {"number in lower case", lower_number.substr(0, 5), {po}},
      {"part of the supplier's name", "ILTON", {po}},
      {"the invoice number, trimmed", "  inv-7 ", {bill}},
      {"an underscore matches any one character", "INV_77", {bill}},
      {"a percent sign matches anything", "h%pharma", {po}},
      {"nothing matches", "zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids({{"q", c.q}}), c.want) << c.rule;
}

// The list gives the rows, order and figures of the one statement it is
// defined by, also for purchases saved at the same moment, ones whose
// supplier row is missing and searches by supplier name, while orders are
// saved and cancelled between reads.
TEST_F(PurchaseReads, ListMatchesTheOneStatement) {
  std::string gone = supplier("Gone Traders");
  for (int i = 0; i < 6; ++i) order_at(i % 3, i % 2 ? hilton : getz, i % 3 ? "draft" : "ordered");
  order_at(1, gone, "ordered");
  purchase_row(getz, "received", "2025-03-02", "2025-03-02T10:00:00.000Z", 5000);
  purchase_row(hilton, "received", std::nullopt, "2025-03-02T10:00:00.000Z", 7000);
  {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF");
    db->run("DELETE FROM suppliers WHERE id = ?1", gone);
    db->exec("PRAGMA foreign_keys = ON");
  }
  auto reference = [&](const std::string& status, const std::string& q) {
    std::string cond = status == "orders"     ? "p.status IN ('draft', 'ordered')"
                       : status == "received" ? "p.status = 'received'"
                                              : "p.status <> 'cancelled'";
    auto db = state.lock_db();
    auto st = db->prepare(R"sql(SELECT p.id, p.supplier_id, s.name,
  CASE WHEN p.status = 'received' THEN p.total
    ELSE (SELECT COALESCE(SUM(qty_ordered * unit_cost), 0) FROM purchase_lines l WHERE l.purchase_id = p.id) END,
  (SELECT COUNT(*) FROM purchase_lines l WHERE l.purchase_id = p.id)
FROM purchases p JOIN suppliers s ON s.id = p.supplier_id
WHERE )sql" + cond + R"sql( AND (?1 = '' OR p.number LIKE ?2 OR s.name LIKE ?2 OR p.supplier_invoice_no LIKE ?2)
ORDER BY CASE p.status WHEN 'ordered' THEN 0 WHEN 'draft' THEN 1 ELSE 2 END, p.created_at DESC LIMIT 500)sql");
    st.bind_all(q, "%" + q + "%");
    Json out = Json::array();
    while (st.step()) out.push_back(Json::array({st.text(0), st.text(1), st.text(2), st.i64(3), st.i64(4)}));
    return out;
  };
  auto got = [&](const std::string& status, const std::string& q) {
    Json out = Json::array();
    Json list = ok("list_purchases", {{"status", status}, {"q", q}});
    for (const auto& p : list)
      out.push_back(Json::array({p["id"], p["supplierId"], p["supplierName"], p["total"], p["lineCount"]}));
    return out;
  };
  auto check = [&](const char* when) {
    for (const char* status : {"all", "orders", "received"})
      for (const char* q : {"", "hilton", "GETZ", "po-", "zz"})
        EXPECT_EQ(got(status, q), reference(status, q)) << when << " " << status << " '" << q << "'";
  };
  check("as saved");
  std::string extra = order_at(1, hilton, "ordered");
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", ids({{"status", "orders"}, {"q", ""}}).back()}})), "ok");
  check("after edits");
  EXPECT_EQ(got("all", "").size(), 8u);
  (void)extra;
}

TEST_F(PurchaseReads, AtMostFiveHundredRows) {
  std::vector<std::string> made;  // oldest first
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    for (int i = 0; i < 501; ++i) {
      made.push_back(new_id());
      db->run("INSERT INTO purchases (id, number, supplier_id, status, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, 'draft', ?4, ?4)",
              made.back(), "PO-BULK-" + std::to_string(i), hilton,
              format_utc_rfc3339(catalogue_now() + std::chrono::seconds(i)));
      for (int k = 0; k < i % 4; ++k)
        db->run("INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, "
                "unit_cost, total, sort) VALUES (?1, ?2, ?3, 'Tablet', 1, ?4, ?5, 0, ?6)",
                new_id(), made.back(), panadol, int64_t{k + 1}, int64_t{100 + i}, int64_t{k});
    }
    tx.commit();
  }
  Json list = ok("list_purchases");
  ASSERT_EQ(list.size(), 500u);
  // The newest 500, newest first, each with its own lines' count and amount.
  for (size_t j = 0; j < list.size(); ++j) {
    int i = 500 - static_cast<int>(j);
    ASSERT_EQ(list[j]["id"], made[i]) << j;
    int64_t lines = i % 4, amount = 0;
    for (int k = 0; k < lines; ++k) amount += (k + 1) * (100 + i);
    EXPECT_EQ(list[j]["lineCount"], lines) << j;
    EXPECT_EQ(list[j]["total"], amount) << j;
  }
  Json one = ok("get_purchase", {{"id", made[499]}})["purchase"];
  EXPECT_EQ(one, list[1]);
}

// The supplier drawer asks by id: a name search would also bring the purchases
// of every supplier whose name contains this one's, and their newest 500 can
// leave out all of this supplier's own.
TEST_F(PurchaseReads, OneSuppliersPurchasesById) {
  std::string hilton_short = supplier("Hilton");
  std::string own = order_at(0, hilton_short, "draft");
  std::string bill = purchase_row(hilton_short, "received", "2025-03-01", "2025-03-01T10:00:00.000Z", 900);
  std::string cancelled = order_at(0, hilton_short, "draft");
  ASSERT_EQ(code_of(call("cancel_purchase", {{"id", cancelled}})), "ok");
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    for (int i = 0; i < 500; ++i)
      db->run("INSERT INTO purchases (id, number, supplier_id, status, created_at, updated_at) "
              "VALUES (?1, ?2, ?3, 'draft', ?4, ?4)",
              new_id(), "PO-BULK-" + std::to_string(i), hilton,
              format_utc_rfc3339(catalogue_now() + std::chrono::minutes(5) + std::chrono::seconds(i)));
    tx.commit();
  }
  std::vector<std::string> by_name = ids({{"status", "all"}, {"q", "Hilton"}});
  ASSERT_EQ(by_name.size(), 500u);
  EXPECT_EQ(std::count(by_name.begin(), by_name.end(), own), 0);
  struct Case {
    const char* rule;
    Json args;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"all of them but the cancelled one", {{"status", "all"}, {"supplierId", hilton_short}}, {own, bill}},
      {"with the other filters", {{"status", "orders"}, {"q", "PO-"}, {"supplierId", hilton_short}}, {own}},
      {"a supplier without purchases", {{"supplierId", getz}}, {}},
      {"null is no filter", {{"q", "inv"}, {"supplierId", nullptr}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.args), c.want) << c.rule;
  EXPECT_EQ(ids({{"supplierId", nullptr}}).size(), 500u);
}

TEST_F(PurchaseReads, AmountsNamesAndTodaysPrices) {
  std::string plain = add({{"name", "Dettol"},
                           {"manufacturer", "Reckitt"},
                           {"trackExpiry", false},
                           {"units", Json::array({{{"name", "Bottle"}, {"factor", 1}, {"price", 35000}}})}});
  std::string blank = add({{"name", "Brufen"},
                           {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 500}}})},
                           {"pharma", {{"strength", ""}}}});
  std::string id = order(hilton, Json::array({order_line(panadol, "Strip", 3, 2000), order_line(plain, "Bottle", 2, 30000),
                                              order_line(blank, "Tablet", 10, 300)}));
  exec("UPDATE product_units SET price = 2600 WHERE product_id = ?1 AND name = 'Strip'", panadol);
  exec("UPDATE product_units SET name = 'Big Bottle' WHERE product_id = ?1", plain);
  exec("UPDATE products SET track_expiry = 2 WHERE id = ?1", blank);

  Json d = purchase(id);
  EXPECT_EQ(d["purchase"]["total"], 3 * 2000 + 2 * 30000 + 10 * 300);
  EXPECT_EQ(d["purchase"]["lineCount"], 3);
  ASSERT_EQ(d["lines"].size(), 3u);
  struct Want {
    const char* name;
    Json manufacturer;
    bool track;
    int64_t current;
  };
  const std::vector<Want> want = {
      {"Panadol 500mg", nullptr, true, 2600},
      {"Dettol", "Reckitt", false, 0},  // no unit of that name any more
      {"Brufen", nullptr, false, 500},  // an empty strength adds nothing; a tracking value of 2 is not 1
  };
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(d["lines"][i]["productName"], want[i].name) << i;
    EXPECT_EQ(d["lines"][i]["manufacturer"], want[i].manufacturer) << i;
    EXPECT_EQ(d["lines"][i]["trackExpiry"], want[i].track) << i;
    EXPECT_EQ(d["lines"][i]["currentPrice"], want[i].current) << i;
  }

  // A received bill shows its stored total after the discount, not its lines.
  exec("UPDATE purchases SET status = 'received', subtotal = 69000, discount = 6900, total = 62100, "
       "received_at = '2025-03-10T07:00:00.000Z' WHERE id = ?1",
       id);
  d = purchase(id);
  EXPECT_EQ(d["purchase"]["total"], 62100);
  EXPECT_EQ(d["subtotal"], 69000);
  EXPECT_EQ(d["discount"], 6900);
  EXPECT_EQ(ids({{"status", "received"}}), std::vector<std::string>{id});
}

}  // namespace
}  // namespace tillane::testing

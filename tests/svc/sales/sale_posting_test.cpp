// What a completed bill writes: its rows, the stock taken batch by batch, the
// invoice number, payments and the account entry, the audit entries, and the
// read-back through get_sale, last_sale and the catalogue.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "svc/setup/permissions.h"
#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

Json with(Json in, const std::string& key, Json value) {
  in[key] = std::move(value);
  return in;
}

class SalePosting : public ::testing::Test, public SaleShop {
 protected:
  Json sold(const Json& input) {
    Reply r = sell(input);
    EXPECT_EQ(code_of(r), "ok") << message_of(r);
    return r.value;
  }
  // Stock on hand of a batch as get_product shows it.
  int64_t shown_stock(const std::string& product, const std::string& batch) {
    Json page = ok("get_product", {{"id", product}});
    for (const Json& b : page["allBatches"])
      if (b["id"] == batch) return b["qty"].get<int64_t>();
    ADD_FAILURE() << "batch not shown";
    return -1;
  }
  int64_t sellable(const std::string& name) {
    Json rows = ok("search_products", {{"q", name}});
    EXPECT_FALSE(rows.empty());
    return rows.empty() ? -1 : rows[0]["sellable"].get<int64_t>();
  }
  std::vector<std::string> audit_summaries() {
    std::vector<std::string> out;
    auto db = state.lock_db();
    auto st = db->prepare("SELECT action || ' | ' || summary FROM audit_log WHERE entity = 'sale' ORDER BY rowid");
    while (st.step()) out.push_back(st.text(0));
    return out;
  }
};

TEST_F(SalePosting, LineTakenFromTwoBatchesFirstExpiryFirst) {
  Json d = sold(bill(Json::array({line(panadol, 50)}), 12500));
  ASSERT_EQ(d["lines"].size(), 1u);
  const Json& l = d["lines"][0];
  ASSERT_EQ(l["batches"].size(), 2u);
  EXPECT_EQ(l["batches"][0]["batchNo"], "A");
  EXPECT_EQ(l["batches"][0]["qtyBase"], 40);
  EXPECT_EQ(l["batches"][1]["batchNo"], "B");
  EXPECT_EQ(l["batches"][1]["qtyBase"], 10);
  EXPECT_DOUBLE_EQ(d["costTotal"].get<double>(), 40 * 1.5 + 10 * 2.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE kind = 'sale' AND ref_type = 'sale' AND ref_id = '" +
                  d["id"].get<std::string>() + "' AND qty < 0"),
            2);
  EXPECT_EQ(shown_stock(panadol, panadol_a), 0);
  EXPECT_EQ(shown_stock(panadol, panadol_b), 50);
  EXPECT_EQ(sellable("Panadol"), 50);
  EXPECT_EQ(on_hand(panadol_b), ledger_sum(panadol_b));

  // The next bill sees the first one's stock.
  Json d2 = sold(bill(Json::array({line(panadol, 1, "Strip")}), 2400));
  EXPECT_EQ(d2["lines"][0]["batches"][0]["batchNo"], "B");
  EXPECT_EQ(sellable("Panadol"), 40);
  EXPECT_EQ(ok("get_sale", {{"id", d["id"]}}), d);
  EXPECT_EQ(ok("last_sale"), d2);
}

TEST_F(SalePosting, ChosenBatchGoesFirst) {
  Json chosen = line(panadol, 45);
  chosen["batchId"] = panadol_b;
  Json d = sold(bill(Json::array({chosen}), 11300));
  const Json& b = d["lines"][0]["batches"];
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["batchNo"], "B");
  EXPECT_EQ(shown_stock(panadol, panadol_a), 40);
  EXPECT_EQ(shown_stock(panadol, panadol_b), 15);
}

TEST_F(SalePosting, ExpiredStockIsNotSold) {
  std::string old = stock(panadol, "OLD", 500, 1.0, "2025-03-09");
  std::string today = stock(panadol, "TODAY", 5, 1.0, "2025-03-10");
  Json chosen = line(panadol, 5);
  chosen["batchId"] = old;
  Json d = sold(bill(Json::array({chosen}), 1300));
  EXPECT_EQ(d["lines"][0]["batches"][0]["batchId"], today);
  EXPECT_EQ(on_hand(old), 500);
  Reply r = sell(bill(Json::array({line(panadol, 101)}), 25300));
  EXPECT_EQ(message_of(r),
            "STOCK:Only 100 Tablet of Panadol 500mg can be sold (expired stock is excluded). Reduce the quantity or "
            "receive stock first.");
}

TEST_F(SalePosting, FailureOnALaterLineUndoesTheEarlierOnes) {
  std::string before = footprint();
  Reply r = sell(with(bill(Json::array({line(panadol, 10), line(augmentin, 101)}), 505000 + 2500), "rxNote", "seen"));
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_NE(message_of(r).find("STOCK:Only 100 Tablet of Augmentin 625mg"), std::string::npos);
  EXPECT_EQ(footprint(), before);
  EXPECT_EQ(sellable("Panadol"), 100);
  EXPECT_EQ(ok("last_sale"), nullptr);
}

TEST_F(SalePosting, InvoiceNumbersFollowTheSequenceAndPrefix) {
  EXPECT_EQ(sold(bill(Json::array({line(panadol, 2)}), 500))["invoiceNo"], "G1-00001");
  // A refused sale takes no number.
  EXPECT_EQ(code_of(sell(bill(Json::array({line(panadol, 2)}), 1))), "invalid");
  EXPECT_EQ(sold(bill(Json::array({line(panadol, 2)}), 500))["invoiceNo"], "G1-00002");
  {
    auto db = state.lock_db();
    set_setting(*db, "seq.invoice", "123455");
    set_setting(*db, "invoice.prefix", "K2-");
  }
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  EXPECT_EQ(d["invoiceNo"], "K2-123456");
  EXPECT_EQ(ok("get_sale", {{"id", "  k2-123456 "}}), d);
  EXPECT_EQ(ok("get_sale", {{"id", "G1-00002"}})["invoiceNo"], "G1-00002");
  EXPECT_EQ(ok("get_sale", {{"id", "g1-00001"}})["invoiceNo"], "G1-00001");
}

TEST_F(SalePosting, SplitPaymentOnAccountWritesTheLedgerAndBalance) {
  Json in = with(bill(Json::array({line(panadol, 48)}), 0), "customerId", walkin_credit);
  Json cash = pay("cash", 5000);
  cash["tendered"] = 6000;
  Json card = pay("card", 0);
  card["reference"] = "  ";
  in["payments"] = Json::array({cash, pay("account", 7000), card, pay("account", 0)});
  Json d = sold(in);
  EXPECT_EQ(d["total"], 12000);
  EXPECT_EQ(d["customerName"], "Ayesha");
  EXPECT_EQ(d["customerPhone"], "0300-1234567");
  EXPECT_EQ(d["customerBalance"], 7000);
  EXPECT_EQ(d["change"], 1000);
  ASSERT_EQ(d["payments"].size(), 4u);
  EXPECT_EQ(d["payments"][0], (Json{{"method", "cash"}, {"amount", 5000}, {"tendered", 6000}, {"reference", nullptr}}));
  EXPECT_EQ(d["payments"][2]["reference"], nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_ledger WHERE kind = 'sale' AND amount = 7000 AND ref_type = 'sale' "
                  "AND note = 'G1-00001'"),
            1);
  EXPECT_EQ(rows("customer_ledger"), 1);
  // The balance shown is today's: a later payment lowers it on the old bill.
  {
    auto db = state.lock_db();
    db->run("INSERT INTO customer_ledger (id, customer_id, kind, amount, created_at) VALUES ('p1', ?1, 'payment', "
            "-7000, 'x')",
            walkin_credit);
  }
  EXPECT_EQ(ok("get_sale", {{"id", d["id"]}})["customerBalance"], 0);
}

TEST_F(SalePosting, WalkInBillHasNoCustomerFieldsAndCardHasNoChange) {
  Json in = bill(Json::array({line(panadol, 2)}), 0);
  in["payments"] = Json::array({pay("card", 500)});
  Json d = sold(in);
  for (const char* k : {"customerId", "customerName", "customerPhone", "customerBalance"}) EXPECT_EQ(d[k], nullptr) << k;
  EXPECT_EQ(d["change"], 0);
  EXPECT_EQ(d["userName"], "Sana");
  EXPECT_EQ(d["status"], "completed");
}

TEST_F(SalePosting, CostIsShownOnlyWithViewProfit) {
  sign_in("cashier");
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  EXPECT_EQ(d["costTotal"], nullptr);
  EXPECT_EQ(ok("get_sale", {{"id", d["id"]}})["costTotal"], nullptr);
  sign_in_owner();
  EXPECT_DOUBLE_EQ(ok("get_sale", {{"id", d["id"]}})["costTotal"].get<double>(), 3.0);
}

TEST_F(SalePosting, AuditEntriesOnlyForWhatNeedsThem) {
  sign_in("cashier");
  sold(bill(Json::array({line(panadol, 2)}), 500));
  EXPECT_TRUE(audit_summaries().empty());

  // Manager-approved discount and price change.
  Json l = line(panadol, 1, "Strip");
  l["discountPct"] = 6;
  Json p = line(panadol, 2);
  p["unitPrice"] = 300;
  Json in = bill(Json::array({l, p}), 2900);
  in["approval"] = Json{{"userId", id("manager")}, {"pin", "4444"}};
  Json d = sold(in);
  EXPECT_EQ(d["approvedBy"], nullptr);

  // A pharmacist approves controlled medicine and an allergy override.
  Json t = line(tramadol, 2);
  Json a = line(amoxil, 1, "Capsule");
  a["overrideNote"] = " tolerated before ";
  Json in2 = with(bill(Json::array({t, a}), 4000), "customerId", walkin_credit);
  in2["rxNote"] = "paper seen";
  in2["controlledApproval"] = Json{{"userId", id("pharmacist")}, {"pin", "3333"}};
  Json d2 = sold(in2);
  EXPECT_EQ(d2["approvedBy"], "Hina");
  EXPECT_EQ(d2["rxNote"], "paper seen");

  // The owner's own over-limit discount still leaves its entry.
  sign_in_owner();
  Json o = line(panadol, 10);
  o["discountPct"] = 10;
  sold(bill(Json::array({o}), 2300));

  std::vector<std::string> want = {
      "discount | G1-00002: discount Rs 1.44 \u00b7 price changed Panadol 500mg Tablet: Rs 2 \u2192 Rs 3 \u00b7 "
      "approved by Usman, Usman",
      "controlled_sale | Controlled sale approved by Hina \u00b7 Tramadol \u00d7 2 Tablet (Schedule H) \u00b7 G1-00003",
      "allergy_override | Allergy warning overridden by Hina \u00b7 Amoxil: tolerated before \u00b7 G1-00003",
      "discount | G1-00004: discount Rs 2.5",
  };
  EXPECT_EQ(audit_summaries(), want);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'sale' AND user_id = '" + id("cashier") + "'"), 3);
}

TEST_F(SalePosting, PharmacistSellingControlledIsTheirOwnApprover) {
  sign_in("pharmacist");
  Json in = with(bill(Json::array({line(tramadol, 1)}), 1500), "customerId", trader);
  in["rxNote"] = "seen";
  Json d = sold(in);
  EXPECT_EQ(d["approvedBy"], "Hina");
  EXPECT_EQ(audit_summaries(),
            std::vector<std::string>{"controlled_sale | Controlled sale approved by Hina \u00b7 Tramadol \u00d7 1 "
                                     "Tablet (Schedule H) \u00b7 G1-00001"});
}

TEST_F(SalePosting, PrescriptionRefillsCountTheCompletedSales) {
  std::string rx = add_prescription(walkin_credit, "active", 2);
  auto refills = [&] {
    auto db = state.lock_db();
    auto st = db->prepare("SELECT refills_used || ' ' || status FROM prescriptions WHERE id = ?1");
    st.bind_all(rx);
    st.step();
    return st.text(0);
  };
  Json in = with(bill(Json::array({line(augmentin, 1)}), 5000), "customerId", walkin_credit);
  in["prescriptionId"] = rx;
  Json d = sold(in);
  EXPECT_EQ(d["prescriptionId"], rx);
  EXPECT_EQ(d["prescriptionNumber"], "RX-C1-0001");
  EXPECT_EQ(refills(), "0 active");
  sold(in);
  EXPECT_EQ(refills(), "1 active");
  sold(in);
  EXPECT_EQ(refills(), "2 completed");
  // Completed: no further sale against it.
  EXPECT_EQ(message_of(sell(in)), "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen.");

  std::string once = add_prescription(walkin_credit, "active", 0);
  in["prescriptionId"] = once;
  sold(in);
  auto db = state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT status FROM prescriptions WHERE id = ?1", once), "completed");
}

TEST_F(SalePosting, WalkInSaleCannotUseUpAPatientsPrescription) {
  std::string rx = add_prescription(trader, "active", 1);
  Json in = bill(Json::array({line(augmentin, 1)}), 5000);
  in["prescriptionId"] = rx;
  std::string before = footprint();
  EXPECT_EQ(message_of(sell(in)), "RX_REQUIRED:Attach a prescription or confirm the paper prescription was seen.");
  EXPECT_EQ(footprint(), before);
  {
    auto db = state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT refills_used || ' ' || status FROM prescriptions WHERE id = ?1", rx), "0 active");
  }
  // The patient's own bill dispenses it.
  in["customerId"] = trader;
  EXPECT_EQ(sold(in)["prescriptionId"], rx);
}

TEST_F(SalePosting, SerialsMatchWholeAndFreeOnlyOnceTheirUnitIsBack) {
  auto phone_line = [&](std::vector<std::string> serials) {
    Json l = line(phone, static_cast<int64_t>(serials.size()), "Piece");
    l["serials"] = serials;
    return bill(Json::array({l}), 2000000 * static_cast<int64_t>(serials.size()));
  };
  Json d = sold(phone_line({" IM1 ", "IM2"}));
  const Json& l = d["lines"][0];
  EXPECT_EQ(l["serials"], "IM1,IM2");
  EXPECT_EQ(l["warrantyUntil"], "2026-03-10");
  EXPECT_EQ(l["attributes"], (Json{{"colour", "Black"}}));

  EXPECT_EQ(message_of(sell(phone_line({"IM2"}))), "Serial IM2 was already sold on bill G1-00001.");
  // The same serial in another letter case is the same unit; a pattern
  // character or a part of a serial is another serial.
  EXPECT_EQ(message_of(sell(phone_line({"im2"}))), "Serial im2 was already sold on bill G1-00001.");
  for (const char* other : {"IM_", "IM%", "M2"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(code_of(sell(phone_line({other}))), "ok");
  }
  // One unit of the two comes back: which one is not recorded, so both stay sold.
  std::string line_id = l["id"];
  auto db_return = [&](const std::string& rid, int64_t qty) {
    auto db = state.lock_db();
    db->run("INSERT INTO sale_returns (id, return_no, sale_id, user_id, refund_method, total, created_at) "
            "VALUES (?1, ?1, ?2, 'u', 'cash', ?3, 'x')",
            rid, d["id"].get<std::string>(), qty * 2000000);
    db->run("INSERT INTO sale_return_lines (id, return_id, sale_line_id, product_id, batch_id, qty_base, amount) "
            "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6)",
            rid, line_id, phone, phone_batch, qty, qty * 2000000);
  };
  db_return("R1", 1);
  EXPECT_EQ(message_of(sell(phone_line({"IM1"}))), "Serial IM1 was already sold on bill G1-00001.");
  Json back = ok("get_sale", {{"id", d["id"]}});
  EXPECT_EQ(back["returnsTotal"], 2000000);
  EXPECT_EQ(back["lines"][0]["returnedBase"], 1);
  EXPECT_EQ(back["lines"][0]["batches"][0]["returnedBase"], 1);
  db_return("R2", 1);
  EXPECT_EQ(code_of(sell(phone_line({"IM1"}))), "ok");
  EXPECT_EQ(ok("get_sale", {{"id", d["id"]}})["returnsTotal"], 4000000);
}

TEST_F(SalePosting, ProductWithWarrantyButNoSerialsHasNoWarrantyDate) {
  std::string charger = add({{"name", "Charger"},
                             {"trackExpiry", false},
                             {"warrantyMonths", 12},
                             {"attributes", {{"watts", "20"}}},
                             {"units", Json::array({{{"name", "Piece"}, {"factor", 1}, {"price", 150000}}})}});
  stock(charger, "C1", 5, 1000.0);
  {
    auto db = state.lock_db();
    db->run("UPDATE products SET attributes = '{broken' WHERE id = ?1", charger);
  }
  Json d = sold(bill(Json::array({line(charger, 1, "Piece")}), 150000));
  EXPECT_EQ(d["lines"][0]["warrantyUntil"], nullptr);
  EXPECT_EQ(d["lines"][0]["serials"], nullptr);
  EXPECT_EQ(d["lines"][0]["attributes"], nullptr);
}

TEST_F(SalePosting, WeighedLineIsStoredInGrams) {
  Json l = line(rice, 0, "kg");
  l["weightG"] = 1250;
  Json d = sold(bill(Json::array({l}), 50000));
  const Json& dl = d["lines"][0];
  EXPECT_EQ(dl["qty"], 1250);
  EXPECT_EQ(dl["pricePer"], 1000);
  EXPECT_EQ(dl["unitPrice"], 40000);
  EXPECT_EQ(dl["unitName"], "g");
  EXPECT_EQ(dl["unitFactor"], 1);
  EXPECT_EQ(dl["batches"][0]["qtyBase"], 1250);
  EXPECT_EQ(sellable("Basmati"), 2000000 - 1250);
}

TEST_F(SalePosting, TheShiftOfTheSessionIsStored) {
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  Session s = sign_in("cashier");
  s.shift_id = "shift-1";
  set_session(state, s);
  Json d2 = sold(bill(Json::array({line(panadol, 2)}), 500));
  auto db = state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT shift_id FROM sales WHERE id = ?1", d["id"].get<std::string>()), std::nullopt);
  EXPECT_EQ(db->opt_text("SELECT shift_id FROM sales WHERE id = ?1", d2["id"].get<std::string>()), "shift-1");
}

// A bill whose answer could not be written is not stored either.
TEST_F(SalePosting, BillThatCannotBeAnsweredIsNotStored) {
  {
    auto db = state.lock_db();
    db->run("UPDATE products SET name = CAST(X'50616e61646f6cff' AS TEXT) WHERE id = ?1", panadol);
  }
  std::string before = footprint();
  Reply r = sell(bill(Json::array({line(panadol, 2)}), 500));
  EXPECT_EQ(code_of(r), "json");
  EXPECT_EQ(footprint(), before);
}

TEST_F(SalePosting, SaleDetailKeysComeInOrder) {
  Json d = sold(bill(Json::array({line(panadol, 2)}), 500));
  std::vector<std::string> keys, line_keys, batch_keys, pay_keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  const Json& l = d["lines"][0];
  for (auto it = l.begin(); it != l.end(); ++it) line_keys.push_back(it.key());
  for (auto it = l["batches"][0].begin(); it != l["batches"][0].end(); ++it) batch_keys.push_back(it.key());
  for (auto it = d["payments"][0].begin(); it != d["payments"][0].end(); ++it) pay_keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "invoiceNo", "createdAt", "status", "customerId", "customerName",
                                            "customerPhone", "customerBalance", "userName", "subtotal",
                                            "lineDiscount", "billDiscount", "rounding", "total", "costTotal",
                                            "prescriptionId", "prescriptionNumber", "rxNote", "approvedBy", "lines",
                                            "payments", "returnsTotal", "change"}));
  EXPECT_EQ(line_keys, (std::vector<std::string>{"id", "productId", "name", "strength", "baseUnit", "unitName",
                                                 "unitFactor", "qty", "unitPrice", "discount", "total", "coldChain",
                                                 "batches", "returnedBase", "pricePer", "serials", "warrantyUntil",
                                                 "attributes"}));
  EXPECT_EQ(batch_keys, (std::vector<std::string>{"batchId", "batchNo", "expDate", "qtyBase", "returnedBase"}));
  EXPECT_EQ(pay_keys, (std::vector<std::string>{"method", "amount", "tendered", "reference"}));
  EXPECT_EQ(d["createdAt"], "2025-03-10T07:00:00.000Z");
  EXPECT_EQ(l["name"], "Panadol");
  EXPECT_EQ(l["strength"], "500mg");
}

}  // namespace
}  // namespace tillane::testing

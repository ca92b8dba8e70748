// Saving and archiving products: every check as one table, then what a save writes.
#include <gtest/gtest.h>

#include "base/limits.h"
#include "svc/products/catalogue_fixture.h"
#include "svc/products/product_input.h"

namespace tillane::testing {
namespace {

Json unit(const std::string& name, int64_t factor, int64_t price, Json extra = Json::object()) {
  Json u{{"name", name}, {"factor", factor}, {"price", price}};
  u.update(extra);
  return u;
}

Json with(Json base, const Json& changes) {
  base.update(changes);
  return base;
}

struct SaveCheck {
  const char* rule;
  Json input;
  const char* code;
  const char* message;
  const char* who = "owner";
};

TEST(SaveProduct, RefusesBadInputWithTheRightMessageAndWritesNothing) {
  Catalogue shop;
  // An archived product holding barcode 111.
  std::string old = shop.add(with(simple_product("Old Syrup"), {{"barcode", "111"}}));
  shop.ok("archive_product", {{"id", old}});
  {
    auto db = shop.state.lock_db();
    db->run(R"(INSERT INTO roles (id, name, is_system, permissions, created_at, updated_at)
               VALUES ('r-trainee', 'Trainee', 0, '{"edit_products":"approval"}', 'x', 'x'))");
  }
  shop.add_user("trainee", "Trainee", "3333");

  Json base = simple_product("Panadol");
  Json tracked = with(base, {{"trackExpiry", true}});
  Json tablet_strip = Json::array({unit("Tablet", 1, 100), unit("Strip", 10, 900)});
  const SaveCheck cases[] = {
      {"a role without edit_products is forbidden", base, "forbidden",
       "Your role can't add or edit products. Ask the owner to change your permissions.", "cashier"},
      {"a role with approval needs a manager", base, "approval_required",
       "A manager's PIN is needed to add or edit products.", "trainee"},
      {"the name is checked first", with(base, {{"name", "   "}, {"units", Json::array()}}), "invalid",
       "Add the product name."},
      {"at least one unit", with(base, {{"units", Json::array()}}), "invalid", "Add at least one selling unit."},
      {"the first unit holds one base unit", with(base, {{"units", Json::array({unit("Strip", 10, 1)})}}), "invalid",
       "The first unit must be the smallest unit (contains 1)."},
      {"every unit has a name", with(base, {{"units", Json::array({unit("Tablet", 1, 1), unit("  ", 10, 1)})}}),
       "invalid", "Every unit needs a name, for example Tablet or Strip."},
      {"unit names differ ignoring case",
       with(base, {{"units", Json::array({unit("Tablet", 1, 1), unit("Strip", 10, 1), unit(" strip ", 20, 1)})}}),
       "invalid", "The unit name strip is used twice."},
      {"a unit contains at least one base unit",
       with(base, {{"units", Json::array({unit("Tablet", 1, 1), unit("Strip", 0, 1)})}}), "invalid",
       "Strip must contain at least 1 Tablet."},
      {"no negative price", with(base, {{"units", Json::array({unit("Tablet", 1, -1)})}}), "invalid",
       "Prices can't be negative."},
      {"no negative wholesale price",
       with(base, {{"units", Json::array({unit("Tablet", 1, 1, {{"wholesalePrice", -5}})})}}), "invalid",
       "Prices can't be negative."},
      {"a barcode of an archived product is taken", with(base, {{"barcode", " 111 "}}), "invalid",
       "Barcode 111 is already used by Old Syrup."},
      {"an opening batch needs a number",
       with(base, {{"openingBatches", Json::array({{{"batchNo", " "}, {"qty", 5}, {"costPerBase", 1.0}}})}}),
       "invalid", "Each opening batch needs a batch number and a quantity."},
      {"an opening batch needs a quantity",
       with(base, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 0}, {"costPerBase", 1.0}}})}}),
       "invalid", "Each opening batch needs a batch number and a quantity."},
      {"a tracked product's batch needs an expiry",
       with(tracked, {{"openingBatches", Json::array({{{"batchNo", "B1 "}, {"qty", 5}, {"costPerBase", 1.0}}})}}),
       "invalid", "Batch B1  needs an expiry date."},
      {"the expiry is a calendar date",
       with(tracked, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"expDate", "2025-02-30"}, {"qty", 5},
                                                        {"costPerBase", 1.0}}})}}),
       "invalid", "Expiry date for batch B1 is not a valid date."},
      {"the expiry comes after manufacture",
       with(tracked, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"mfgDate", "2026-01-01"},
                                                        {"expDate", "2026-01-01"}, {"qty", 5}, {"costPerBase", 1.0}}})}}),
       "invalid", "Batch B1: expiry must be after the manufacturing date."},
      {"weighed goods need a kilogram unit",
       with(base, {{"soldByWeight", true}, {"units", Json::array({unit("g", 1, 1), unit("500 g", 500, 400)})}}),
       "invalid", "Items sold by weight need a price per kg (a unit of 1000 g)."},
      {"an empty id names no product", with(base, {{"id", ""}, {"sku", "X1"}}), "invalid",
       "This product no longer exists."},
      {"a supplier that does not exist", with(base, {{"supplierId", "no-such-supplier"}}), "db", nullptr},
      {"a price past the largest amount", with(base, {{"units", Json::array({unit("Tablet", 1, kMaxMoney + 1)})}}),
       "invalid", "Prices can't be more than Rs 10,000,000,000."},
      {"a wholesale price past the largest amount",
       with(base, {{"units", Json::array({unit("Tablet", 1, 1, {{"wholesalePrice", kMaxMoney + 1}})})}}), "invalid",
       "Prices can't be more than Rs 10,000,000,000."},
      {"a unit factor past the largest quantity",
       with(base, {{"units", Json::array({unit("Tablet", 1, 1), unit("Crate", kMaxQuantity + 1, 1)})}}), "invalid",
       "Crate can't contain more than 1,000,000,000 Tablet."},
      {"a minimum stock past the largest quantity", with(base, {{"minStock", kMaxQuantity + 1}}), "invalid",
       "Minimum stock can't be more than 1,000,000,000."},
      {"a reorder level past the largest quantity", with(base, {{"reorderLevel", INT64_MAX}}), "invalid",
       "The reorder level can't be more than 1,000,000,000."},
      {"opening stock past the largest quantity",
       with(base, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", kMaxQuantity + 1}, {"costPerBase", 1.0}}})}}),
       "invalid", "Batch B1 can't have more than 1,000,000,000 in stock."},
      {"the largest double as a cost",
       with(base, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 5}, {"costPerBase", 1.7976931348623157e308}}})}}),
       "invalid", "The cost of batch B1 must be a number within Rs 10,000,000,000 a unit."},
      {"a negative opening cost",
       with(base, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 5}, {"costPerBase", -5.0}}})}}),
       "invalid", "The cost of batch B1 can't be negative."},
      {"a cost just past the largest cost",
       with(base, {{"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 5}, {"costPerBase", -kMaxCost * 1.000001}}})}}),
       "invalid", "The cost of batch B1 must be a number within Rs 10,000,000,000 a unit."},
  };
  int64_t products = shop.count("SELECT COUNT(*) FROM products");
  int64_t audit = shop.count("SELECT COUNT(*) FROM audit_log");
  int64_t units = shop.count("SELECT COUNT(*) FROM product_units");
  for (const auto& c : cases) {
    shop.sign_in(c.who);
    Reply r = shop.call("save_product_cmd", {{"input", c.input}});
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products"), products) << c.rule;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), units) << c.rule;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log"), audit) << c.rule;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM batches"), 1) << c.rule;  // Old Syrup's STOCK batch
  }
  shop.sign_out();
  EXPECT_EQ(code_of(shop.call("save_product_cmd", {{"input", base}})), "no_session");
}

TEST(SaveProduct, ChecksAcceptWhatTheRulesAllow) {
  Catalogue shop;
  Json base = simple_product("Atta");
  // Weighed with g and kg; an untracked batch without expiry; a barcode equal to another's pack barcode.
  shop.add(with(simple_product("Rice"), {{"units", Json::array({unit("Bag", 1, 1, {{"barcode", "777"}})})}}));
  EXPECT_FALSE(shop.add(with(base, {{"soldByWeight", true}, {"barcode", "777"},
                                    {"units", Json::array({unit("g", 1, 1), unit("kg", 1000, 900)})},
                                    {"openingBatches", Json::array({{{"batchNo", "L1"}, {"qty", 5000}, {"costPerBase", 0.5}}})}}))
                   .empty());
}

TEST(SaveProduct, ResolvesBaseAndDefaultUnitsAndMakesACode) {
  Catalogue shop;
  Json three = Json::array({unit("Tablet", 1, 100), unit("Strip", 10, 900), unit("Box", 100, 8000)});
  struct Case {
    Json units;
    Json default_unit;
    const char* want;
  } cases[] = {
      {Json::array({unit("Tablet", 1, 1), unit("Strip", 10, 9)}), nullptr, "Strip"},
      {Json::array({unit("Tablet", 1, 1)}), nullptr, "Tablet"},
      {three, "box", "Strip"},
      {three, " Box ", "Box"},
  };
  for (const auto& c : cases) {
    std::string id = shop.add(with(simple_product("Brufen"), {{"units", c.units}, {"defaultUnit", c.default_unit}}));
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT base_unit FROM products WHERE id = ?1", id), std::optional<std::string>(c.units[0]["name"]));
    EXPECT_EQ(db->opt_text("SELECT default_unit FROM products WHERE id = ?1", id), c.want);
  }
  struct CodeCase {
    const char* name;
    const char* head;
  } codes[] = {{"Cough Syrup", "COUG-"}, {"100%", "100-"}, {"++", "ITEM-"}, {"é-Vit 9", "VIT9-"}};
  for (const auto& c : codes) {
    std::string id = shop.add(simple_product(c.name));
    std::string tail = id.substr(id.size() - 5);
    for (auto& ch : tail) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT sku FROM products WHERE id = ?1", id), std::string(c.head) + tail) << c.name;
  }
}

TEST(SaveProduct, NewProductBooksOpeningStockAndItsAuditEntry) {
  Catalogue shop;
  Json in = with(simple_product("  Amoxil 500  "),
                 {{"trackExpiry", true},
                  {"openingBatches", Json::array({{{"batchNo", " A1 "}, {"expDate", "2026-05-31"}, {"qty", 40}, {"costPerBase", 7.5}},
                                                  {{"batchNo", "A2"}, {"mfgDate", "2024-01-01"}, {"expDate", "2027-01-31"}, {"qty", 10}, {"costPerBase", 8.0}}})}});
  std::string id = shop.add(in);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM batches WHERE product_id = ?1", id), 2);
  EXPECT_EQ(db->opt_text("SELECT id FROM batches WHERE product_id = ?1 AND batch_no = 'A1'", id), batch_uuid_v5(id, "A1"));
  auto st = db->prepare(
      "SELECT kind, qty, ref_type, ref_id, note, user_id, cost_per_base FROM stock_movements WHERE product_id = ?1 ORDER BY qty DESC");
  st.bind_all(id);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "opening");
  EXPECT_EQ(st.i64(1), 40);
  EXPECT_EQ(st.text(2), "product");
  EXPECT_EQ(st.text(3), id);
  EXPECT_EQ(st.text(4), "Opening stock");
  EXPECT_EQ(st.text(5), shop.id("owner"));
  EXPECT_DOUBLE_EQ(st.real(6), 7.5);
  EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'product_create' AND entity_id = ?1", id),
            "Added product Amoxil 500");
  EXPECT_EQ(db->one_i64("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", id), 50);
}

TEST(SaveProduct, UntrackedProductWithoutOpeningStockGetsOneEmptyStockBatch) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Soap"));
  std::string tracked = shop.add(with(simple_product("Syrup"), {{"trackExpiry", true}}));
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT batch_no || '/' || qty_on_hand || '/' || COALESCE(exp_date, 'none') FROM batches WHERE product_id = ?1", id),
            "STOCK/0/none");
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM stock_movements WHERE product_id = ?1", id), 0);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM batches WHERE product_id = ?1", tracked), 0);
}

TEST(SaveProduct, EditAuditsEachChangedSalePriceThenTheEdit) {
  Catalogue shop;
  Json in = with(simple_product("Cough Syrup"), {{"units", Json::array({unit("Bottle", 1, 500), unit("Strip", 10, 12000)})}});
  std::string id = shop.add(in);
  std::string strip_id;
  {
    auto db = shop.state.lock_db();
    strip_id = *db->opt_text("SELECT id FROM product_units WHERE product_id = ?1 AND name = 'Strip'", id);
  }
  in["id"] = id;
  in["units"] = Json::array({unit("Bottle", 1, 500, {{"wholesalePrice", 450}}), unit("Strip", 10, 13550)});
  shop.add(in);
  {
    auto db = shop.state.lock_db();
    auto st = db->prepare("SELECT action, summary FROM audit_log WHERE entity_id = ?1 ORDER BY rowid");
    st.bind_all(id);
    std::vector<std::string> rows;
    while (st.step()) rows.push_back(st.text(0) + ": " + st.text(1));
    EXPECT_EQ(rows, (std::vector<std::string>{"product_create: Added product Cough Syrup",
                                              "price_change: Changed sale price · Cough Syrup Strip · Rs 120 → Rs 135.50",
                                              "product_update: Edited product Cough Syrup"}));
    EXPECT_EQ(db->opt_text("SELECT id FROM product_units WHERE product_id = ?1 AND name = 'Strip'", id), strip_id)
        << "an updated unit keeps its id";
  }
  // Renaming a unit replaces its row; only wholesale changes write no price entry.
  in["units"] = Json::array({unit("Bottle", 1, 500, {{"wholesalePrice", 300}}), unit("Pack", 10, 13550)});
  shop.add(in);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM product_units WHERE product_id = ?1 AND name = 'Strip'", id), 0);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM product_units WHERE product_id = ?1 AND name = 'Pack'", id), 1);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM audit_log WHERE entity_id = ?1 AND action = 'price_change'", id), 1);
}

TEST(SaveProduct, StoresCleanedValuesAndKeepsWhatTheInputLeavesOut) {
  Catalogue shop;
  Json in = with(simple_product("Tee"),
                 {{"minStock", -4}, {"reorderLevel", -1}, {"warrantyMonths", 200}, {"manufacturer", "  "},
                  {"attributes", {{" Size ", "M"}, {"Colour", " "}}},
                  {"pharma", {{"generic", " Paracetamol "}, {"controlledSchedule", "Schedule H"}, {"rxRequired", false}}}});
  std::string id = shop.add(in);
  {
    auto db = shop.state.lock_db();
    EXPECT_EQ(db->opt_text("SELECT min_stock || '/' || reorder_level || '/' || warranty_months || '/' || "
                           "COALESCE(manufacturer, 'null') || '/' || attributes || '/' || max_discount_pct FROM products WHERE id = ?1", id),
              R"(0/0/120/null/{"Size":"M"}/100.0)");
    EXPECT_EQ(db->opt_text("SELECT generic || '/' || rx_required FROM pharma_products WHERE product_id = ?1", id),
              "Paracetamol/1");
  }
  // A later save without pharma and with empty attributes; the product was archived meanwhile.
  shop.ok("archive_product", {{"id", id}});
  in.erase("pharma");
  in["attributes"] = Json::object();
  in["id"] = id;
  shop.add(in);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT generic FROM pharma_products WHERE product_id = ?1", id), "Paracetamol");
  EXPECT_EQ(db->one_i64("SELECT attributes IS NULL FROM products WHERE id = ?1", id), 1);
  EXPECT_EQ(db->one_i64("SELECT active FROM products WHERE id = ?1", id), 0) << "saving keeps a product archived";
}

TEST(ArchiveProduct, TakesTheProductOffTheListWithItsAuditEntry) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Dettol"));
  shop.sign_in("cashier");
  Reply r = shop.call("archive_product", {{"id", id}});
  EXPECT_EQ(code_of(r), "forbidden");
  EXPECT_EQ(message_of(r), "Your role can't remove products. Ask the owner to change your permissions.");
  shop.sign_in_owner();
  EXPECT_EQ(code_of(shop.call("archive_product", {{"id", "nope"}})), "db");
  EXPECT_TRUE(shop.ok("archive_product", {{"id", id}}).is_null());
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT active FROM products WHERE id = ?1", id), 0);
  EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'product_archive'"),
            "Removed Dettol from the product list");
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM batches WHERE product_id = ?1", id), 1) << "batches stay";
}

TEST(ProductInputDecode, FollowsTheStrictRecordRules) {
  Json units = Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 1}}});
  auto decode = [](const std::string& text) { return decode_product_input(parse_strict(text)); };
  ProductInput p = decode_product_input(Json{{"name", "A"}, {"units", units}, {"maxDiscountPct", 5}, {"avgCost", 3}, {"pharma", nullptr}});
  EXPECT_TRUE(p.track_expiry);
  EXPECT_TRUE(p.opening_batches.empty());
  EXPECT_DOUBLE_EQ(*p.max_discount_pct, 5.0);
  EXPECT_FALSE(p.pharma.has_value());

  // Array form in declared order; a unit as an array too.
  ProductInput a = decode(R"([null, "B", null, null, null, null, null, 3, 4, null, null, null, false, [["", "Tab", 1, 9]]])");
  EXPECT_EQ(a.name, "B");
  EXPECT_EQ(a.min_stock, 3);
  EXPECT_FALSE(a.track_expiry);
  EXPECT_EQ(a.units.at(0).price, 9);

  // Every defaulted field read from its own position, in each record.
  ProductInput full = decode(R"(["p1", "C", "M", "Cat", "111", "SKU", "Strip", 5, 6, "s1", "R1", 12.5, false,
      [["u1", "Tab", 1, 9, 7, "222"]], ["Gen", "5mg", "Tab", true, "H", "Sulfa", true],
      [["L1", "2025-01-01", "2026-01-01", 10, 2.5]], true, "p0", {"Size": "M"}, true, 24])");
  EXPECT_EQ(full.min_stock, 5);
  EXPECT_EQ(full.reorder_level, 6);
  EXPECT_FALSE(full.track_expiry);
  EXPECT_TRUE(full.sold_by_weight);
  EXPECT_TRUE(full.track_serial);
  EXPECT_EQ(full.warranty_months, 24);
  EXPECT_EQ(full.variant_of, "p0");
  ASSERT_EQ(full.units.size(), 1u);
  EXPECT_EQ(full.units[0].wholesale_price, 7);
  EXPECT_EQ(full.units[0].barcode, "222");
  ASSERT_TRUE(full.pharma.has_value());
  EXPECT_TRUE(full.pharma->rx_required);
  EXPECT_TRUE(full.pharma->cold_chain);
  EXPECT_EQ(full.pharma->allergy_class, "Sulfa");
  ASSERT_EQ(full.opening_batches.size(), 1u);
  EXPECT_EQ(full.opening_batches[0].qty, 10);

  const char* refused[] = {
      R"({"name":"A"})",                                                             // units missing
      R"({"name":"A","units":[],"minStock":5.0})",                                   // fraction
      R"({"name":"A","units":[],"minStock":1e2})",                                   // exponent
      R"({"name":"A","units":[],"trackExpiry":null})",                               // null flag
      R"({"name":"A","units":[],"name":"B"})",                                       // duplicate member
      R"({"name":"A","units":[{"name":"T","factor":1,"price":1,"wholesalePrice":null}]})",
      R"({"name":"A","units":[],"minStock":9223372036854775808})",                   // out of range
  };
  for (const char* text : refused) EXPECT_THROW(decode(text), DecodeError) << text;
}

}  // namespace
}  // namespace tillane::testing

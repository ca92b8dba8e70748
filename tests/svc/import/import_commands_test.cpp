// The import commands through the command table: preview, product and
// customer runs read back through every product and customer read, the
// templates' bytes, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "db/settings.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/import/import_run.h"

namespace tillane {
namespace {

using testing::code_of;
using testing::message_of;
using testing::ShopFixture;
using testing::TempDir;
using testing::write_file;

class ImportCommands : public ::testing::Test {
 protected:
  ShopFixture shop;
  TempDir dir;

  std::string file(const std::string& name, const std::string& text) {
    auto p = dir.path() / name;
    write_file(p, text);
    return p.string();
  }
  // Signs in a user whose role allows exactly these keys.
  void sign_in_with(std::initializer_list<std::pair<Perm, PermLevel>> perms) {
    Session s = shop.sign_in("cashier");
    s.permissions = {};
    for (auto [key, level] : perms) s.permissions.set(key, level);
    s.role_name = "Custom";
    shop.state.replace_session(s);
  }
  Json run(const std::string& kind, const std::string& path, const Json& mapping, const Json& options = nullptr) {
    Json args{{"kind", kind}, {"path", path}, {"mapping", mapping}};
    if (!options.is_null()) args["options"] = options;
    return shop.ok("import_run", args);
  }
  int64_t count(const char* sql) {
    auto db = shop.state.lock_db();
    return db->one_i64(sql);
  }
  Json product_by_name(const std::string& name) {
    Json hits = shop.ok("search_products", {{"q", name}});
    for (const auto& h : hits)
      if (h["name"] == name) return shop.ok("get_product", {{"id", h["id"]}})["product"];
    ADD_FAILURE() << "search found no " << name;
    return Json();
  }
  std::vector<std::string> audit_summaries(const std::string& action) {
    auto db = shop.state.lock_db();
    auto st = db->prepare("SELECT summary FROM audit_log WHERE action = ?1 ORDER BY rowid");
    st.bind_all(action);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
  }
};

TEST_F(ImportCommands, PreviewShowsHeadersFirstRowsCountAndProposal) {
  shop.sign_in_owner();
  std::string csv = "Customer Name,Mobile No.,Udhaar\n";
  for (int i = 1; i <= 20; ++i) csv += "Person " + std::to_string(i) + ",0300-00000" + std::to_string(10 + i) + ",5\n\n";
  Json p = shop.ok("import_preview", {{"kind", "customers"}, {"path", file("c.csv", csv)}});
  EXPECT_EQ(p["headers"], (Json{"Customer Name", "Mobile No.", "Udhaar"}));
  ASSERT_EQ(p["rows"].size(), 8u);
  EXPECT_EQ(p["rows"][0], (Json{"Person 1", "0300-0000011", "5"}));
  EXPECT_EQ(p["rows"][7][0], "Person 8");
  EXPECT_EQ(p["total"], 20);
  EXPECT_EQ(p["mapping"], (Json{{"balance", 2}, {"name", 0}, {"phone", 1}}));
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"headers", "rows", "total", "mapping"}));

  Json only = shop.ok("import_preview", {{"kind", "products"}, {"path", file("h.csv", "Name,Price\n")}});
  EXPECT_EQ(only["rows"], Json::array());
  EXPECT_EQ(only["total"], 0);
  EXPECT_EQ(only["mapping"], (Json{{"name", 0}, {"price", 1}}));
}

TEST_F(ImportCommands, PreviewAndRunRefusalsComeInOrder) {
  std::string good = file("p.csv", "Name,Price\nPanadol,32\n");
  std::string empty = file("e.csv", "\n , \n");
  std::string missing = (dir.path() / "none.csv").string();
  Json map{{"name", 0}, {"price", 1}};
  struct Case {
    const char* rule;
    const char* command;
    Json args;
    const char* code;
    const char* message;
  };
  auto preview = [](const std::string& kind, const std::string& path) { return Json{{"kind", kind}, {"path", path}}; };
  auto runargs = [&](const std::string& kind, const std::string& path) {
    return Json{{"kind", kind}, {"path", path}, {"mapping", map}};
  };
  shop.sign_out();
  EXPECT_EQ(code_of(shop.call("import_preview", preview("products", good))), "no_session");
  EXPECT_EQ(code_of(shop.call("import_run", runargs("products", good))), "no_session");
  EXPECT_EQ(code_of(shop.call("import_template", preview("products", (dir.path() / "t.csv").string()))),
            "no_session");
  shop.sign_in_owner();
  const std::vector<Case> cases = {
      {"a missing file before the kind", "import_preview", preview("Products", missing), "io",
       "File error: No such file or directory"},
      {"an empty file before the kind", "import_preview", preview("Products", empty), "invalid", "The file is empty."},
      {"the kind once the file is read", "import_preview", preview("Products", good), "invalid", "Unknown import type."},
      {"run: a missing file before the kind", "import_run", runargs("stock", missing), "io",
       "File error: No such file or directory"},
      {"run: the kind once the file is read", "import_run", runargs("stock", good), "invalid", "Unknown import type."},
      {"run: no name column", "import_run",
       Json{{"kind", "products"}, {"path", good}, {"mapping", Json{{"price", 1}}}}, "invalid",
       "Choose the column that holds the product name."},
      {"run: no customer name column", "import_run",
       Json{{"kind", "customers"}, {"path", good}, {"mapping", Json::object()}}, "invalid",
       "Choose the column that holds the customer name."},
      {"a folder is no file", "import_preview", preview("products", dir.path().string()), "invalid",
       "That is not a file Tillane can read. Choose a spreadsheet or CSV file."},
      {"a device is no file", "import_run", runargs("products", "/dev/zero"), "invalid",
       "That is not a file Tillane can read. Choose a spreadsheet or CSV file."},
      {"a mapping of negative columns", "import_run",
       Json{{"kind", "products"}, {"path", good}, {"mapping", Json{{"name", -1}}}}, "refused", nullptr},
      {"options not an object", "import_run",
       Json{{"kind", "products"}, {"path", good}, {"mapping", map}, {"options", true}}, "refused", nullptr},
      {"updatePrices not a boolean", "import_run",
       Json{{"kind", "products"}, {"path", good}, {"mapping", map}, {"options", Json{{"updatePrices", "yes"}}}},
       "refused", nullptr},
  };
  for (const auto& c : cases) {
    Reply r = shop.call(c.command, c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE name = 'Panadol'"), 0);
}

TEST_F(ImportCommands, ThePermissionIsCheckedBeforeTheFileIsOpened) {
  std::string missing = (dir.path() / "none.csv").string();
  std::string good = file("p.csv", "Name,Price\nPanadol,32\n");
  sign_in_with(
      {{Perm::sell, PermLevel::allow}, {Perm::edit_products, PermLevel::approval}, {Perm::customers, PermLevel::deny}});
  Reply p = shop.call("import_preview", {{"kind", "products"}, {"path", missing}});
  EXPECT_EQ(code_of(p), "approval_required");
  Reply c = shop.call("import_preview", {{"kind", "customers"}, {"path", missing}});
  EXPECT_EQ(code_of(c), "forbidden");
  EXPECT_NE(message_of(c).find("import customers"), std::string::npos) << message_of(c);
  Reply r = shop.call("import_run", {{"kind", "products"}, {"path", good}, {"mapping", Json{{"name", 0}}}});
  EXPECT_EQ(code_of(r), "approval_required");
  EXPECT_NE(message_of(r).find("import products"), std::string::npos) << message_of(r);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE name = 'Panadol'"), 0);
  EXPECT_TRUE(audit_summaries("import").empty());
}

TEST_F(ImportCommands, ProductSheetsWrittenByOtherProgramsMapAndImportEveryColumn) {
  shop.sign_in_owner();
  const std::string fixtures = std::string(TILLANE_SOURCE_DIR) + "/tests/fixtures/import/";
  const Json mapping = {{"barcode", 3}, {"expiry", 7}, {"generic", 1}, {"name", 0},  {"pack_size", 4},
                        {"price", 5},   {"rack", 9},   {"rx", 8},      {"stock", 6}, {"strength", 2}};
  for (const char* name : {"products10.xlsb", "products10_sst.xlsb", "products10.xls", "products10_utf16.txt",
                           "products10_lo.xlsx", "products10_lo.ods", "products10_lo.xls"}) {
    Json p = shop.ok("import_preview", {{"kind", "products"}, {"path", fixtures + name}});
    EXPECT_EQ(p["headers"].size(), 10u) << name;
    EXPECT_EQ(p["total"], 3) << name;
    EXPECT_EQ(p["mapping"], mapping) << name;
  }
  Json result = run("products", fixtures + "products10.xlsb", mapping);
  EXPECT_EQ(result["created"], 3) << result.dump();
  Json augmentin = product_by_name("Augmentin");
  EXPECT_EQ(augmentin["generic"], "Amoxicillin");
  EXPECT_EQ(augmentin["strength"], "625mg");
  EXPECT_EQ(augmentin["barcode"], "8964000110029");
  EXPECT_EQ(augmentin["rxRequired"], true);
  EXPECT_EQ(augmentin["rack"], "#N/A");  // an error cell reads as its code
  Json panadol = product_by_name("Panadol");
  EXPECT_EQ(panadol["rxRequired"], false);
  EXPECT_EQ(panadol["rack"], "A1");
  ASSERT_EQ(panadol["batches"].size(), 1u);
  EXPECT_EQ(panadol["batches"][0]["expDate"], "2027-06-30");
}

TEST_F(ImportCommands, TheProductsTemplateImportsIntoAPharmacy) {
  shop.sign_in_owner();
  std::string path = (dir.path() / "tillane-products-template.csv").string();
  EXPECT_EQ(shop.ok("import_template", {{"kind", "products"}, {"path", path}}), nullptr);
  std::string bytes = testing::read_file(path);
  ASSERT_TRUE(bytes.starts_with("\xEF\xBB\xBF" "Name,Generic,Strength,"));
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_TRUE(bytes.ends_with("06/2027,yes,4,B2\n"));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);

  Json preview = shop.ok("import_preview", {{"kind", "products"}, {"path", path}});
  EXPECT_EQ(preview["mapping"].size(), 18u);
  Json result = run("products", path, preview["mapping"]);
  EXPECT_EQ(result, (Json{{"created", 2}, {"updated", 0}, {"skipped", 0}, {"errors", Json::array()}}));

  Json panadol = product_by_name("Panadol");
  ASSERT_EQ(panadol["units"].size(), 2u);
  EXPECT_EQ(panadol["units"][0]["name"], "Tablet");
  EXPECT_EQ(panadol["units"][0]["factor"], 1);
  EXPECT_EQ(panadol["units"][0]["price"], 320);
  EXPECT_EQ(panadol["units"][1]["name"], "Strip");
  EXPECT_EQ(panadol["units"][1]["factor"], 10);
  EXPECT_EQ(panadol["units"][1]["price"], 3200);
  EXPECT_EQ(panadol["defaultUnit"], "Strip");
  EXPECT_EQ(panadol["barcode"], "8964000110012");
  EXPECT_EQ(panadol["generic"], "Paracetamol");
  EXPECT_EQ(panadol["strength"], "500mg");
  EXPECT_EQ(panadol["rxRequired"], false);
  EXPECT_EQ(panadol["minStock"], 100);
  EXPECT_EQ(panadol["rack"], "A1");
  ASSERT_EQ(panadol["batches"].size(), 1u);
  EXPECT_EQ(panadol["batches"][0]["batchNo"], "PN2291");
  EXPECT_EQ(panadol["batches"][0]["qty"], 400);
  EXPECT_EQ(panadol["batches"][0]["expDate"], "2027-06-30");
  EXPECT_DOUBLE_EQ(panadol["batches"][0]["costPerBase"].get<double>(), 250.0);

  Json augmentin = product_by_name("Augmentin");
  ASSERT_EQ(augmentin["units"].size(), 2u);
  EXPECT_EQ(augmentin["units"][1]["name"], "Pack");
  EXPECT_EQ(augmentin["units"][1]["factor"], 6);
  EXPECT_EQ(augmentin["barcode"], nullptr);
  EXPECT_EQ(augmentin["rxRequired"], true);
  ASSERT_EQ(augmentin["batches"].size(), 1u);
  EXPECT_EQ(augmentin["batches"][0]["qty"], 72);
  EXPECT_EQ(augmentin["batches"][0]["expDate"], "2027-06-30");

  // The inventory list and the barcode lookup see them too.
  Json list = shop.ok("list_products", {{"filter", Json{{"q", "Panadol"}}}});
  ASSERT_EQ(list["rows"].size(), 1u);
  EXPECT_EQ(list["rows"][0]["name"], "Panadol");
  EXPECT_EQ(shop.ok("find_by_barcode", {{"code", "8964000110012"}})["product"]["name"], "Panadol");
  EXPECT_EQ(count("SELECT COALESCE(SUM(qty), 0) FROM stock_movements WHERE kind = 'opening'"), 472);
  EXPECT_EQ(audit_summaries("import"),
            (std::vector<std::string>{"Imported products: 2 added, 0 prices updated, 0 skipped, 0 with problems"}));

  // Run again: both rows are now existing products.
  EXPECT_EQ(run("products", path, preview["mapping"])["skipped"], 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 2);
}

TEST_F(ImportCommands, ProductRowsInAPharmacy) {
  shop.sign_in_owner();
  std::string csv =
      "Name,Strength,Barcode,Pack,Unit,Pack unit,Price,Cost,Stock,Expiry,Batch,Min\n"
      "Cough Syrup,,,1,Bottle,,150,100,5,2027-01-31,,2\n"          // 2: pack size 1, one unit
      "Brufen,400mg,,2.5,,,\"Rs 1,250.50\",,0,,,\n"                 // 3: rounds to a pack of 3
      "Loose,,,1.4,,,10,,,,,\n"                                    // 4: rounds to 1, no pack
      "Thirds,,,3,,,10,,,,,\n"                                     // 5: 1000 paisa over 3
      "NoPrice,,,,,,,,,,,\n"                                       // 6: "No sale price."
      ",,,,,,5,,,,,\n"                                             // 7: no name: skipped
      "Stocked,,,,,,5,,5,,,\n"                                     // 8: stock without expiry
      "NoStock,,,,,,5,,0,,,\n"                                     // 9: no batch, expiry tracked
      "Soon,,,,,,5,,0,soon,,\n"                                    // 10: unreadable expiry
      "Later,,,,,,5,,0,Jun-27,,\n"                                 // 11: readable, no stock
      "Twice,,,10,Pack,,5,,,,,\n"                                  // 12: both units named Pack
      "Negative,,,,,,-5,,,,,\n"                                    // 13: negative price
      "Halves,,,2,,,20.03,,,,,\n";                                 // 14: 2003 / 2 = 1002
  Json map = shop.ok("import_preview", {{"kind", "products"}, {"path", file("p.csv", csv)}})["mapping"];
  EXPECT_EQ(decode_column_mapping(map),
            (ColumnMapping{{"name", 0}, {"strength", 1}, {"barcode", 2}, {"base_unit", 4}, {"pack_unit", 5},
                           {"pack_size", 3}, {"price", 6}, {"cost", 7}, {"stock", 8}, {"batch", 10}, {"expiry", 9},
                           {"min_stock", 11}}));
  Json r = run("products", (dir.path() / "p.csv").string(), map);
  EXPECT_EQ(r["created"], 7);
  EXPECT_EQ(r["skipped"], 1);
  const Json errors = Json::array({
      Json{{"row", 6}, {"name", "NoPrice"}, {"message", "No sale price."}},
      Json{{"row", 8}, {"name", "Stocked"},
           {"message", "Has stock but no expiry date. Add the expiry, or leave the stock empty and receive it later."}},
      Json{{"row", 10}, {"name", "Soon"},
           {"message", "Couldn't read the expiry \xE2\x80\x9Csoon\xE2\x80\x9D. Use a date like 30/06/2027 or 06/2027."}},
      Json{{"row", 12}, {"name", "Twice"}, {"message", "The unit name Pack is used twice."}},
      Json{{"row", 13}, {"name", "Negative"}, {"message", "Prices can't be negative."}},
  });
  EXPECT_EQ(r["errors"], errors);

  Json syrup = product_by_name("Cough Syrup");
  ASSERT_EQ(syrup["units"].size(), 1u);
  EXPECT_EQ(syrup["units"][0]["name"], "Bottle");
  EXPECT_EQ(syrup["units"][0]["price"], 15000);
  EXPECT_EQ(syrup["minStock"], 2);
  ASSERT_EQ(syrup["batches"].size(), 1u);
  EXPECT_EQ(syrup["batches"][0]["batchNo"], "OPENING");
  EXPECT_EQ(syrup["batches"][0]["qty"], 5);
  EXPECT_DOUBLE_EQ(syrup["batches"][0]["costPerBase"].get<double>(), 10000.0);

  Json brufen = product_by_name("Brufen");
  ASSERT_EQ(brufen["units"].size(), 2u);
  EXPECT_EQ(brufen["units"][1]["factor"], 3);
  EXPECT_EQ(brufen["units"][1]["price"], 125050);
  EXPECT_EQ(brufen["units"][0]["price"], 41683);
  EXPECT_EQ(product_by_name("Loose")["units"].size(), 1u);
  EXPECT_EQ(product_by_name("Thirds")["units"][0]["price"], 333);
  EXPECT_EQ(product_by_name("Halves")["units"][0]["price"], 1002);
  Json nostock = product_by_name("NoStock");
  EXPECT_EQ(nostock["trackExpiry"], true);
  EXPECT_EQ(nostock["batches"].size(), 0u);
  EXPECT_EQ(product_by_name("Later")["batches"].size(), 0u);
}

TEST_F(ImportCommands, ProductRowsInAnotherKindOfShop) {
  {
    auto db = shop.state.lock_db();
    set_setting(*db, "business.vertical", "retail");
  }
  shop.sign_in_owner();
  std::string path = file("r.csv",
                          "Name,Generic,Rx,Price,Stock,Expiry,Strength\n"
                          "Soap,Soapium,yes,50,5,,\n"
                          "Shampoo,,,300,2,06/2027,\n"
                          "Soap,,,55,,,\n"             // matches the Soap just made (no strength)
                          "Soap,,,55,,,Big\n");        // a strength: no match without pharmacy details
  Json map{{"name", 0}, {"generic", 1}, {"rx", 2}, {"price", 3}, {"stock", 4}, {"expiry", 5}, {"strength", 6}};
  Json r = run("products", path, map);
  EXPECT_EQ(r["created"], 3);
  EXPECT_EQ(r["skipped"], 1);
  std::string soap_id;
  {
    auto db = shop.state.lock_db();
    soap_id = *db->opt_text(
        "SELECT p.id FROM products p JOIN batches b ON b.product_id = p.id WHERE p.name = 'Soap' AND b.qty_on_hand = 5");
  }
  Json soap = shop.ok("get_product", {{"id", soap_id}})["product"];
  EXPECT_EQ(soap["units"][0]["name"], "Piece");
  EXPECT_EQ(soap["trackExpiry"], false);
  EXPECT_EQ(soap["generic"], nullptr);
  EXPECT_EQ(soap["rxRequired"], false);
  ASSERT_EQ(soap["batches"].size(), 1u);
  EXPECT_EQ(soap["batches"][0]["batchNo"], "STOCK");
  EXPECT_EQ(soap["batches"][0]["expDate"], nullptr);
  Json shampoo = product_by_name("Shampoo");
  EXPECT_EQ(shampoo["trackExpiry"], true);
  EXPECT_EQ(shampoo["batches"][0]["batchNo"], "OPENING");
  EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE name = 'Soap'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pharma_products"), 0);
}

TEST_F(ImportCommands, PriceUpdatesOfExistingProducts) {
  shop.sign_in_owner();
  Json first = run("products",
                   file("a.csv", "Name,Strength,Barcode,Pack size,Unit,Pack unit,Price\n"
                                 "Panadol,500mg,111222333,10,Tablet,Strip,32\n"
                                 "Disprin,,,,,,,\n"
                                 "Disprin,,,,,,10\n"),
                   Json{{"name", 0}, {"strength", 1}, {"barcode", 2}, {"pack_size", 3}, {"base_unit", 4},
                        {"pack_unit", 5}, {"price", 6}});
  ASSERT_EQ(first["created"], 2);
  Json panadol_before = product_by_name("Panadol");

  std::string update = file("b.csv",
                            "Name,Strength,Barcode,Pack size,Unit,Pack unit,Price\n"
                            "Panadol Extra,,111222333,10,tablet,STRIP,40\n"   // by barcode, any case
                            "disprin,,,,,,12\n"                                 // by name, ASCII case folded
                            "Panadol,500MG,,10,Tablet,Box,50\n"                 // no unit named Box
                            "Panadol,500mg,,10,Tablet,Strip,-40\n"              // a negative price
                            "Panadol,500mg,,10,Tablet,Strip,\n"                 // no price at all
                            "New One,,,,,,5\n");
  Json map{{"name", 0}, {"strength", 1}, {"barcode", 2}, {"pack_size", 3}, {"base_unit", 4}, {"pack_unit", 5},
           {"price", 6}};
  // Switched off, or with the options left out: existing products are skipped.
  Json off = run("products", update, map, Json{{"updatePrices", false}});
  EXPECT_EQ(off["updated"], 0);
  EXPECT_EQ(off["skipped"], 4);
  EXPECT_EQ(off["created"], 1);
  EXPECT_EQ(product_by_name("Panadol")["units"], panadol_before["units"]);

  Json on = run("products", update, map, Json{{"updatePrices", true}, {"other", 1}});
  EXPECT_EQ(on["updated"], 3);  // New One, made by the first run, too
  EXPECT_EQ(on["skipped"], 0);
  EXPECT_EQ(on["created"], 0);
  ASSERT_EQ(on["errors"].size(), 3u);
  EXPECT_EQ(on["errors"][0]["row"], 4);
  EXPECT_EQ(on["errors"][0]["message"], "Panadol has no unit named Box, so its prices were not changed.");
  EXPECT_EQ(on["errors"][1]["message"], "Prices can't be negative.");
  EXPECT_EQ(on["errors"][2]["message"], "No sale price.");

  Json panadol = product_by_name("Panadol");
  EXPECT_EQ(panadol["name"], "Panadol");  // the name in the file is not taken
  EXPECT_EQ(panadol["units"][0]["price"], 400);
  EXPECT_EQ(panadol["units"][1]["price"], 4000);
  EXPECT_EQ(panadol["batches"], panadol_before["batches"]);
  EXPECT_EQ(product_by_name("Disprin")["units"][0]["price"], 1200);
  Json list = shop.ok("list_products", {{"filter", Json{{"q", "Panadol"}}}});
  ASSERT_EQ(list["rows"].size(), 1u);
  EXPECT_EQ(list["rows"][0]["units"][1]["price"], 4000);
  EXPECT_EQ(audit_summaries("price_change"),
            (std::vector<std::string>{"Changed sale price · Panadol Tablet · Rs 3.20 → Rs 4",
                                      "Changed sale price · Panadol Strip · Rs 32 → Rs 40",
                                      "Changed sale price · Disprin Tablet · Rs 10 → Rs 12"}));
  EXPECT_EQ(audit_summaries("import").back(), "Imported products: 0 added, 3 prices updated, 0 skipped, 3 with problems");
}

TEST_F(ImportCommands, CustomerRowsAndASecondRunOfTheSameFile) {
  shop.sign_in_owner();
  std::string path = file("c.csv",
                          "Name,Phone,Balance,Credit,Allergies,Notes\n"
                          "Ayesha,0300-1234567,1250,no,Penicillin,Regular\n"
                          "Bilal,0301 7654321,0,yes,,\n"
                          "Chand,,none,,,\n"
                          "Dawood,0302-1111111,-500,,,\n"
                          ",0303-2222222,5,,,\n"
                          "Short,12345,,,,\n"
                          "Again,0300 1234567,,,,\n");
  Json map = shop.ok("import_preview", {{"kind", "customers"}, {"path", path}})["mapping"];
  Json r = run("customers", path, map);
  EXPECT_EQ(r["created"], 4);
  EXPECT_EQ(r["updated"], 0);
  EXPECT_EQ(r["skipped"], 2);  // no name, and a phone already imported above
  EXPECT_EQ(r["errors"],
            Json::array({Json{{"row", 7}, {"name", "Short"}, {"message", "The phone number looks too short."}}}));

  auto customer = [&](const std::string& name) {
    Json hits = shop.ok("search_customers", {{"q", name}});
    for (const auto& h : hits)
      if (h["name"] == name) return shop.ok("get_customer", {{"id", h["id"]}});
    ADD_FAILURE() << "no customer " << name;
    return Json();
  };
  Json ayesha = customer("Ayesha");
  EXPECT_EQ(ayesha["customer"]["balance"], 125000);
  EXPECT_EQ(ayesha["customer"]["creditAllowed"], true);
  EXPECT_EQ(ayesha["customer"]["allergies"], "Penicillin");
  EXPECT_EQ(ayesha["customer"]["notes"], "Regular");
  EXPECT_EQ(customer("Bilal")["customer"]["creditAllowed"], true);
  EXPECT_EQ(customer("Bilal")["customer"]["balance"], 0);
  EXPECT_EQ(customer("Chand")["customer"]["creditAllowed"], false);
  EXPECT_EQ(customer("Chand")["customer"]["phone"], nullptr);
  EXPECT_EQ(customer("Dawood")["customer"]["balance"], -50000);
  Json credit = shop.ok("list_customers", {{"filter", "credit"}});
  EXPECT_EQ(credit.is_array() ? credit.size() : credit["rows"].size(), 3u);
  EXPECT_EQ(audit_summaries("import"), (std::vector<std::string>{"Imported customers: 4 added, 1 with problems"}));

  // The same file again adds nobody: phones and phoneless names are already there.
  Json again = run("customers", path, map);
  EXPECT_EQ(again["created"], 0);
  EXPECT_EQ(again["skipped"], 6);
  EXPECT_EQ(again["errors"].size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_ledger WHERE kind = 'opening'"), 2);
}

TEST_F(ImportCommands, PhonesWrittenWithSignsAndBracketsAreNotImportedTwice) {
  shop.sign_in_owner();
  std::string path = file("c.csv",
                          "Name,Phone\n"
                          "Ayesha,+92 300 5555555\n"
                          "Bilal,(0301) 6666666\n"
                          "Ayesha Again,+92-300-5555555\n");
  Json map = Json{{"name", 0}, {"phone", 1}};
  Json first = run("customers", path, map);
  EXPECT_EQ(first["created"], 2);
  EXPECT_EQ(first["skipped"], 1);
  Json again = run("customers", path, map);
  EXPECT_EQ(again["created"], 0);
  EXPECT_EQ(again["skipped"], 3);
  EXPECT_TRUE(again["errors"].empty());
  Json all = shop.ok("list_customers", {{"filter", "all"}});
  ASSERT_TRUE(all.is_array());
  std::vector<std::string> names;
  for (const auto& c : all) names.push_back(c["name"]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ayesha", "Bilal"}));
  // A customer typed in by hand with the same digits also counts as there.
  shop.ok("save_customer", {{"input", Json{{"name", "Chand"}, {"phone", "0302 7777777"}}}});
  Json later = run("customers", file("d.csv", "Name,Phone\nChand Two,(0302) 777-7777\n"), map);
  EXPECT_EQ(later["created"], 0);
  EXPECT_EQ(later["skipped"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 3);
}

TEST_F(ImportCommands, PhonesWithTheCountryCodeMatchTheNationalForm) {
  shop.sign_in_owner();
  shop.ok("save_customer", {{"input", Json{{"name", "Chand"}, {"phone", "+92 302 7777777"}}}});
  Json map = Json{{"name", 0}, {"phone", 1}};
  Json r = run("customers",
               file("c.csv",
                    "Name,Phone\n"
                    "Chand Two,03027777777\n"
                    "Chand Three,0092 302 7777777\n"
                    "Chand Four,923027777777\n"
                    "Dina,0303 8888888\n"
                    "Dina Again,+92 303 8888888\n"),
               map);
  EXPECT_EQ(r["created"], 1);
  EXPECT_EQ(r["skipped"], 4);
  EXPECT_TRUE(r["errors"].empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 2);
}

TEST_F(ImportCommands, CustomerImportNeedsTheRightToAddCustomers) {
  sign_in_with({{Perm::customers, PermLevel::allow}, {Perm::sell, PermLevel::deny}});
  Reply r = shop.call("import_run", {{"kind", "customers"},
                                     {"path", file("c.csv", "Name\n\nAyesha\n")},
                                     {"mapping", Json{{"name", 0}}}});
  EXPECT_EQ(code_of(r), "forbidden");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 0);
  EXPECT_TRUE(audit_summaries("import").empty());
}

TEST_F(ImportCommands, TemplatesAreWrittenWholeToPlainFilesOnly) {
  shop.sign_in("cashier");
  std::string path = (dir.path() / "c.csv").string();
  EXPECT_EQ(shop.ok("import_template", {{"kind", "customers"}, {"path", path}}), nullptr);
  EXPECT_EQ(testing::read_file(path), import_template_text("customers"));
  EXPECT_TRUE(testing::read_file(path).starts_with("\xEF\xBB\xBFName,Phone,Balance,Credit,Allergies,Notes\n"));
  // Replacing an existing file takes its whole content.
  write_file(path, std::string(5000, 'x'));
  EXPECT_EQ(shop.ok("import_template", {{"kind", "customers"}, {"path", path}}), nullptr);
  EXPECT_EQ(testing::read_file(path), import_template_text("customers"));

  std::string target = (dir.path() / "target.txt").string();
  write_file(target, "keep");
  std::filesystem::create_symlink(target, dir.path() / "link.csv");
  struct Case {
    const char* rule;
    Json args;
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown kind", Json{{"kind", "suppliers"}, {"path", path}}, "invalid", "Unknown import type."},
      {"a folder that does not exist", Json{{"kind", "products"}, {"path", (dir.path() / "no/t.csv").string()}},
       "io", "File error: No such file or directory"},
      {"a link", Json{{"kind", "products"}, {"path", (dir.path() / "link.csv").string()}}, "invalid",
       "That name is a link to another file. Choose a plain file name."},
      {"a device", Json{{"kind", "products"}, {"path", "/dev/null"}}, "invalid",
       "That is not a file Tillane can write. Choose a plain file name."},
      {"a folder", Json{{"kind", "products"}, {"path", dir.path().string()}}, "invalid",
       "That is not a file Tillane can write. Choose a plain file name."},
  };
  for (const auto& c : cases) {
    Reply r = shop.call("import_template", c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  EXPECT_EQ(testing::read_file(target), "keep");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3u);  // c.csv, target.txt, link.csv: no temporary file left

  // Owner-only, like every file Tillane writes; never into the folder it empties.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::create_directories(dir.path() / "tmp");
  try {
    write_import_template("customers", (dir.path() / "tmp" / "t.csv").string(), dir.path());
    ADD_FAILURE() << "a template was written into the emptied folder";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(),
              "Tillane empties that folder by itself, so nothing saved there is kept. Choose another folder.");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmp"));
}

TEST_F(ImportCommands, ARunHandsTheConnectionBackBetweenBatches) {
  shop.sign_in_owner();
  std::string csv = "Name,Price\n";
  const size_t rows = kImportBatchRows * 3 + 7;
  for (size_t i = 0; i < rows; ++i) csv += "Item " + std::to_string(i) + ",10\n";
  std::string path = file("many.csv", csv);
  std::vector<std::pair<size_t, size_t>> progress;
  std::vector<int64_t> seen_between;
  const int64_t temp_store = shop.state.lock_db()->one_i64("PRAGMA temp_store");
  Session s = *shop.state.session_copy();
  ImportResult r = run_import(shop.state, s, "products", path, ColumnMapping{{"name", 0}, {"price", 1}}, false,
                              [&](size_t done, size_t total) {
                                progress.emplace_back(done, total);
                                Json board = shop.ok("import_progress");
                                EXPECT_EQ(board, (Json{{"running", true}, {"done", done}, {"total", total}}));
                                // Another command can take the connection here.
                                auto db = shop.state.lock_db();
                                seen_between.push_back(db->one_i64("SELECT COUNT(*) FROM products"));
                                // The run's in-memory rollback pages are its own: the connection is set back.
                                EXPECT_EQ(db->one_i64("PRAGMA temp_store"), temp_store);
                              });
  EXPECT_EQ(r.created, static_cast<int64_t>(rows));
  EXPECT_EQ(shop.ok("import_progress"), (Json{{"running", false}, {"done", 0}, {"total", 0}}));
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0], (std::pair<size_t, size_t>{kImportBatchRows, rows}));
  EXPECT_EQ(progress[3], (std::pair<size_t, size_t>{rows, rows}));
  EXPECT_EQ(seen_between, (std::vector<int64_t>{static_cast<int64_t>(kImportBatchRows),
                                                static_cast<int64_t>(kImportBatchRows * 2),
                                                static_cast<int64_t>(kImportBatchRows * 3),
                                                static_cast<int64_t>(rows)}));
}

}  // namespace
}  // namespace tillane

namespace tillane {
namespace {

TEST_F(ImportCommands, CustomersAddedBetweenBatchesCountAsAlreadyThere) {
  shop.sign_in_owner();
  std::string csv = "Name,Phone\n";
  const size_t rows = kImportBatchRows + 2;
  for (size_t i = 0; i < kImportBatchRows; ++i) csv += "Person " + std::to_string(i) + ",0300-" + std::to_string(1000000 + i) + "\n";
  csv += "Late,0333-9999999\nLate Without Phone,\n";
  std::string path = file("c.csv", csv);
  Session s = *shop.state.session_copy();
  bool added = false;
  ImportResult r = run_import(shop.state, s, "customers", path, ColumnMapping{{"name", 0}, {"phone", 1}}, false,
                              [&](size_t done, size_t) {
                                if (added || done != kImportBatchRows) return;
                                added = true;
                                // The till adds two customers while the import waits between batches.
                                shop.ok("save_customer", {{"input", Json{{"name", "Late"}, {"phone", "0333 9999999"}}}});
                                shop.ok("save_customer", {{"input", Json{{"name", "Late Without Phone"}}}});
                              });
  EXPECT_TRUE(added);
  EXPECT_EQ(r.created, static_cast<int64_t>(kImportBatchRows));
  EXPECT_EQ(r.skipped, 2);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), static_cast<int64_t>(rows));
}

}  // namespace
}  // namespace tillane

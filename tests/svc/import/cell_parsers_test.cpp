// The cell parsers and the column mapping, from the examples shops meet.
#include <gtest/gtest.h>

#include <limits>

#include "errors/app_error.h"
#include "svc/import/cell_parsers.h"
#include "svc/import/column_mapping.h"

namespace tillane {
namespace {

TEST(ImportCellParsers, MoneyInPaisa) {
  const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
      {"1,234.50", 123450}, {"Rs 99", 9900}, {"Rs. 250", 25},  // the dot after Rs stays: ".250"
      {"-5", -500},         {"0.125", 13},   {"-0.125", -13},  {"5.", 500}, {".5", 50},
      {"Rs 1,250.50", 125050}, {"", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt},
      {".", std::nullopt},  {"1.2.3", std::nullopt}, {"12-3", std::nullopt}, {"-.", std::nullopt},
      {"99999999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_number_cell(text), want) << text;
}

TEST(ImportCellParsers, QuantitiesAndFlags) {
  const std::vector<std::pair<const char*, std::optional<double>>> qty = {
      {"10 tabs", 10.0}, {"1,000", 1000.0}, {"2.5", 2.5}, {"", std::nullopt}, {"none", std::nullopt}, {"-4", -4.0},
  };
  for (const auto& [text, want] : qty) EXPECT_EQ(parse_quantity_cell(text), want) << text;

  for (const char* yes : {" Yes ", "TRUE", "Rx", "X", "\xE2\x9C\x93", "1", "y"}) EXPECT_TRUE(parse_flag_cell(yes)) << yes;
  for (const char* no : {"no", "0", "n", "false", "\xE2\x9C\x94", "", "yes please"})
    EXPECT_FALSE(parse_flag_cell(no)) << no;
}

TEST(ImportCellParsers, ExpiryDates) {
  for (const char* text : {"2027-06-30", "30/06/2027", "30-06-2027", "30.06.2027", "30/06/27", "2027/06/30", "06/2027",
                           "6-27", "Jun 2027", "june/27", "JUN-27", " 6/2027 ", "+6/2027"}) {
    ExpiryCell e = parse_expiry_cell(text);
    EXPECT_EQ(e.date, std::optional<std::string>("2027-06-30")) << text;
    EXPECT_FALSE(e.unreadable) << text;
  }
  const std::vector<std::pair<const char*, const char*>> other = {
      {"1/2/70", "1970-02-01"}, {"1/2/69", "2069-02-01"}, {"02/2028", "2028-02-29"}, {"Dec 2027", "2027-12-31"},
      {"29/02/2028", "2028-02-29"}, {"feb-27", "2027-02-28"},
  };
  for (const auto& [text, want] : other) EXPECT_EQ(parse_expiry_cell(text).date, std::optional<std::string>(want)) << text;
  for (const char* bad : {"31/02/2027", "13/2027", "2027/06", "soon", "0/2027", "30/06/2027 extra", "xyz 27"}) {
    ExpiryCell e = parse_expiry_cell(bad);
    EXPECT_FALSE(e.date) << bad;
    EXPECT_TRUE(e.unreadable) << bad;
  }
  ExpiryCell empty = parse_expiry_cell("   ");
  EXPECT_FALSE(empty.date);
  EXPECT_FALSE(empty.unreadable);
}

TEST(ImportColumnMapping, NormalisesHeaders) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Product_Name", "product name"}, {"  Pack-Size ", "pack size"}, {"Exp./Date", "exp date"},
      {"MRP (Rs)", "mrp (rs)"},         {"", ""},                     {"\xC3\x9C" "NIT\xC2\xA0\xC2\xA0PRICE", "\xC3\xBC" "nit price"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_header(in), want) << in;
}

ColumnMapping auto_map(const char* kind, std::vector<std::string> headers) {
  for (auto& h : headers) h = normalize_header(h);
  return auto_map_columns(kind, headers);
}

TEST(ImportColumnMapping, ExactMatchesFirstThenWords) {
  struct Case {
    const char* rule;
    const char* kind;
    std::vector<std::string> headers;
    ColumnMapping want;
  };
  const std::vector<Case> cases = {
      {"exact pass then word pass", "customers", {"Customer Name", "Mobile No.", "Udhaar"},
       {{"name", 0}, {"balance", 2}, {"phone", 1}}},
      {"a column goes to the first field only", "customers", {"Phone", "Phone"}, {{"phone", 0}}},
      {"an earlier field claims a word first", "products", {"Min Stock Qty", "Stock Qty"}, {{"stock", 0}}},
      {"an exact match beats a word match", "products", {"Pack", "Pack Unit"}, {{"pack_unit", 1}, {"pack_size", 0}}},
      {"an empty header never matches", "products", {"", "Name"}, {{"name", 1}}},
      {"the templates' headers map exactly", "products",
       {"Name", "Generic", "Strength", "Form", "Manufacturer", "Category", "Barcode", "Unit", "Pack unit",
        "Pack size", "Price", "Cost", "Stock", "Batch", "Expiry", "Rx", "Min stock", "Rack"},
       {{"name", 0}, {"generic", 1}, {"strength", 2}, {"form", 3}, {"manufacturer", 4}, {"category", 5},
        {"barcode", 6}, {"base_unit", 7}, {"pack_unit", 8}, {"pack_size", 9}, {"price", 10}, {"cost", 11},
        {"stock", 12}, {"batch", 13}, {"expiry", 14}, {"rx", 15}, {"min_stock", 16}, {"rack", 17}}},
      {"customer template", "customers", {"Name", "Phone", "Balance", "Credit", "Allergies", "Notes"},
       {{"name", 0}, {"phone", 1}, {"balance", 2}, {"credit", 3}, {"allergies", 4}, {"notes", 5}}},
      {"balance is stock for products", "products", {"Item Name", "Balance", "MRP (Rs)"},
       {{"name", 0}, {"stock", 1}, {"price", 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(auto_map(c.kind, c.headers), c.want) << c.rule;
  try {
    auto_map("Products", {"Name"});
    ADD_FAILURE() << "kind accepted";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "Unknown import type.");
  }
}

TEST(ImportColumnMapping, MappedCellAndTheMappingArgument) {
  ColumnMapping m = {{"name", 0}, {"price", 5}};
  ImportRow row = {"  Panadol ", "x"};
  EXPECT_EQ(mapped_cell(m, row, "name"), "Panadol");
  EXPECT_EQ(mapped_cell(m, row, "price"), "");   // beyond the row
  EXPECT_EQ(mapped_cell(m, row, "stock"), "");   // not mapped
  EXPECT_EQ(decode_column_mapping(Json{{"name", 0}, {"price", 3}}), (ColumnMapping{{"name", 0}, {"price", 3}}));
  for (const Json& bad : {Json{{"name", -1}}, Json{{"name", 1.5}}, Json{{"name", "0"}}, Json::array(), Json(nullptr)})
    EXPECT_THROW(decode_column_mapping(bad), DecodeError) << bad.dump();
}

}  // namespace
}  // namespace tillane

// The import table reader: CSV rules, workbook cells of every kind from files
// LibreOffice wrote, a hand-made xlsb, and the refusals of bad files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "errors/app_error.h"
#include "support/fixture.h"
#include "svc/import/compound_file.h"
#include "svc/import/import_table.h"
#include "svc/import/sheet_cells.h"

namespace tillane {
namespace {

using testing::TempDir;
using testing::write_file;
using Table = ImportTable;

std::string fixture(const std::string& name) {
  return std::string(TILLANE_SOURCE_DIR) + "/tests/fixtures/import/" + name;
}

// The error an action throws, as kind and message.
template <class F>
std::pair<AppError::Kind, std::string> error_of(F f) {
  try {
    f();
  } catch (const AppError& e) {
    return {e.kind(), e.message()};
  }
  ADD_FAILURE() << "no error";
  return {AppError::Kind::Db, ""};
}

TEST(CsvReader, ReadsTextByTheRules) {
  struct Case {
    const char* rule;
    std::string text;
    Table want;
  };
  const std::vector<Case> cases = {
      {"more semicolons than commas in the first line", "Name;Phone;Balance\nAli;0300;1,5\n",
       {{"Name", "Phone", "Balance"}, {"Ali", "0300", "1,5"}}},
      {"one of each keeps the comma", "Name;Phone,Balance\na;b,c\n", {{"Name;Phone", "Balance"}, {"a;b", "c"}}},
      {"a blank first line keeps the comma", "\nA;B,C\n", {{"A;B", "C"}}},
      {"quoted delimiters and line breaks stay in the field", "A,B\n\"x, y\",\"two\nlines\"\n",
       {{"A", "B"}, {"x, y", "two\nlines"}}},
      {"two quotes inside quotes are one", "A\n\"say \"\"hi\"\"\"\n", {{"A"}, {"say \"hi\""}}},
      {"text after a closing quote joins the field", "\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"CR, LF and CRLF all end a record", "a\rb\nc\r\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"ragged rows are neither padded nor cut", "A,B,C\n1\n1,2,3,4\n", {{"A", "B", "C"}, {"1"}, {"1", "2", "3", "4"}}},
      {"fields are trimmed, no-break space too", "  Panadol  ,\xC2\xA0" "0012\xC2\xA0,12.50\n", {{"Panadol", "0012", "12.50"}}},
      {"blank lines and lines of delimiters and spaces give no row", "A\n\n,,,\n , ,\nB\n", {{"A"}, {"B"}}},
      {"leading byte-order marks are removed", "\xEF\xBB\xBF\xEF\xBB\xBFName\nx\n", {{"Name"}, {"x"}}},
      {"a byte that is not UTF-8 reads as U+FFFD", "Caf\xE9,\xF0\x9F\x98\n", {{"Caf\xEF\xBF\xBD", "\xEF\xBF\xBD"}}},
      {"an unterminated quote runs to the end", "A\n\"open,still\n", {{"A"}, {"open,still"}}},
      {"a trailing delimiter makes an empty last field", "a,b,\n", {{"a", "b", ""}}},
      {"an empty text gives no rows", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_csv_text(c.text), c.want) << c.rule;
}

// UTF-16 of a UTF-8 text, little- or big-endian, with its byte-order mark.
std::string utf16(std::u16string_view s, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : s) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(CsvReader, Utf16TextIsDecodedByItsByteOrderMark) {
  const Table want = {{"Name", "Phone"}, {"Caf\u00e9 \U0001F48A", "0300"}};
  for (bool be : {false, true}) {
    EXPECT_EQ(read_csv_text(utf16(u"Name\tPhone\r\nCaf\u00e9 \U0001F48A\t0300\r\n", be)), want) << be;
    EXPECT_EQ(read_csv_text(utf16(u"Name,Phone\nCaf\u00e9 \U0001F48A,0300", be)), want) << be;
  }
  // An unpaired surrogate and an odd last byte read as U+FFFD.
  EXPECT_EQ(read_csv_text(utf16(u"A\xD800" u"B", false) + "x"), (Table{{"A\uFFFDB\uFFFD"}}));
  // Excel's "Unicode text", as another program's library writes it.
  EXPECT_EQ(read_import_table(fixture("products10_utf16.txt")),
            (Table{{"Medicine Name", "Generic", "Strength", "Barcode", "Pack Size", "Price", "Stock", "Expiry", "Rx", "Rack"},
                   {"Panadol", "Paracetamol", "500mg", "8.964E+12", "10", "32.5", "40", "2027-06-30", "FALSE", "A1"},
                   {"Augmentin", "Amoxicillin", "625mg", "8.964E+12", "6", "610", "-2", "2026-01-31", "TRUE", "#N/A"},
                   {"Brufen", "", "400mg", "8.964E+12", "30", "4.25", "0", "2028-12-01", "FALSE", "B2"}}));
}

TEST(CsvReader, TabsDelimitWhenTheFirstLineHasMoreOfThem) {
  EXPECT_EQ(read_csv_text("Name\tPrice\nA, B\t1;2\n"), (Table{{"Name", "Price"}, {"A, B", "1;2"}}));
  // A tie keeps the comma or the semicolon.
  EXPECT_EQ(read_csv_text("a\tb,c\n"), (Table{{"a\tb", "c"}}));
}

TEST(CsvReader, RefusesACellLongerThanASpreadsheetCell) {
  std::string ok(32'767, 'x'), urdu;
  for (int i = 0; i < 32'767; ++i) urdu += "\u06A9";  // two bytes each: characters are counted, not bytes
  EXPECT_EQ(read_csv_text("A," + ok + "\n" + urdu).size(), 2u);
  auto [kind, message] = error_of([&] { read_csv_text("A\n" + ok + "x\n"); });
  EXPECT_EQ(kind, AppError::Kind::Invalid);
  EXPECT_EQ(message, "A cell of this file holds more than 32,767 characters, more than a spreadsheet cell can hold.");
}

TEST(ImportTableReader, ChoosesTheReaderByExtension) {
  TempDir dir;
  const std::string csv = "Name,Price\nPanadol,32\n";
  for (const char* name : {"Stock.CSV", "list.txt", "a.b.csv"}) {
    write_file(dir.path() / name, csv);
    EXPECT_EQ(read_import_table((dir.path() / name).string()), (Table{{"Name", "Price"}, {"Panadol", "32"}})) << name;
  }
  // A CSV without an extension goes to the workbook reader, which knows no such format.
  for (const char* name : {"stock", ".csv", "stock.xlsx.bak"}) {
    write_file(dir.path() / name, csv);
    auto [kind, message] = error_of([&] { read_import_table((dir.path() / name).string()); });
    EXPECT_EQ(kind, AppError::Kind::Invalid) << name;
    EXPECT_EQ(message, "Couldn't open that file: Cannot detect file format") << name;
  }
  // A named workbook format that the bytes are not.
  write_file(dir.path() / "fake.xlsx", csv);
  EXPECT_TRUE(error_of([&] { read_import_table((dir.path() / "fake.xlsx").string()); })
                  .second.starts_with("Couldn't open that file: "));
  // A workbook with another name is tried as each format.
  std::filesystem::copy_file(fixture("kinds.ods"), dir.path() / "kinds.dat");
  EXPECT_EQ(read_import_table((dir.path() / "kinds.dat").string()), read_import_table(fixture("kinds.ods")));
  EXPECT_EQ(file_extension("C:\\Shop\\Stock.XLSX"), "xlsx");
  EXPECT_EQ(file_extension("/tmp/.hidden"), "");
}

TEST(ImportTableReader, RefusesWhatIsNotAReadableRegularFile) {
  TempDir dir;
  auto missing = error_of([&] { read_import_table((dir.path() / "none.csv").string()); });
  EXPECT_EQ(missing.first, AppError::Kind::Io);
  EXPECT_EQ(missing.second, "File error: No such file or directory");

  ASSERT_EQ(::mkfifo((dir.path() / "pipe.csv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.csv");
  for (std::string path : {(dir.path() / "pipe.csv").string(), (dir.path() / "folder.csv").string(),
                           std::string("/dev/zero"), std::string("/dev/null")}) {
    auto [kind, message] = error_of([&] { read_import_table(path); });
    EXPECT_EQ(kind, AppError::Kind::Invalid) << path;
    EXPECT_EQ(message, "That is not a file Tillane can read. Choose a spreadsheet or CSV file.") << path;
  }
  // A link to a regular file is read like the file.
  write_file(dir.path() / "real.csv", "A\nb\n");
  std::filesystem::create_symlink(dir.path() / "real.csv", dir.path() / "link.csv");
  EXPECT_EQ(read_import_table((dir.path() / "link.csv").string()), (Table{{"A"}, {"b"}}));
}

TEST(ImportTableReader, RefusesFilesPastTheSizeLimits) {
  TempDir dir;
  auto sparse = [&](const char* name, uint64_t size) {
    std::string p = (dir.path() / name).string();
    std::ofstream(p).put('A');
    std::filesystem::resize_file(p, size);
    return p;
  };
  EXPECT_EQ(error_of([&] { read_import_table(sparse("big.csv", kMaxCsvBytes + 1)); }).second,
            "This file is larger than 100 MB, which is more than Tillane can import.");
  EXPECT_EQ(error_of([&] { read_import_table(sparse("big.xlsx", kMaxWorkbookBytes + 1)); }).second,
            "This workbook is larger than 200 MB, which is more than Tillane can import.");
}

// A zip archive of the given parts, written with libzip.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
  TempDir dir;
  std::string path = (dir.path() / "a.zip").string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  EXPECT_EQ(zip_close(z), 0);
  return testing::read_file(path);
}

std::string xlsx_with_sheet(const std::string& sheet_xml) {
  return make_zip({
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  });
}

TEST(ImportTableReader, RefusesWorkbooksThatUnpackTooLargeOrClaimTooManyRows) {
  TempDir dir;
  // Megabytes of zeros pack into a few kilobytes each: a small file that unpacks past the limit.
  const std::string zeros(1024 * 1024, '\0');
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 201; ++i) parts.emplace_back("xl/part" + std::to_string(i), zeros);
  write_file(dir.path() / "bomb.xlsx", make_zip(parts));
  ASSERT_LT(std::filesystem::file_size(dir.path() / "bomb.xlsx"), 2'000'000u);
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "bomb.xlsx").string()); }).second,
            "This workbook unpacks to more than 200 MB, which is more than Tillane can import.");

  const std::string claims_rows = "This sheet claims more than 1,000,000 rows, which is more than Tillane can import.";
  write_file(dir.path() / "dim.xlsx", xlsx_with_sheet(R"(<worksheet><dimension ref="A1:B1000001"/><sheetData>
      <row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c></row></sheetData></worksheet>)"));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "dim.xlsx").string()); }).second, claims_rows);
  write_file(dir.path() / "far.xlsx", xlsx_with_sheet(R"(<worksheet><sheetData>
      <row r="1000001"><c r="A1000001"><v>1</v></c></row></sheetData></worksheet>)"));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "far.xlsx").string()); }).second, claims_rows);
  // One million rows exactly is allowed.
  write_file(dir.path() / "edge.xlsx", xlsx_with_sheet(R"(<worksheet><dimension ref="A1:A1000000"/><sheetData>
      <row r="1000000"><c r="A1000000"><v>7</v></c></row></sheetData></worksheet>)"));
  EXPECT_EQ(read_import_table((dir.path() / "edge.xlsx").string()), (Table{{"7"}}));
  // Few rows, each as wide as the widest: the padded grid is refused before it is built.
  std::string wide = "<worksheet><sheetData>";
  for (int r = 1; r <= 1300; ++r)
    wide += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c><c r=\"XFD" +
            std::to_string(r) + "\"><v>2</v></c></row>";
  write_file(dir.path() / "wide.xlsx", xlsx_with_sheet(wide + "</sheetData></worksheet>"));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "wide.xlsx").string()); }).second,
            "This sheet is too large to import: it would hold more than 20,000,000 cells.");
}

TEST(ImportTableReader, XlsxCellsWithoutStylesAndTheirEdgeCases) {
  TempDir dir;
  write_file(dir.path() / "cells.xlsx", xlsx_with_sheet(R"(<worksheet><sheetData>
      <row r="2"><c r="B2" t="inlineStr"><is><t> Name </t></is></c><c r="C2" t="inlineStr"><is><r><t>Rich</t></r><r><t> text</t></r></is></c></row>
      <row r="3"><c r="B3"><v>12.0</v></c><c r="C3" t="b"><v>1</v></c><c r="D3" t="e"><v>#N/A</v></c></row>
      <row r="4"><c r="B4" s="0"/><c r="C4" t="str"><f>A1</f><v>formula text</v></c></row>
      <row r="5"><c r="B5" t="d"><v>2027-06-30T10:30:00</v></c><c r="C5"><v>1E+16</v></c></row>
    </sheetData></worksheet>)"));
  EXPECT_EQ(read_import_table((dir.path() / "cells.xlsx").string()),
            (Table{{"Name", "Rich text", ""}, {"12", "yes", "#N/A"}, {"", "formula text", ""},
                   {"2027-06-30", "10000000000000000", ""}}));
  // Phonetic runs are left out; markup nested 50,000 deep inside a cell costs no stack.
  std::string deep;
  for (int i = 0; i < 50'000; ++i) deep += "<x>";
  for (int i = 0; i < 50'000; ++i) deep += "</x>";
  write_file(dir.path() / "runs.xlsx", xlsx_with_sheet(R"(<worksheet><sheetData><row r="1">
      <c r="A1" t="inlineStr"><is><r><t>Pana</t></r><rPh><t>ignored</t></rPh><r><t>dol</t></r></is></c>
      <c r="B1"><v>7</v>)" + deep + R"(</c></row></sheetData></worksheet>)"));
  EXPECT_EQ(read_import_table((dir.path() / "runs.xlsx").string()), (Table{{"Panadol", "7"}}));
  // Rows and cells out of order are put in place; at one place the later cell wins.
  write_file(dir.path() / "order.xlsx", xlsx_with_sheet(R"(<worksheet><sheetData>
      <row r="3"><c r="C3"><v>33</v></c><c r="A3"><v>31</v></c></row>
      <row r="1"><c r="B1"><v>12</v></c><c r="B1" t="str"><v>12b</v></c></row>
      <row r="2"><c r="A2"><v>21</v></c><c r="C3" t="str"><v>33b</v></c></row>
    </sheetData></worksheet>)"));
  EXPECT_EQ(read_import_table((dir.path() / "order.xlsx").string()),
            (Table{{"", "12b", ""}, {"21", "", ""}, {"31", "", "33b"}}));
  write_file(dir.path() / "empty.xlsx", xlsx_with_sheet("<worksheet><sheetData/></worksheet>"));
  EXPECT_EQ(read_import_table((dir.path() / "empty.xlsx").string()), Table{});
  write_file(dir.path() / "nosheet.xlsx",
             make_zip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "nosheet.xlsx").string()); }).second,
            "The file has no sheets.");
  write_file(dir.path() / "badsheet.xlsx", xlsx_with_sheet("<worksheet><sheetData><row>"));
  EXPECT_TRUE(error_of([&] { read_import_table((dir.path() / "badsheet.xlsx").string()); })
                  .second.starts_with("Couldn't read the first sheet: "));
}

TEST(SheetCells, NumbersBecomeShortTextsWithoutExponents) {
  using import_cells::number_text;
  const std::vector<std::pair<double, std::string>> cases = {
      {12.0, "12"}, {-3.0, "-3"}, {8964000110012.0, "8964000110012"}, {0.1, "0.1"}, {1234.5, "1234.5"},
      {1e15, "1000000000000000"}, {1e16, "10000000000000000"}, {-0.0, "0"}, {0.3, "0.3"},
      {1e15 - 0.5, "999999999999999.5"}, {1e-7, "0.0000001"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(number_text(v), want) << v;
}

TEST(SheetCells, DateSerialsFollowBothDateSystems) {
  using import_cells::serial_date_text;
  struct Case {
    double serial;
    bool date1904;
    const char* want;
  };
  const std::vector<Case> cases = {
      {1, false, "1900-01-01"},    {59, false, "1900-02-28"},   {60, false, "1900-02-28"},
      {61, false, "1900-03-01"},   {46568, false, "2027-06-30"}, {46568.75, false, "2027-06-30"},
      {0.5, false, "1899-12-31"},  {0, true, "1904-01-01"},     {45106, true, "2027-06-30"},
      {2958465, false, "9999-12-31"}, {2958466, false, ""},      {NAN, false, ""},
      {-1e300, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_date_text(c.serial, c.date1904), c.want) << c.serial;
}

TEST(SheetCells, DateFormatCodes) {
  using import_cells::is_date_format_code;
  for (const char* code : {"dd/mm/yyyy", "yyyy-mm-dd", "[h]:mm:ss", "mmm-yy", "[$-409]d-mmm-yy;@", "hh:mm AM/PM"})
    EXPECT_TRUE(is_date_format_code(code)) << code;
  for (const char* code : {"General", "0.00", "#,##0 \"days\"", "[Red]0.0", "0.00E+00", "\\d0", "@"})
    EXPECT_FALSE(is_date_format_code(code)) << code;
}

std::string ods_with_table(const std::string& table_xml) {
  return make_zip({
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml",
       R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
           table_xml + "</office:spreadsheet></office:body></office:document-content>"},
  });
}

TEST(ImportTableReader, OdsRepeatsAndParagraphs) {
  TempDir dir;
  write_file(dir.path() / "r.ods", ods_with_table(R"(<table:table table:name="A">
      <table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"/><table:table-cell table:number-columns-repeated="1000"/></table:table-row>
      <table:table-row><table:table-cell office:value-type="string"><text:p>two<text:s text:c="2"/>spaces</text:p><text:p>second line</text:p></table:table-cell>
        <table:table-cell office:value-type="time" office:time-value="PT12H00M00S"/><table:table-cell office:value-type="percentage" office:value="0.25"/></table:table-row>
      <table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
    </table:table>)"));
  EXPECT_EQ(read_import_table((dir.path() / "r.ods").string()),
            (Table{{"7", "7", ""}, {"7", "7", ""}, {"two  spaces\nsecond line", "PT12H00M00S", "0.25"}}));
  // A repeated row of values that would fill too many cells is refused before it is built.
  write_file(dir.path() / "big.ods", ods_with_table(R"(<table:table table:name="A">
      <table:table-row table:number-rows-repeated="900000"><table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="1"/></table:table-row>
    </table:table>)"));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "big.ods").string()); }).second,
            "This sheet is too large to import: it would hold more than 20,000,000 cells.");
  write_file(dir.path() / "none.ods", ods_with_table(""));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "none.ods").string()); }).second, "The file has no sheets.");
}

TEST(ImportTableReader, OdsMarkupDepthAndRepeatCountsCostNoMoreThanTheirCells) {
  TempDir dir;
  auto read = [&](const std::string& table_xml) {
    write_file(dir.path() / "t.ods", ods_with_table("<table:table table:name=\"A\">" + table_xml + "</table:table>"));
    return read_import_table((dir.path() / "t.ods").string());
  };
  auto refusal = [&](const std::string& table_xml) { return error_of([&] { read(table_xml); }).second; };
  auto cell_of = [](const std::string& paragraph) {
    return "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + paragraph +
           "</text:p></table:table-cell></table:table-row>";
  };
  // 50,000 nested spans: one level of the walk each would overflow the stack.
  std::string deep;
  for (int i = 0; i < 50'000; ++i) deep += "<text:span>";
  deep += "deep";
  for (int i = 0; i < 50'000; ++i) deep += "</text:span>";
  EXPECT_EQ(read(cell_of("a" + deep + "<text:note><text:p>not this</text:p></text:note>")), (Table{{"adeep"}}));

  // Spaces repeated past what a cell holds, in one element or in many.
  const std::string too_long =
      "A cell of this file holds more than 32,767 characters, more than a spreadsheet cell can hold.";
  EXPECT_EQ(refusal(cell_of("<text:s text:c=\"18446744073709551615\"/>")), too_long);
  std::string many;
  for (int i = 0; i < 20'000; ++i) many += "<text:s text:c=\"10000\"/>";
  EXPECT_EQ(refusal(cell_of(many)), too_long);
  EXPECT_EQ(read(cell_of("x<text:s text:c=\"32765\"/>y"))[0][0].size(), 32'767u);
  // The paragraph of a number cell only shows its value: it is not read.
  EXPECT_EQ(read("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>"
                 "<text:s text:c=\"99999\"/></text:p></table:table-cell></table:table-row>"),
            (Table{{"5"}}));

  // One row of values repeated past the cell or text limits is refused before it is repeated.
  const std::string row20 =
      "<table:table-cell table:number-columns-repeated=\"20\" office:value-type=\"float\" office:value=\"1\"/>";
  EXPECT_EQ(refusal("<table:table-row table:number-rows-repeated=\"999999\">" + row20 + row20 + "</table:table-row>"),
            "This sheet is too large to import: it would hold more than 20,000,000 cells.");
  EXPECT_EQ(refusal("<table:table-row table:number-rows-repeated=\"18446744073709551615\">" + row20 +
                    "</table:table-row>"),
            "This sheet claims more than 1,000,000 rows, which is more than Tillane can import.");
  const std::string long_text(30'000, 'w');
  EXPECT_EQ(refusal("<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell "
                    "table:number-columns-repeated=\"16384\" office:value-type=\"string\"><text:p>" +
                    long_text + "</text:p></table:table-cell></table:table-row>"),
            "This file is too large to import: its cells hold more than 256 MB of text.");

  // Spreadsheets pad with huge runs of empty rows and cells: those cost nothing.
  Table padded = read("<table:table-row>" + row20.substr(0, row20.find("20")) + "2\" office:value-type=\"float\" office:value=\"1\"/>"
                      "<table:table-cell table:number-columns-repeated=\"18446744073709551615\"/></table:table-row>"
                      "<table:table-row table:number-rows-repeated=\"18446744073709551615\"><table:table-cell "
                      "table:number-columns-repeated=\"16384\"/></table:table-row>");
  EXPECT_EQ(padded, (Table{{"1", "1"}}));
}

// The table every workbook fixture holds (LibreOffice wrote them from one typed sheet).
const Table kKinds = {
    {"Name", "Barcode", "Price", "Expiry", "Rx", "Check", "Big"},
    {"Panadol", "8964000110012", "32.5", "2027-06-30", "yes", "#DIV/0!", "10000000000000000"},
    {"Augmentin", "", "12", "2027-06-30", "no", "#N/A", "0.1"},
    {"0012", "-3", "1234.5", "1900-02-28", "", "", "1000000000000000"},
    {"Leap", "", "", "1900-03-01", "", "", ""},
};

TEST(ImportTableReader, WorkbooksWrittenByLibreOfficeGiveTheSameTable) {
  // First sheet only, from its first used row and column; blank rows dropped;
  // the blank-text cell in the last row still widens the used area.
  EXPECT_EQ(read_import_table(fixture("kinds.xlsx")), kKinds);
  EXPECT_EQ(read_import_table(fixture("kinds.ods")), kKinds);
  EXPECT_EQ(read_import_table(fixture("dates1904.xlsx")),
            (Table{{"Name", "Expiry"}, {"Base", "1904-01-01"}, {"Later", "2027-06-30"}}));
  EXPECT_EQ(read_import_table(fixture("dates1904.ods")),
            (Table{{"Name", "Expiry"}, {"Base", "1904-01-01"}, {"Later", "2027-06-30"}}));
}

// The ten-column products sheet that another program's spreadsheet library
// wrote (gen/make_fixtures.mjs), and LibreOffice's conversions of it.
const Table kProducts = {
    {"Medicine Name", "Generic", "Strength", "Barcode", "Pack Size", "Price", "Stock", "Expiry", "Rx", "Rack"},
    {"Panadol", "Paracetamol", "500mg", "8964000110012", "10", "32.5", "40", "2027-06-30", "no", "A1"},
    {"Augmentin", "Amoxicillin", "625mg", "8964000110029", "6", "610", "-2", "2026-01-31", "yes", "#N/A"},
    {"Brufen", "", "400mg", "8964000110036", "30", "4.25", "0", "2028-12-01", "no", "B2"},
};

TEST(ImportTableReader, WorkbooksWrittenByOtherProgramsKeepEveryColumn) {
  // Its xlsb rows start with one full cell record; the other cells are the
  // short records (no column of their own), with and without shared strings.
  for (const char* name : {"products10.xlsb", "products10_sst.xlsb", "products10.xlsx", "products10_lo.xlsx"})
    EXPECT_EQ(read_import_table(fixture(name)), kProducts) << name;
  // LibreOffice's ods keeps a boolean as the number of a TRUE() formula.
  Table numbers;
  for (ImportRow row : kProducts) {
    if (row[8] == "yes" || row[8] == "no") row[8] = row[8] == "yes" ? "1" : "0";
    numbers.push_back(row);
  }
  EXPECT_EQ(read_import_table(fixture("products10_lo.ods")), numbers);
}

TEST(ImportTableReader, XlsThroughFreeXlAgreesWhereFreeXlKeepsTheCellKind) {
  // FreeXL leaves formula results empty (LibreOffice writes an error value as
  // a formula); every other cell must match the other formats, booleans and
  // the 1900 leap day included.
  Table xls = read_import_table(fixture("kinds.xls"));
  ASSERT_EQ(xls.size(), kKinds.size());
  for (size_t r = 0; r < xls.size(); ++r) {
    ASSERT_EQ(xls[r].size(), kKinds[r].size()) << r;
    for (size_t c : {0u, 1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(xls[r][c], kKinds[r][c]) << r << "," << c;
  }
  // The 1904 date system: FreeXL reads its base day itself as the day after.
  EXPECT_EQ(read_import_table(fixture("dates1904.xls"))[2], (ImportRow{"Later", "2027-06-30"}));
}

TEST(ImportTableReader, XlsOfAnySizeFromAnotherProgram) {
  // 4.5 KB: its workbook stream lies in the small-stream area, after another
  // small stream, under a root entry not named "Root Entry".
  EXPECT_EQ(read_import_table(fixture("products10.xls")), kProducts);
  Table many = read_import_table(fixture("products300.xls"));
  ASSERT_EQ(many.size(), 301u);
  EXPECT_EQ(many[0], kProducts[0]);
  EXPECT_EQ(many[299][0], "Augmentin 299");
  EXPECT_EQ(many[299][9], "#N/A");
  // LibreOffice's conversion: its booleans and #N/A are formulas.
  Table lo = read_import_table(fixture("products10_lo.xls"));
  ASSERT_EQ(lo.size(), kProducts.size());
  for (size_t r = 0; r < lo.size(); ++r)
    for (size_t c = 0; c < 8; ++c) EXPECT_EQ(lo[r][c], kProducts[r][c]) << r << "," << c;
  // A cut or looping container is refused, not followed.
  TempDir dir;
  std::string bytes = testing::read_file(fixture("products10.xls"));
  write_file(dir.path() / "cut.xls", bytes.substr(0, 2000));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "cut.xls").string()); }).second,
            "Couldn't open that file: the workbook's container is damaged");
  std::string loop = bytes;
  for (int i = 0; i < 4; ++i) loop[512 + 4 * 3 + i] = "\x03\0\0\0"[i];  // sector 3 leads to itself
  write_file(dir.path() / "loop.xls", loop);
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "loop.xls").string()); }).second,
            "Couldn't open that file: the workbook's container is damaged");
}

TEST(ImportTableReader, AnXlsThatBreaksFreeXlIsRefusedAndTheProgramGoesOn) {
  // Found by fuzzing: FreeXL reads past its own buffer on this 4 KB file and
  // the process dies of SIGSEGV. FreeXL runs in a child process of its own.
  auto [kind, message] = error_of([&] { read_import_table(fixture("freexl_overread.xls")); });
  EXPECT_EQ(message, "Couldn't read the first sheet: the workbook is damaged");
  // The reader still works afterwards, in this process.
  EXPECT_EQ(read_import_table(fixture("products10.xls")), kProducts);
}

TEST(ImportTableReader, XlsSheetsClaimingTooManyCellsAreRefusedBeforeFreeXlAllocatesThem) {
  // FreeXL allocates each sheet's whole grid: one sheet claims 65,536 × 256
  // cells in its DIMENSIONS record, the other has none but a cell at the far corner.
  auto rec = [](uint16_t type, const std::string& body) {
    std::string out;
    for (uint32_t v : {uint32_t{type}, static_cast<uint32_t>(body.size())}) out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8);
    return out + body;
  };
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const std::string bof_sheet = rec(0x0809, le(0x0600, 2) + le(0x0010, 2) + std::string(12, '\0'));
  std::string sheet1 = bof_sheet + rec(0x0200, le(0, 4) + le(65536, 4) + le(0, 2) + le(256, 2) + le(0, 2)) + rec(0x000A, "");
  std::string sheet2 = bof_sheet + rec(0x0203, le(65535, 2) + le(255, 2) + le(15, 2) + std::string(8, '\0')) + rec(0x000A, "");
  auto boundsheet = [&](uint32_t at, const char* name) {
    return rec(0x0085, le(at, 4) + le(0, 2) + le(std::strlen(name), 1) + le(0, 1) + name);
  };
  std::string globals_start = rec(0x0809, le(0x0600, 2) + le(0x0005, 2) + std::string(12, '\0'));
  size_t globals_size = globals_start.size() + boundsheet(0, "A").size() * 2 + rec(0x000A, "").size();
  std::string biff = globals_start + boundsheet(static_cast<uint32_t>(globals_size), "A") +
                     boundsheet(static_cast<uint32_t>(globals_size + sheet1.size()), "B") + rec(0x000A, "") + sheet1 + sheet2;
  TempDir dir;
  write_file(dir.path() / "claims.xls", import_cells::plain_compound_file(biff));
  EXPECT_EQ(error_of([&] { read_import_table((dir.path() / "claims.xls").string()); }).second,
            "This sheet is too large to import: it would hold more than 20,000,000 cells.");
}

// ---- a hand-made xlsb: LibreOffice cannot write the format ----

void put_varint(std::string& out, uint32_t v) {
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
}
void put_le(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::string wide(const std::u16string& s) {
  std::string out;
  put_le(out, s.size(), 4);
  for (char16_t c : s) put_le(out, c, 2);
  return out;
}
std::string rec(uint32_t type, const std::string& body) {
  std::string out;
  put_varint(out, type);
  put_varint(out, static_cast<uint32_t>(body.size()));
  return out + body;
}
std::string cell(uint32_t col, uint32_t style, const std::string& value) {
  std::string b;
  put_le(b, col, 4);
  put_le(b, style, 4);
  return b + value;
}
std::string le(uint64_t v, int n) {
  std::string s;
  put_le(s, v, n);
  return s;
}
std::string f64(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return le(bits, 8);
}

std::string make_xlsb(bool date1904) {
  std::string wb = rec(0x83, "") + rec(0x99, le(date1904 ? 1 : 0, 4)) +
                   rec(0x9C, le(0, 4) + le(1, 4) + wide(u"rId1") + wide(u"Stock")) +
                   rec(0x9C, le(0, 4) + le(2, 4) + wide(u"rId9") + wide(u"Other")) + rec(0x84, "");
  std::string sst = rec(0x9F, le(2, 4) + le(2, 4)) + rec(0x13, std::string(1, '\0') + wide(u"  Panadol ")) +
                    rec(0x13, std::string(1, '\0') + wide(u"Caf\u00e9 \U0001F48A")) + rec(0xA0, "");
  // Cell formats: 0 General, 1 the built-in date 14, 2 a custom date code 164.
  std::string styles = rec(0x2C, le(164, 2) + wide(u"dd/mm/yyyy")) + rec(0x272, "") +
                       rec(0x2F, le(0, 2) + le(14, 2)) + rec(0x273, "") + rec(0x269, "") +
                       rec(0x2F, le(0, 2) + le(0, 2)) + rec(0x2F, le(0, 2) + le(14, 2)) +
                       rec(0x2F, le(0, 2) + le(164, 2)) + rec(0x26A, "");
  auto row = [](uint32_t r) { return rec(0x00, le(r, 4) + std::string(13, '\0')); };
  std::string sheet = rec(0x81, "") + rec(0x94, le(1, 4) + le(4, 4) + le(1, 4) + le(6, 4)) + rec(0x91, "") +
                      row(1) + rec(0x07, cell(1, 0, le(0, 4))) + rec(0x06, cell(2, 0, wide(u"Price"))) +
                      rec(0x06, cell(3, 0, wide(u"Expiry"))) + rec(0x06, cell(4, 0, wide(u"Rx"))) +
                      rec(0x06, cell(5, 0, wide(u"Check"))) + rec(0x06, cell(6, 0, wide(u"Pack"))) +
                      row(2) + rec(0x07, cell(1, 0, le(1, 4))) + rec(0x05, cell(2, 0, f64(32.5))) +
                      rec(0x02, cell(3, 1, le((46568u << 2) | 2, 4))) + rec(0x04, cell(4, 0, le(1, 1))) +
                      rec(0x0B, cell(5, 0, le(0x2A, 1))) + rec(0x09, cell(6, 0, f64(10.0))) +
                      row(3) + rec(0x01, cell(1, 0, "")) + row(4) + rec(0x06, cell(1, 0, wide(u"Brufen"))) +
                      rec(0x02, cell(2, 0, le((1234u << 2) | 3, 4))) + rec(0x05, cell(3, 2, f64(0))) +
                      rec(0x0A, cell(4, 0, le(0, 1))) + rec(0x03, cell(5, 0, le(0x07, 1))) +
                      rec(0x08, cell(6, 0, wide(u" strip ") + le(0, 2))) + rec(0x92, "") + rec(0x82, "");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return make_zip({
      {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                          "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
      {"xl/workbook.bin", wb},
      {"xl/_rels/workbook.bin.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.bin\"/>" +
           "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.bin\"/>" +
           "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.bin\"/></Relationships>"},
      {"xl/sharedStrings.bin", sst},
      {"xl/styles.bin", styles},
      {"xl/worksheets/sheet1.bin", sheet},
  });
}

TEST(ImportTableReader, XlsbRecordsOfEveryCellKind) {
  TempDir dir;
  write_file(dir.path() / "stock.xlsb", make_xlsb(false));
  const Table want = {
      {"Panadol", "Price", "Expiry", "Rx", "Check", "Pack"},
      {"Caf\u00e9 \U0001F48A", "32.5", "2027-06-30", "yes", "#N/A", "10"},
      {"Brufen", "12.34", "1904-01-01", "no", "#DIV/0!", "strip"},
  };
  Table got = read_import_table((dir.path() / "stock.xlsb").string());
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2][0], "Brufen");
  EXPECT_EQ(got[2][2], "1899-12-31");  // serial 0 in the 1900 system
  // The same file with the 1904 flag moves only the date cells.
  write_file(dir.path() / "s1904.xlsb", make_xlsb(true));
  Table d1904 = read_import_table((dir.path() / "s1904.xlsb").string());
  ASSERT_EQ(d1904.size(), 3u);
  EXPECT_EQ(d1904[1][2], "2031-07-01");
  EXPECT_EQ(d1904[2], want[2]);
  // Found without the extension too.
  std::filesystem::copy_file(dir.path() / "stock.xlsb", dir.path() / "stock");
  EXPECT_EQ(read_import_table((dir.path() / "stock").string()), got);
}

}  // namespace
}  // namespace tillane

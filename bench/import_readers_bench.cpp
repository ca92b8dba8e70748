// The import table reader, one benchmark per reader, each reporting how far
// the process's peak resident memory rose while it read (the kernel's peak
// mark is reset first), against the size of the file and of its unpacked
// parts: a reader should stay within a small multiple of its input.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstring>
#include <fstream>

#include "bench_support.h"
#include "svc/import/import_table.h"

namespace tillane::bench {
namespace {

// Resident memory in kB from /proc/self/status ("VmRSS", "VmHWM").
double status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key) && line[std::strlen(key)] == ':') return std::stod(line.substr(std::strlen(key) + 1));
  return 0;
}

struct Input {
  std::filesystem::path path;
  double unpacked_bytes;
};

void measure(benchmark::State& st, const Input& in) {
  const double file_bytes = static_cast<double>(std::filesystem::file_size(in.path));
  double growth_kb = 0;
  size_t rows = 0;
  for (auto _ : st) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the present VmRSS
    const double before = status_kb("VmRSS");
    {
      ImportTable t = read_import_table(in.path.string());
      rows = t.size();
      benchmark::DoNotOptimize(t);
    }
    growth_kb = status_kb("VmHWM") - before;
  }
  st.counters["rows"] = static_cast<double>(rows);
  st.counters["input_mb"] = file_bytes / 1048576;
  st.counters["unpacked_mb"] = in.unpacked_bytes / 1048576;
  st.counters["peak_growth_mb"] = growth_kb / 1024;
  st.counters["x_input"] = growth_kb * 1024 / file_bytes;
  st.counters["x_unpacked"] = growth_kb * 1024 / in.unpacked_bytes;
}

Input write_text(const TempDir& dir, const char* name, const std::string& text) {
  auto p = dir.path() / name;
  std::ofstream(p, std::ios::binary) << text;
  return {p, static_cast<double>(text.size())};
}

Input write_zip(const TempDir& dir, const char* name, const std::vector<std::pair<std::string, std::string>>& parts) {
  auto p = dir.path() / name;
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  double unpacked = 0;
  for (const auto& [part, data] : parts) {
    zip_file_add(z, part.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
    unpacked += static_cast<double>(data.size());
  }
  zip_close(z);
  return {p, unpacked};
}

constexpr size_t k20MB = 20u * 1024 * 1024;
constexpr int kSheetRows = 200'000;

void BM_ReadCsvOneLetterLines(benchmark::State& st) {
  TempDir dir;
  std::string text = "Name\n";
  while (text.size() < k20MB) text += "a\n";
  measure(st, write_text(dir, "letters.csv", text));
}

void BM_ReadCsvOneLineOfTenMillionFields(benchmark::State& st) {
  TempDir dir;
  std::string text;
  while (text.size() < k20MB) text += "a,";
  measure(st, write_text(dir, "fields.csv", text));
}

void BM_ReadCsvProducts(benchmark::State& st) {
  TempDir dir;
  std::string text = "Name,Generic,Barcode,Pack size,Price,Cost,Stock,Expiry,Rack\n";
  const std::string row = "Panadol Extra 500mg tablets,Paracetamol,8964000110012,10,32.50,25,40,30/06/2027,A1\n";
  while (text.size() < k20MB) text += row;
  measure(st, write_text(dir, "products.csv", text));
}

void BM_ReadCsvUtf16(benchmark::State& st) {
  TempDir dir;
  std::string text = "\xFF\xFE";
  const std::string row = "Panadol\t32.5\t40\r\n";
  while (text.size() < k20MB)
    for (char c : row) text += c, text += '\0';
  measure(st, write_text(dir, "unicode.txt", text));
}

void BM_ReadXlsx(benchmark::State& st) {
  TempDir dir;
  std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (int i = 0; i < 1000; ++i) sst += "<si><t>Generic " + std::to_string(i) + "</t></si>";
  sst += "</sst>";
  std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= kSheetRows; ++r) {
    std::string rs = std::to_string(r);
    sheet += "<row r=\"" + rs + "\"><c r=\"A" + rs + "\" t=\"inlineStr\"><is><t>Medicine " + rs + "</t></is></c><c r=\"B" +
             rs + "\" t=\"s\"><v>" + std::to_string(r % 1000) + "</v></c><c r=\"C" + rs + "\"><v>8964000" + rs +
             "</v></c><c r=\"D" + rs + "\"><v>10</v></c><c r=\"E" + rs + "\"><v>32.5</v></c><c r=\"F" + rs +
             "\"><v>40</v></c><c r=\"G" + rs + "\" t=\"b\"><v>0</v></c><c r=\"H" + rs + "\" t=\"str\"><v>A1</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  measure(st, write_zip(dir, "products.xlsx",
                        {{"xl/workbook.xml",
                          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                          "r:id=\"rId1\"/></sheets></workbook>"},
                         {"xl/_rels/workbook.xml.rels",
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                          "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                          "</Relationships>"},
                         {"xl/sharedStrings.xml", sst},
                         {"xl/worksheets/sheet1.xml", sheet}}));
}

// xlsb records: a type and a length as 7-bit groups, then the body.
void put_le(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::string rec(uint32_t type, const std::string& body) {
  std::string out;
  for (uint32_t v : {type, static_cast<uint32_t>(body.size())}) do {
      unsigned char b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      out.push_back(static_cast<char>(b));
    } while (v);
  return out + body;
}
std::string le(uint64_t v, int n) {
  std::string s;
  put_le(s, v, n);
  return s;
}
std::string wide(const std::string& ascii) {
  std::string out = le(ascii.size(), 4);
  for (char c : ascii) out += c, out += '\0';
  return out;
}

void BM_ReadXlsb(benchmark::State& st) {
  TempDir dir;
  std::string sheet = rec(0x91, "");
  for (int r = 0; r < kSheetRows; ++r) {
    sheet += rec(0x00, le(r, 4) + std::string(13, '\0'));
    sheet += rec(0x06, le(0, 4) + le(0, 4) + wide("Medicine " + std::to_string(r)));  // the full first cell
    sheet += rec(0x11, le(0, 4) + wide("Paracetamol")) + rec(0x0D, le(0, 4) + le((10u << 2) | 2, 4)) +
             rec(0x10, le(0, 4) + std::string("\0\0\0\0\0\x40\x40\x40", 8)) + rec(0x0F, le(0, 4) + le(1, 1)) +
             rec(0x0E, le(0, 4) + le(0x2A, 1)) + rec(0x0C, le(0, 4)) + rec(0x11, le(0, 4) + wide("A1"));
  }
  sheet += rec(0x92, "");
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  measure(st, write_zip(dir, "products.xlsb",
                        {{"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                                             "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
                         {"xl/workbook.bin", rec(0x83, "") + rec(0x9C, le(0, 4) + le(1, 4) + wide("rId1") + wide("S")) +
                                                 rec(0x84, "")},
                         {"xl/_rels/workbook.bin.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                                                            "worksheet\" Target=\"worksheets/sheet1.bin\"/></Relationships>"},
                         {"xl/worksheets/sheet1.bin", sheet}}));
}

std::string ods_content(const std::string& rows) {
  return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
         "<table:table table:name=\"S\">" + rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
}

void BM_ReadOds(benchmark::State& st) {
  TempDir dir;
  std::string rows;
  auto s = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  auto f = [](const char* v) {
    return std::string("<table:table-cell office:value-type=\"float\" office:value=\"") + v + "\"><text:p>" + v +
           "</text:p></table:table-cell>";
  };
  for (int r = 0; r < kSheetRows; ++r)
    rows += "<table:table-row>" + s("Medicine " + std::to_string(r)) + s("Paracetamol") + f("8964000110012") + f("10") +
            f("32.5") + f("40") + s("A1") + "<table:table-cell table:number-columns-repeated=\"16377\"/></table:table-row>";
  rows += "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
          "table:number-columns-repeated=\"16384\"/></table:table-row>";
  measure(st, write_zip(dir, "products.ods",
                        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                         {"content.xml", ods_content(rows)}}));
}

// One row of 20 values repeated 999,999 times: 20 million cells from 1 KB,
// the most the cell limit lets through.
void BM_ReadOdsRepeatedRow(benchmark::State& st) {
  TempDir dir;
  measure(st, write_zip(dir, "repeat.ods",
                        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                         {"content.xml", ods_content("<table:table-row table:number-rows-repeated=\"999999\">"
                                                     "<table:table-cell table:number-columns-repeated=\"20\" "
                                                     "office:value-type=\"float\" office:value=\"1\"/></table:table-row>")}}));
}

void BM_ReadXls(benchmark::State& st) {
  std::filesystem::path p = std::string(TILLANE_SOURCE_DIR) + "/tests/fixtures/import/products5000.xls";
  measure(st, {p, static_cast<double>(std::filesystem::file_size(p))});
}

BENCHMARK(BM_ReadCsvOneLetterLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadCsvOneLineOfTenMillionFields)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadCsvProducts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadCsvUtf16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadXlsb)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadOds)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadOdsRepeatedRow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tillane::bench

// The import on a database file as the program opens it: the preview of a
// 10,000-row workbook, and runs of 10,000 new products with stock and expiry
// and of 10,000 customers, each into a fresh shop. Also the CSV reader on a
// 50 MB file, reporting the growth of the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "bench_support.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "svc/import/import_run.h"

namespace tillane::bench {
namespace {

constexpr int kRows = 10000;

std::string product_csv() {
  std::string csv = "Name,Strength,Barcode,Pack size,Price,Cost,Stock,Expiry,Batch\n";
  for (int i = 0; i < kRows; ++i)
    csv += "Medicine " + std::to_string(i) + "," + std::to_string(100 + i % 7 * 50) + "mg,89640" +
           std::to_string(1000000 + i) + ",10," + std::to_string(30 + i % 90) + ",25," + std::to_string(1 + i % 40) +
           ",30/06/2027,B" + std::to_string(i) + "\n";
  return csv;
}

std::string customer_csv() {
  std::string csv = "Name,Phone,Balance,Credit\n";
  for (int i = 0; i < kRows; ++i)
    csv += "Customer " + std::to_string(i) + ",0300-" + std::to_string(1000000 + i) + "," +
           std::to_string(i % 3 == 0 ? i % 5000 : 0) + ",yes\n";
  return csv;
}

// A workbook of kRows rows of eight cells, most of them shared strings.
std::string product_xlsx(const std::filesystem::path& dir) {
  std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  int strings = 0;
  auto s = [&](const std::string& text, const std::string& ref) {
    sst += "<si><t>" + text + "</t></si>";
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(strings++) + "</v></c>";
  };
  auto n = [](double v, const std::string& ref) { return "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>"; };
  for (int r = 1; r <= kRows + 1; ++r) {
    std::string rs = std::to_string(r);
    sheet += "<row r=\"" + rs + "\">";
    if (r == 1) {
      for (auto [h, c] : {std::pair{"Name", "A"}, {"Generic", "B"}, {"Strength", "C"}, {"Barcode", "D"},
                          {"Pack size", "E"}, {"Price", "F"}, {"Stock", "G"}, {"Expiry", "H"}})
        sheet += s(h, std::string(c) + rs);
    } else {
      sheet += s("Medicine " + rs, "A" + rs) + s("Generic " + std::to_string(r % 300), "B" + rs) +
               s("500mg", "C" + rs) + n(8964000000000.0 + r, "D" + rs) + n(10, "E" + rs) + n(32.5, "F" + rs) +
               n(r % 40, "G" + rs) + s("30/06/2027", "H" + rs);
    }
    sheet += "</row>";
  }
  sst += "</sst>";
  sheet += "</sheetData></worksheet>";
  std::string path = (dir / "stock.xlsx").string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
       "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", sst},
  };
  for (const auto& [name, data] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(z);
  return path;
}

// A fresh shop in a database file with an owner to import as.
struct ImportShop {
  TempDir dir;
  std::shared_ptr<AppState> state;
  Session owner;
  ImportShop() {
    auto path = dir.path() / "tillane.db";
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    db::run_migrations(db);
    std::string now = now_rfc3339();
    db.run("INSERT INTO roles (id, name, is_system, created_at, updated_at) VALUES ('r1', 'Owner', 1, ?1, ?1)", now);
    db.run("INSERT INTO users (id, name, role_id, pin_hash, created_at, updated_at) VALUES ('u1', 'Sana', 'r1', 'x', ?1, ?1)",
           now);
    state = std::make_shared<AppState>("bench", dir.path(), path, std::make_shared<SyncWake>(), std::move(db));
    owner.user_id = "u1";
    owner.name = "Sana";
    owner.role_id = "r1";
    owner.role_name = "Owner";
  }
};

void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void BM_ImportPreviewXlsx10k(benchmark::State& st) {
  TempDir dir;
  std::string path = product_xlsx(dir.path());
  Session owner;
  owner.role_name = "Owner";
  timed(st, [&](size_t) {
    ImportPreview p = import_preview(owner, "products", path);
    if (p.total != kRows) throw std::runtime_error("wrong row count");
  });
}
BENCHMARK(BM_ImportPreviewXlsx10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportRun10kProducts(benchmark::State& st) {
  TempDir files;
  write(files.path() / "p.csv", product_csv());
  ColumnMapping map{{"name", 0}, {"strength", 1}, {"barcode", 2}, {"pack_size", 3}, {"price", 4},
                    {"cost", 5},   {"stock", 6},    {"expiry", 7},  {"batch", 8}};
  timed(st, [&](size_t) {
    ImportShop shop;
    ImportResult r = run_import(*shop.state, shop.owner, "products", (files.path() / "p.csv").string(), map, false);
    if (r.created != kRows) throw std::runtime_error("created " + std::to_string(r.created));
  });
}
BENCHMARK(BM_ImportRun10kProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportRun10kCustomers(benchmark::State& st) {
  TempDir files;
  write(files.path() / "c.csv", customer_csv());
  ColumnMapping map{{"name", 0}, {"phone", 1}, {"balance", 2}, {"credit", 3}};
  timed(st, [&](size_t) {
    ImportShop shop;
    ImportResult r = run_import(*shop.state, shop.owner, "customers", (files.path() / "c.csv").string(), map, false);
    if (r.created != kRows) throw std::runtime_error("created " + std::to_string(r.created));
  });
}
BENCHMARK(BM_ImportRun10kCustomers)->Unit(benchmark::kMillisecond)->Iterations(3);

// A million customers in one run: the rate of the slowest stretch of 50,000
// rows against the first, so a run that slows as the table grows shows.
void BM_ImportRunMillionCustomers(benchmark::State& st) {
  constexpr size_t kMany = 1000000, kStretch = 50000;
  TempDir files;
  {
    std::ofstream out(files.path() / "c.csv", std::ios::binary);
    out << "Name,Phone\n";
    for (size_t i = 0; i < kMany; ++i) out << "Customer " << i << ",03" << (100000000 + i) << "\n";
  }
  ColumnMapping map{{"name", 0}, {"phone", 1}};
  for (auto _ : st) {
    ImportShop shop;
    std::vector<double> rates;
    auto mark = std::chrono::steady_clock::now();
    size_t marked = 0;
    ImportResult r = run_import(*shop.state, shop.owner, "customers", (files.path() / "c.csv").string(), map, false,
                                [&](size_t done, size_t) {
                                  if (done - marked < kStretch) return;
                                  auto now = std::chrono::steady_clock::now();
                                  rates.push_back(static_cast<double>(done - marked) /
                                                  std::chrono::duration<double>(now - mark).count());
                                  mark = now;
                                  marked = done;
                                });
    if (r.created != static_cast<int64_t>(kMany)) throw std::runtime_error("created " + std::to_string(r.created));
    st.counters["first_rows_per_s"] = rates.front();
    st.counters["last_rows_per_s"] = rates.back();
    st.counters["slowest_rows_per_s"] = *std::min_element(rates.begin(), rates.end());
  }
}
BENCHMARK(BM_ImportRunMillionCustomers)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImportReadCsv50MB(benchmark::State& st) {
  TempDir dir;
  std::string row = "Panadol Extra 500mg tablets,Paracetamol,8964000110012,10,32.50,25,40,30/06/2027,A1\n";
  {
    std::ofstream out(dir.path() / "big.csv", std::ios::binary);
    out << "Name,Generic,Barcode,Pack size,Price,Cost,Stock,Expiry,Rack\n";
    for (size_t written = 0; written < 50u * 1024 * 1024; written += row.size()) out << row;
  }
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  timed(st, [&](size_t) { benchmark::DoNotOptimize(read_import_table((dir.path() / "big.csv").string())); });
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  st.counters["peak_growth_mb"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
  st.counters["peak_mb"] = static_cast<double>(after.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ImportReadCsv50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tillane::bench

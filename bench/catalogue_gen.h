// A generated big-shop catalogue for the benchmarks: 100,000 products with
// units, pharmacy rows and some clothing variants, 250,000 batches with expiry
// dates and 1,000,000 stock movements whose sums are the batches' stock.
// Built once per process into a temporary database file. The sales shop adds
// staff, customers and a year of bills with returns and shifts on top.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tillane::bench {

// What the benchmarks need to find in the generated year of sales.
struct SalesData {
  std::string device_id = "bench";      // the computer that made the bills
  std::string owner_id, cashier_id, pharmacist_id;
  std::string pharmacist_pin = "3333";  // the owner's PIN is 1234, the cashier's 2222
  std::vector<std::string> sale_ids;    // a sample of bills (without returns)
  std::vector<std::string> returned_sale_ids;  // a sample of bills with a return
  std::vector<std::string> invoice_nos;  // a sample of invoice numbers
  std::vector<std::string> customer_ids;  // a sample of customers
  std::vector<std::string> plain_products;  // no prescription, schedule, allergy, weight or serial; large stock
  std::string controlled_product;         // a controlled medicine with large stock
  std::string open_shift_id;              // the cashier's shift, still open
  int64_t bills = 0, lines = 0, returns = 0, shifts = 0;
};

struct BigShop {
  std::filesystem::path db_path;
  std::vector<std::string> product_ids;   // a sample of product ids
  std::vector<std::string> barcodes;      // product and pack barcodes that exist
  std::vector<std::string> names;         // a sample of product names
  std::vector<std::string> generics;      // a sample of generic names
  std::string weighed_label;              // a label of a weighed product
  SalesData sales;                        // filled for the sales shop only
};

struct BigShopSize {
  int products = 100000;
  int batches = 250000;
  int movements = 1000000;
};

struct SalesSize {
  int bills = 200000;
  int lines = 1000000;
  int customers = 5000;
  int return_every = 50;  // one bill in this many has a return
};

// The catalogue, generated on first use (the same one for the whole process).
const BigShop& big_shop();
// The catalogue with a year of sales in its own file, generated on first use.
// With TILLANE_BENCH_SALES_SHOP set, that file is generated once and kept
// (its sample facts beside it, in <file>.facts.json) and later runs reuse it.
const BigShop& big_sales_shop();
// A private copy of the sales shop beside it, for a benchmark that adds rows
// of its own; `what` names the file. remove_shop_copy deletes it (with its
// -wal and -shm) unless TILLANE_BENCH_KEEP_DB is set, also for the generated shops.
std::filesystem::path copy_sales_shop(const std::string& what);
void remove_shop_copy(const std::filesystem::path& path);
// Generates into `path` (fresh file) with a fixed seed.
BigShop generate_big_shop(const std::filesystem::path& path, BigShopSize size = {});
// Adds the set-up, staff, customers, shifts, bills (lines, batches, stock
// movements, payments, account entries) and returns over the year before now
// to a generated catalogue, in one transaction; batch stock stays the sum of
// its movements.
SalesData generate_sales(const std::filesystem::path& path, SalesSize size = {});

}  // namespace tillane::bench

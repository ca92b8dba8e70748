// A generated big-shop catalogue for the benchmarks: 100,000 products with
// units, pharmacy rows and some clothing variants, 250,000 batches with expiry
// dates and 1,000,000 stock movements whose sums are the batches' stock.
// Built once per process into a temporary database file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tillane::bench {

struct BigShop {
  std::filesystem::path db_path;
  std::vector<std::string> product_ids;   // a sample of product ids
  std::vector<std::string> barcodes;      // product and pack barcodes that exist
  std::vector<std::string> names;         // a sample of product names
  std::vector<std::string> generics;      // a sample of generic names
  std::string weighed_label;              // a label of a weighed product
};

struct BigShopSize {
  int products = 100000;
  int batches = 250000;
  int movements = 1000000;
};

// The catalogue, generated on first use (the same one for the whole process).
const BigShop& big_shop();
// Generates into `path` (fresh file) with a fixed seed.
BigShop generate_big_shop(const std::filesystem::path& path, BigShopSize size = {});

}  // namespace tillane::bench

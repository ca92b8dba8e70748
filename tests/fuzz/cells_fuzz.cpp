// The import's cell parsers: numbers, quantities, flags, expiry dates.
#include "fuzz/fuzz_target.h"
#include "svc/import/cell_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tillane::fuzz::bytes(data, size);
  (void)tillane::parse_number_cell(text);
  (void)tillane::parse_quantity_cell(text);
  (void)tillane::parse_flag_cell(text);
  (void)tillane::parse_expiry_cell(text);
  return 0;
}

// The CSV reader on bytes in memory.
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/import/import_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tillane::read_csv_text(tillane::fuzz::bytes(data, size));
  } catch (const tillane::AppError&) {
  }
  return 0;
}

// The ods workbook reader on bytes in memory.
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tillane::import_cells::read_ods_workbook(tillane::fuzz::bytes(data, size));
  } catch (const tillane::AppError&) {
  } catch (const tillane::import_cells::OpenError&) {
  } catch (const tillane::import_cells::SheetError&) {
  }
  return 0;
}

// The xls workbook reader on bytes in memory: the compound file walk, the
// sheet's size check and FreeXL behind them.
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tillane::import_cells::read_xls_workbook(tillane::fuzz::bytes(data, size));
  } catch (const tillane::AppError&) {
  } catch (const tillane::import_cells::OpenError&) {
  } catch (const tillane::import_cells::SheetError&) {
  }
  return 0;
}

// The xls workbook reader: it reads from a path, so each input is written to
// a file of this process's own first.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tillane-fuzz-" + std::to_string(getpid()) + ".xls")).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    tillane::import_cells::read_xls_workbook(path);
  } catch (const tillane::AppError&) {
  } catch (const tillane::import_cells::OpenError&) {
  } catch (const tillane::import_cells::SheetError&) {
  }
  std::remove(path.c_str());
  return 0;
}

#include "svc/import/import_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/chosen_path.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

namespace tillane {

namespace {

constexpr const char* kChooseSheet = "Choose a spreadsheet or CSV file.";

enum class Format { Xlsx, Xlsb, Ods, Xls };

ImportTable read_as(Format f, const std::string& bytes) {
  using namespace import_cells;
  switch (f) {
    case Format::Xlsx: return read_xlsx_workbook(bytes);
    case Format::Xlsb: return read_xlsb_workbook(bytes);
    case Format::Ods: return read_ods_workbook(bytes);
    case Format::Xls: return read_xls_workbook(bytes);
  }
  return {};
}

ImportTable read_workbook(const std::string& path, const std::string& ext) {
  const char* too_large = "This workbook is larger than 200 MB, which is more than Tillane can import.";
  std::string bytes = ChosenFile::open(path, kChooseSheet).read_all(kMaxWorkbookBytes, too_large);
  std::vector<Format> tries;
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") tries = {Format::Xlsx};
  else if (ext == "xlsb") tries = {Format::Xlsb};
  else if (ext == "ods") tries = {Format::Ods};
  else if (ext == "xls" || ext == "xla") tries = {Format::Xls};
  else if (bytes.starts_with("PK")) tries = {Format::Xlsx, Format::Xlsb, Format::Ods};
  else if (bytes.starts_with("\xD0\xCF\x11\xE0")) tries = {Format::Xls};
  try {
    for (Format f : tries) {
      try {
        return read_as(f, bytes);
      } catch (const import_cells::OpenError& e) {
        if (tries.size() == 1) throw;
      }
    }
    throw import_cells::OpenError("Cannot detect file format");
  } catch (const import_cells::OpenError& e) {
    fail_invalid(std::string("Couldn't open that file: ") + e.what());
  } catch (const import_cells::SheetError& e) {
    fail_invalid(std::string("Couldn't read the first sheet: ") + e.what());
  }
}

}  // namespace

std::string file_extension(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

ImportTable read_import_table(const std::string& path) {
  std::string ext = file_extension(path);
  if (ext == "csv" || ext == "txt") {
    std::string bytes =
        ChosenFile::open(path, kChooseSheet)
            .read_all(kMaxCsvBytes, "This file is larger than 100 MB, which is more than Tillane can import.");
    return read_csv_text(bytes);
  }
  return read_workbook(path, ext);
}

}  // namespace tillane

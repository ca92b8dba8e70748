#include "svc/import/import_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

namespace tillane {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void fail_io() { throw AppError::io(std::strerror(errno)); }

// The whole content of a regular file of at most `limit` bytes.
std::string read_regular_file(const std::string& path, uint64_t limit, const char* too_large) {
  Fd f;
  // Non-blocking, so that a named pipe cannot hold the command; it is refused below.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f.fd < 0) fail_io();
  struct stat st;
  if (::fstat(f.fd, &st) != 0) fail_io();
  if (!S_ISREG(st.st_mode)) fail_invalid("That is not a file Tillane can read. Choose a spreadsheet or CSV file.");
  if (static_cast<uint64_t>(st.st_size) > limit) fail_invalid(too_large);
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() >= limit) {  // the file grew while being read
        char probe;
        ssize_t n = ::read(f.fd, &probe, 1);
        if (n < 0) fail_io();
        if (n > 0) fail_invalid(too_large);
        break;
      }
      out.resize(std::min<uint64_t>(limit, out.size() + 65536));
    }
    ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_io();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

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
  std::string bytes = read_regular_file(path, kMaxWorkbookBytes, too_large);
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
        read_regular_file(path, kMaxCsvBytes, "This file is larger than 100 MB, which is more than Tillane can import.");
    return read_csv_text(bytes);
  }
  return read_workbook(path, ext);
}

}  // namespace tillane

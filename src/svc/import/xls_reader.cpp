// xls and xla: the binary Excel workbook, read through FreeXL. FreeXL hands
// dates over as text and times without their day, so a time-only cell reads
// as the base day of the workbook's date system, as its serial would. It
// shows serial 60 as the 29 February 1900 that never was; the 1900 rule
// reads it as the 28th. Booleans and error values it reads as numbers, so
// those cells are taken from our own pass over the stream; formula results
// it leaves empty.
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/compound_file.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

namespace tillane::import_cells {

namespace {

std::string freexl_reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file does not exist";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an Excel 97-2003 workbook";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "the file could not be read to its end";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_CRAFTED_FILE: return "the file is damaged";
    default: return "the workbook is damaged or of an unknown kind (code " + std::to_string(code) + ")";
  }
}

uint32_t le_at(std::string_view b, size_t i, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n && i + k < b.size(); ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[i + k])) << (8 * k);
  return v;
}

// FreeXL reads a boolean or error cell (BOOLERR) as the number 1 or 0, so an
// error #N/A would read as "1": the first sheet's BOOLERR cells, read here.
std::map<std::pair<uint32_t, uint32_t>, std::string> first_sheet_boolerr(std::string_view biff) {
  std::map<std::pair<uint32_t, uint32_t>, std::string> out;
  size_t sheet_at = SIZE_MAX;
  for (size_t at = 0; at + 4 <= biff.size();) {  // the globals: the first BOUNDSHEET names the sheet's offset
    uint32_t type = le_at(biff, at, 2), len = le_at(biff, at + 2, 2);
    if (type == 0x0085 && len >= 4) {
      sheet_at = le_at(biff, at + 4, 4);
      break;
    }
    if (type == 0x000A) break;
    at += 4 + len;
  }
  for (size_t at = sheet_at, n = 0; at < biff.size() && at + 4 <= biff.size(); ++n) {
    uint32_t type = le_at(biff, at, 2), len = le_at(biff, at + 2, 2);
    if (type == 0x000A && n > 0) break;
    if (type == 0x0205 && len >= 8) {
      uint8_t value = static_cast<uint8_t>(biff[at + 10]);
      bool error = biff[at + 11] != 0;
      out[{le_at(biff, at + 4, 2), le_at(biff, at + 6, 2)}] = error ? error_code_text(value) : value ? "yes" : "no";
    }
    at += 4 + len;
  }
  return out;
}

// FreeXL allocates a grid of cells for every sheet before reading one: as
// large as the sheet's DIMENSIONS record claims or, without one, as the
// farthest cell. Refuse claims past the cell limit before FreeXL makes them.
void check_dimensions(std::string_view biff) {
  uint64_t claimed = 0, dim = 0, rows = 0, cols = 0;
  auto close_sheet = [&] {
    claimed += std::max(dim, rows * cols);
    dim = rows = cols = 0;
    if (claimed > kMaxSheetCells)
      fail_invalid("This sheet is too large to import: it would hold more than 20,000,000 cells.");
  };
  for (size_t at = 0; at + 4 <= biff.size();) {
    uint32_t type = le_at(biff, at, 2), len = le_at(biff, at + 2, 2);
    if (at + 4 + len > biff.size()) break;
    const size_t body = at + 4;
    switch (type) {
      case 0x0200:  // DIMENSIONS: first row, last row + 1, first column, last column + 1
        if (len >= 14) dim = uint64_t{le_at(biff, body + 4, 4)} * le_at(biff, body + 10, 2);
        break;
      case 0x0006: case 0x00FD: case 0x0201: case 0x0203: case 0x0204: case 0x0205: case 0x027E:
      case 0x00BD: case 0x00BE:  // cells; MULRK and MULBLANK end with their last column
        if (len >= 4) {
          rows = std::max<uint64_t>(rows, le_at(biff, body, 2) + 1ull);
          uint64_t last = (type == 0x00BD || type == 0x00BE) && len >= 6 ? le_at(biff, body + len - 2, 2)
                                                                           : le_at(biff, body + 2, 2);
          cols = std::max<uint64_t>(cols, last + 1);
        }
        break;
      case 0x000A: close_sheet(); break;  // EOF of a substream
    }
    at += 4 + len;
  }
  close_sheet();
}

// An anonymous in-memory file holding `bytes`, open for FreeXL by its /proc path.
struct MemFile {
  int fd = -1;
  explicit MemFile(std::string_view bytes) {
    fd = ::memfd_create("tillane-xls", MFD_CLOEXEC);
    if (fd < 0) throw OpenError(std::string("no memory for the workbook: ") + std::strerror(errno));
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw OpenError(std::string("no memory for the workbook: ") + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
  }
  ~MemFile() {
    if (fd >= 0) ::close(fd);
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

}  // namespace

ImportTable read_xls_workbook(std::string_view bytes) {
  // Our own walk of the container finds the workbook stream wherever it
  // lies; FreeXL then reads it from a plain container (see compound_file.h).
  std::string biff = compound_workbook_stream(bytes);
  check_dimensions(biff);
  const auto boolerr = first_sheet_boolerr(biff);
  MemFile file(plain_compound_file(biff));
  biff = std::string();
  Handle x;
  int rc = freexl_open(file.path().c_str(), &x.h);
  if (rc != FREEXL_OK) throw OpenError(freexl_reason(rc));
  unsigned int info = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw OpenError("the workbook is protected with a password");
  unsigned int sheets = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) fail_no_sheets();
  bool date1904 = freexl_get_info(x.h, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK && info == FREEXL_BIFF_DATEMODE_1904;
  if ((rc = freexl_select_active_worksheet(x.h, 0)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if ((rc = freexl_worksheet_dimensions(x.h, &rows, &cols)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  SheetBuilder b;
  if (rows > 0) b.claim_rows(rows - 1);
  const std::string base_day = serial_date_text(0.0, date1904);
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      if (auto it = boolerr.find({r, c}); it != boolerr.end()) {
        b.cell(r, c, it->second);
        continue;
      }
      FreeXL_CellValue v;
      if ((rc = freexl_get_cell_value(x.h, r, c, &v)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
      switch (v.type) {
        case FREEXL_CELL_INT: b.cell(r, c, std::to_string(v.value.int_value)); break;
        case FREEXL_CELL_DOUBLE: b.cell(r, c, number_text(v.value.double_value)); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: b.cell(r, c, trim(v.value.text_value ? v.value.text_value : "")); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          std::string date = iso_date_text(v.value.text_value ? v.value.text_value : "");
          b.cell(r, c, date == "1900-02-29" ? "1900-02-28" : date);
          break;
        }
        case FREEXL_CELL_TIME: b.cell(r, c, base_day); break;
        default: break;
      }
    }
  return b.finish();
}

}  // namespace tillane::import_cells

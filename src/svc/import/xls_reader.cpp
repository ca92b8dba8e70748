// xls and xla: the binary Excel workbook, read through FreeXL. FreeXL hands
// dates over as text and times without their day, so a time-only cell reads
// as the base day of the workbook's date system, as its serial would. It
// shows serial 60 as the 29 February 1900 that never was; the 1900 rule
// reads it as the 28th. Booleans and error values it reads as numbers, so
// those cells are taken from our own pass over the stream; formula results
// it leaves empty.
//
// FreeXL reads outside its buffers on some damaged files, so it runs in a
// child process of its own: the child sends the cells back through a pipe,
// and a child that crashes or hangs only refuses the file.
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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


// What the FreeXL child sends: one tagged record after another, each a tag
// byte, a 32-bit length and that many bytes. 'C' a cell (row, column, text),
// 'R' the rows to claim, and last one outcome: 'K' done, 'O' an OpenError,
// 'S' a SheetError, 'V' an AppError Invalid, 'N' no sheets.
class ChildOut {
 public:
  explicit ChildOut(int fd) : fd_(fd) {}
  void record(char tag, std::string_view body) {
    uint32_t n = static_cast<uint32_t>(body.size());
    buf_.push_back(tag);
    buf_.append(reinterpret_cast<const char*>(&n), 4);
    buf_.append(body);
    if (buf_.size() >= 1 << 16) flush();
  }
  void cell(uint32_t r, uint32_t c, std::string_view text) {
    std::string body(8, '\0');
    std::memcpy(body.data(), &r, 4);
    std::memcpy(body.data() + 4, &c, 4);
    body.append(text);
    record('C', body);
  }
  void flush() {
    for (size_t done = 0; done < buf_.size();) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      done += static_cast<size_t>(n);
    }
    buf_.clear();
  }

 private:
  int fd_;
  std::string buf_;
};

// The FreeXL part, in the child: reads the plain container and sends its
// first sheet's cells.
void read_in_child(const std::string& container, const std::map<std::pair<uint32_t, uint32_t>, std::string>& boolerr,
                   ChildOut& out) {
  MemFile file(container);
  Handle x;
  int rc = freexl_open(file.path().c_str(), &x.h);
  if (rc != FREEXL_OK) throw OpenError(freexl_reason(rc));
  unsigned int info = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw OpenError("the workbook is protected with a password");
  unsigned int sheets = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
    out.record('N', "");
    return;
  }
  bool date1904 = freexl_get_info(x.h, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK && info == FREEXL_BIFF_DATEMODE_1904;
  if ((rc = freexl_select_active_worksheet(x.h, 0)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if ((rc = freexl_worksheet_dimensions(x.h, &rows, &cols)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  if (rows > 0) out.record('R', std::to_string(rows - 1));
  const std::string base_day = serial_date_text(0.0, date1904);
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      if (auto it = boolerr.find({r, c}); it != boolerr.end()) {
        out.cell(r, c, it->second);
        continue;
      }
      FreeXL_CellValue v;
      if ((rc = freexl_get_cell_value(x.h, r, c, &v)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
      switch (v.type) {
        case FREEXL_CELL_INT: out.cell(r, c, std::to_string(v.value.int_value)); break;
        case FREEXL_CELL_DOUBLE: out.cell(r, c, number_text(v.value.double_value)); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: out.cell(r, c, trim(v.value.text_value ? v.value.text_value : "")); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          std::string date = iso_date_text(v.value.text_value ? v.value.text_value : "");
          out.cell(r, c, date == "1900-02-29" ? "1900-02-28" : date);
          break;
        }
        case FREEXL_CELL_TIME: out.cell(r, c, base_day); break;
        default: break;
      }
    }
}

[[noreturn]] void run_child(int fd, const std::string& container,
                            const std::map<std::pair<uint32_t, uint32_t>, std::string>& boolerr) {
  ChildOut out(fd);
  try {
    read_in_child(container, boolerr, out);
    out.record('K', "");
  } catch (const OpenError& e) {
    out.record('O', e.what());
  } catch (const SheetError& e) {
    out.record('S', e.what());
  } catch (const AppError& e) {
    out.record('V', e.payload());
  } catch (...) {
    ::_exit(3);
  }
  out.flush();
  ::_exit(0);
}

// A file damaged in a way that stops FreeXL itself.
constexpr const char* kFreexlFailed = "the workbook is damaged";
// The longest the child may take over one sheet.
constexpr auto kChildTime = std::chrono::seconds(60);

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the child's records into the builder; returns the outcome record.
std::pair<char, std::string> read_child(int fd, pid_t pid, SheetBuilder& b) {
  std::string buf;
  size_t at = 0;
  std::pair<char, std::string> outcome{'\0', ""};
  const auto deadline = std::chrono::steady_clock::now() + kChildTime;
  char chunk[1 << 16];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{fd, POLLIN, 0};
    int pr = ::poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    while (buf.size() - at >= 5) {
      uint32_t len;
      std::memcpy(&len, buf.data() + at + 1, 4);
      if (buf.size() - at - 5 < len) break;
      char tag = buf[at];
      std::string_view body(buf.data() + at + 5, len);
      if (tag == 'C' && len >= 8) {
        uint32_t r, c;
        std::memcpy(&r, body.data(), 4);
        std::memcpy(&c, body.data() + 4, 4);
        b.cell(r, c, body.substr(8));
      } else if (tag == 'R') {
        b.claim_rows(std::stoull(std::string(body)));
      } else {
        outcome = {tag, std::string(body)};
      }
      at += 5 + len;
    }
    if (at > (1 << 20)) {
      buf.erase(0, at);
      at = 0;
    }
  }
  return outcome;
}

}  // namespace

ImportTable read_xls_workbook(std::string_view bytes) {
  // Our own walk of the container finds the workbook stream wherever it
  // lies; FreeXL then reads it from a plain container (see compound_file.h).
  std::string biff = compound_workbook_stream(bytes);
  check_dimensions(biff);
  const auto boolerr = first_sheet_boolerr(biff);
  const std::string container = plain_compound_file(biff);
  biff = std::string();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw OpenError(std::string("could not read the workbook: ") + std::strerror(errno));
  Fd reader{fds[0]}, writer{fds[1]};
  pid_t pid = ::fork();
  if (pid < 0) throw OpenError(std::string("could not read the workbook: ") + std::strerror(errno));
  if (pid == 0) run_child(writer.fd, container, boolerr);
  ::close(writer.fd);
  writer.fd = -1;

  SheetBuilder b;
  std::pair<char, std::string> outcome;
  try {
    outcome = read_child(reader.fd, pid, b);
  } catch (...) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    throw;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  switch (outcome.first) {
    case 'K': return b.finish();
    case 'O': throw OpenError(outcome.second);
    case 'S': throw SheetError(outcome.second);
    case 'V': throw AppError::invalid(outcome.second);
    case 'N': fail_no_sheets();
    default: throw SheetError(kFreexlFailed);
  }
}

}  // namespace tillane::import_cells

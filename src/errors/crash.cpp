#include "errors/crash.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>

namespace tillane {

namespace {
constexpr const char* kCrashFile = "crash.txt";

// The data folder, opened by install; -1 before.
std::atomic<int> g_dir_fd{-1};
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};

struct FatalSignal {
  int sig;
  const char* text;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "Segmentation fault"},       {SIGABRT, "Aborted"},   {SIGFPE, "Floating point exception"},
    {SIGILL, "Illegal instruction"},       {SIGBUS, "Bus error"},
};

// Line buffers for the signal handler, so it never allocates. Each crashing
// thread takes a free one; should all be taken at once, that crash writes nothing.
constexpr size_t kLineSize = 160;
struct LineSlot {
  std::atomic<bool> taken{false};
  char text[kLineSize];
};
LineSlot g_slots[4];

// A stack for the handler of the installing thread, so that a stack overflow
// there still leaves its line.
alignas(16) char g_alt_stack[64 * 1024];

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Appends one line with a single write, so lines of two crashing threads never mix.
void append_line(const char* text, size_t n) {
  int dir = g_dir_fd.load(std::memory_order_acquire);
  if (dir < 0) return;
  int fd = ::openat(dir, kCrashFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, text, n);
  ::close(fd);
}

int64_t now_unix_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void put_digits(char* out, int64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Adds text to a fixed buffer, dropping what does not fit.
struct LineWriter {
  char* buf;
  size_t cap;
  size_t len = 0;
  void add(const char* s, size_t n) {
    for (size_t i = 0; i < n && len < cap; ++i) buf[len++] = s[i];
  }
  void add(const char* s) {
    while (*s && len < cap) buf[len++] = *s++;
  }
  void add_number(int v) {
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u > 0);
    if (v < 0) add("-", 1);
    while (n > 0) add(&digits[--n], 1);
  }
};

void restore_default(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

void on_signal(int sig) {
  int saved_errno = errno;
  const char* text = "";
  for (const auto& f : kFatalSignals)
    if (f.sig == sig) text = f.text;
  for (auto& slot : g_slots) {
    if (slot.taken.exchange(true, std::memory_order_acquire)) continue;
    LineWriter w{slot.text, kLineSize};
    char time[kCrashTimeSize];
    format_crash_time(now_unix_ms(), time);
    w.add(time, kCrashTimeSize);
    w.add("\tfatal signal ");
    w.add(text);
    w.add("\tsignal:");
    w.add_number(sig);
    if (w.len == kLineSize) --w.len;
    slot.text[w.len++] = '\n';
    append_line(slot.text, w.len);
    slot.taken.store(false, std::memory_order_release);
    break;
  }
  errno = saved_errno;
  restore_default(sig);
  ::raise(sig);
}

void on_terminate() {
  std::string msg;
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      msg = e.what();
    } catch (...) {
    }
  }
  record_crash(msg, "std::terminate", 0);
  // The abort that follows is this crash, not a second one.
  restore_default(SIGABRT);
  if (auto prev = g_previous_terminate.load()) prev();
  std::abort();
}

}  // namespace

void format_crash_time(int64_t unix_ms, char* out) {
  int64_t days = unix_ms / 86400000;
  int64_t ms_of_day = unix_ms % 86400000;
  if (ms_of_day < 0) {
    ms_of_day += 86400000;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  put_digits(out, year, 4);
  out[4] = '-';
  put_digits(out + 5, month, 2);
  out[7] = '-';
  put_digits(out + 8, day, 2);
  out[10] = 'T';
  put_digits(out + 11, ms_of_day / 3600000, 2);
  out[13] = ':';
  put_digits(out + 14, ms_of_day / 60000 % 60, 2);
  out[16] = ':';
  put_digits(out + 17, ms_of_day / 1000 % 60, 2);
  out[19] = '.';
  put_digits(out + 20, ms_of_day % 1000, 3);
  out[23] = 'Z';
}

std::string crash_line(std::string_view message, std::string_view place, int64_t unix_ms) {
  char time[kCrashTimeSize];
  format_crash_time(unix_ms, time);
  std::string line(time, kCrashTimeSize);
  line.reserve(kCrashTimeSize + message.size() + place.size() + 3);
  line += '\t';
  for (char c : message) line += (c == '\t' || c == '\n') ? ' ' : c;
  line += '\t';
  line += place;
  line += '\n';
  return line;
}

void record_crash(std::string_view message, std::string_view file, int line) {
  if (g_dir_fd.load(std::memory_order_acquire) < 0) return;
  std::string text = crash_line(message, std::string(file) + ":" + std::to_string(line), now_unix_ms());
  append_line(text.data(), text.size());
}

void install_crash_capture(const std::filesystem::path& data_dir) {
  // An empty folder names the working folder, as every other file does then.
  std::string dir = data_dir.empty() ? std::string(".") : data_dir.string();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int old = g_dir_fd.exchange(fd, std::memory_order_acq_rel);
  if (old >= 0) ::close(old);

  // Installing again (a second set-up in one process) keeps the first
  // previous handler, so the terminate handler never calls itself.
  auto prev = std::set_terminate(on_terminate);
  if (prev != on_terminate) g_previous_terminate.store(prev);

  static std::atomic<bool> alt_stack_set{false};
  if (!alt_stack_set.exchange(true)) {
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&alt, nullptr);
  }
  for (const auto& f : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    ::sigaction(f.sig, &sa, nullptr);
  }
}

}  // namespace tillane

#include "errors/crash.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "db/clock.h"
#include "errors/error_log.h"

namespace tillane {

namespace {
std::mutex crash_mu;
std::string crash_path;  // empty until installed
std::terminate_handler previous_terminate = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

void append_line(const std::string& path, std::string_view message, std::string_view place) {
  std::string text = crash_line(message, place);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line, so lines of two crashing threads never mix.
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
  ::close(fd);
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
  std::signal(SIGABRT, SIG_DFL);
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_signal(int sig) {
  std::signal(sig, SIG_DFL);
  // Best effort; a thread that crashed while writing a line holds the lock.
  std::unique_lock l(crash_mu, std::try_to_lock);
  if (l.owns_lock() && !crash_path.empty())
    append_line(crash_path, std::string("fatal signal ") + strsignal(sig), "signal:" + std::to_string(sig));
  if (l.owns_lock()) l.unlock();
  std::raise(sig);
}

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += len;
  }
  return true;
}
}  // namespace

std::string crash_line(std::string_view message, std::string_view place) {
  std::string m(message);
  for (auto& c : m)
    if (c == '\t' || c == '\n') c = ' ';
  return now_rfc3339() + "\t" + m + "\t" + std::string(place) + "\n";
}

void record_crash(std::string_view message, std::string_view file, int line) {
  std::lock_guard g(crash_mu);
  if (crash_path.empty()) return;
  append_line(crash_path, message, std::string(file) + ":" + std::to_string(line));
}

void install_crash_capture(const std::filesystem::path& data_dir) {
  {
    std::lock_guard g(crash_mu);
    crash_path = (data_dir / "crash.txt").string();
  }
  // Installing again (a second set-up in one process) keeps the first
  // previous handler, so the terminate handler never calls itself.
  auto prev = std::set_terminate(on_terminate);
  if (prev != on_terminate) previous_terminate = prev;
  for (int sig : kFatalSignals) std::signal(sig, on_signal);
}

void replay_crash_file(db::Db& db, const std::filesystem::path& data_dir, std::string_view device_id) {
  auto path = data_dir / "crash.txt";
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return;
    text = ss.str();
  }
  if (!valid_utf8(text)) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (size_t i = 0; i < lines.size() && i < 50; ++i) {
    const std::string& l = lines[i];
    std::string message, detail;
    size_t t1 = l.find('\t');
    if (t1 != std::string::npos) {
      size_t t2 = l.find('\t', t1 + 1);
      message = l.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
      if (t2 != std::string::npos) detail = l.substr(t2 + 1);
    }
    try {
      record_error(db, device_id, "app", "Crash: " + message, detail);
    } catch (...) {
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace tillane

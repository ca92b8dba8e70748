#include "errors/crash.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>

#include "db/clock.h"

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

}  // namespace tillane

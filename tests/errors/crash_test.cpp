#include "errors/crash.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "db/clock.h"
#include "support/fixture.h"
#include "support/sanitizers.h"

// The allocator of this test program: plain malloc, except that once a test
// arms it, every allocation takes a lock and the first one crashes while
// holding it. A crash handler that allocated would then wait for that lock
// for ever.
namespace {
std::atomic<bool> g_crash_inside_new{false};
std::mutex g_new_mu;
}  // namespace

void* operator new(std::size_t n) {
  if (g_crash_inside_new.load(std::memory_order_relaxed)) {
    std::lock_guard g(g_new_mu);
    std::raise(SIGSEGV);
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
// The matching frees, so memory from malloc always goes back to free. The
// compiler sees operator new's memory reach free and warns; here it is meant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tillane {

namespace {
namespace fs = std::filesystem;
using testing::read_file;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string time_text(int64_t unix_ms) {
  char out[kCrashTimeSize];
  format_crash_time(unix_ms, out);
  return std::string(out, kCrashTimeSize);
}

int64_t unix_ms(SysTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// How a child process ended.
struct ChildEnd {
  bool hung = false;
  int signal = 0;      // the signal that ended it, or 0
  int exit_code = -1;  // its exit code when it exited
};

// Runs `body` in a forked child; a child still running after ten seconds is
// killed and counts as hung.
ChildEnd run_child(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  ChildEnd end;
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  end.hung = true;
  return end;
}

volatile bool g_stack_has_no_end = true;
void* volatile g_kept = nullptr;
[[gnu::noinline]] int overflow_the_stack(int depth) {
  if (!g_stack_has_no_end) return depth;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return overflow_the_stack(depth + 1) + frame[0];
}
}  // namespace

TEST(CrashTime, IsRfc3339UtcWithMillisecondsWrittenByHand) {
  struct Case {
    SysTime at;
    const char* text;
  } cases[] = {
      {testing::utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00.000Z"},
      {testing::utc(2026, 2, 3, 4, 0, 0, 5), "2026-02-03T04:00:00.005Z"},
      {testing::utc(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
      {testing::utc(2000, 3, 1, 12, 30, 7, 40), "2000-03-01T12:30:07.040Z"},
      {testing::utc(2099, 12, 31, 1, 2, 3, 456), "2099-12-31T01:02:03.456Z"},
      {testing::utc(1969, 12, 31, 23, 59, 59, 999), "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_text(unix_ms(c.at)), c.text);
  // The same text as every other timestamp of the program, over many years.
  for (int64_t ms = unix_ms(testing::utc(1999, 12, 30, 0, 0, 0)); ms < unix_ms(testing::utc(2101, 1, 2, 0, 0, 0));
       ms += 86400000LL * 37 + 3600000LL * 5 + 61001)
    ASSERT_EQ(time_text(ms), format_utc_rfc3339(SysTime{std::chrono::milliseconds{ms}})) << ms;
}

TEST(CrashLine, ThreeTabSeparatedFieldsOnOneLine) {
  int64_t at = unix_ms(testing::utc(2026, 2, 3, 4, 0, 0, 5));
  EXPECT_EQ(crash_line("two\nlines\tand a tab\r", "src/x.cpp:12", at),
            "2026-02-03T04:00:00.005Z\ttwo lines and a tab\r\tsrc/x.cpp:12\n");
  EXPECT_EQ(crash_line("", "std::terminate:0", at), "2026-02-03T04:00:00.005Z\t\tstd::terminate:0\n");
}

struct CrashFixture : ::testing::Test {
  testing::TempDir dir;
  fs::path crash_file() const { return dir.path() / "crash.txt"; }
};

TEST_F(CrashFixture, AFatalSignalLeavesItsLineAndEndsTheProcessWithThatSignal) {
  TILLANE_SKIP_UNDER_ADDRESS_SANITIZER("Fatal signals");
  struct Case {
    const char* how;
    int sig;
    std::function<void()> crash;
  };
  const Case cases[] = {
      {"raised on the installing thread", SIGSEGV, [] { std::raise(SIGSEGV); }},
      {"abort", SIGABRT, [] { std::abort(); }},
      {"floating point", SIGFPE, [] { std::raise(SIGFPE); }},
      {"illegal instruction", SIGILL, [] { std::raise(SIGILL); }},
      {"bus error", SIGBUS, [] { std::raise(SIGBUS); }},
      {"a write through a null pointer", SIGSEGV,
       [] {
         volatile int* p = nullptr;
         *p = 1;
       }},
      {"inside the allocator while it holds its lock", SIGSEGV,
       [] {
         g_crash_inside_new = true;
         g_kept = ::operator new(64);
       }},
      {"on another thread", SIGBUS, [] { std::thread([] { std::raise(SIGBUS); }).join(); }},
      {"a stack overflow", SIGSEGV, [] { overflow_the_stack(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove(crash_file());
    std::string before = time_text(unix_ms(std::chrono::system_clock::now()));
    ChildEnd end = run_child([&] {
      install_crash_capture(dir.path());
      c.crash();
    });
    std::string after = time_text(unix_ms(std::chrono::system_clock::now()));
    ASSERT_FALSE(end.hung) << "the crash handler hung";
    EXPECT_EQ(end.signal, c.sig);
    auto lines = split(read_file(crash_file()), '\n');
    ASSERT_EQ(lines.size(), 2u) << read_file(crash_file());
    EXPECT_EQ(lines[1], "");
    auto fields = split(lines[0], '\t');
    ASSERT_EQ(fields.size(), 3u) << lines[0];
    EXPECT_LE(before, fields[0]);
    EXPECT_LE(fields[0], after);
    EXPECT_EQ(fields[1], std::string("fatal signal ") + strsignal(c.sig));
    EXPECT_EQ(fields[2], "signal:" + std::to_string(c.sig));
  }
}

TEST_F(CrashFixture, LinesAreAppendedAndOneCallerNeverSeesAnother) {
  install_crash_capture(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) record_crash(std::string(200, static_cast<char>('a' + t)), "f.cpp", i);
    });
  for (auto& t : threads) t.join();
  auto lines = split(read_file(crash_file()), '\n');
  ASSERT_EQ(lines.size(), 201u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    auto fields = split(lines[i], '\t');
    ASSERT_EQ(fields.size(), 3u) << lines[i];
    EXPECT_EQ(fields[1].find_first_not_of(fields[1][0]), std::string::npos) << "mixed line " << i;
  }
}

TEST_F(CrashFixture, AFolderThatCannotBeOpenedMakesTheCaptureWriteNothing) {
  install_crash_capture(dir.path() / "gone");
  record_crash("x", "y", 1);
  ChildEnd end = run_child([] { std::raise(SIGSEGV); });
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Needs a process in which nothing installed the capture yet: the death test
// runs in a freshly started copy of this program.
TEST(CrashCapture, NothingIsWrittenBeforeTheCaptureIsInstalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto here = fs::temp_directory_path() / ("tillane-crash-" + std::to_string(::getpid()));
        fs::create_directories(here);
        fs::current_path(here);
        record_crash("before install", "a.cpp", 1);
        int code = fs::exists("crash.txt") ? 2 : 0;
        install_crash_capture("");  // an empty folder names the working folder
        record_crash("after install", "a.cpp", 2);
        auto lines = split(read_file("crash.txt"), '\n');
        if (code == 0 && !(lines.size() == 2 && split(lines[0], '\t')[1] == "after install")) code = 3;
        fs::current_path("/");
        fs::remove_all(here);
        std::_Exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

using CrashDeathTest = CrashFixture;

TEST_F(CrashDeathTest, UncaughtExceptionLeavesExactlyOneLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this fixture's folder
  EXPECT_DEATH(
      {
        install_crash_capture(dir.path());
        install_crash_capture(dir.path());  // a second install must not loop
        try {
          throw std::runtime_error("Failed to open\tdrawer\nport");
        } catch (...) {
          std::terminate();
        }
      },
      "");
  auto lines = split(read_file(crash_file()), '\n');
  ASSERT_EQ(lines.size(), 2u) << read_file(crash_file());
  auto fields = split(lines[0], '\t');
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].size(), kCrashTimeSize);
  EXPECT_EQ(fields[1], "Failed to open drawer port");
  EXPECT_EQ(fields[2], "std::terminate:0");
}

}  // namespace tillane

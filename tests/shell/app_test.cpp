#include "shell/app.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "base/json.h"
#include "db/connection.h"
#include "raw_http.h"
#include "support/fixture.h"

extern char** environ;

namespace tillane::shell {
namespace {

RunOptions parse(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("tillane")};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_run_options(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(RunOptions, ReadServeAndPort) {
  EXPECT_FALSE(parse({}).serve);
  EXPECT_TRUE(parse({"--serve"}).serve);
  EXPECT_EQ(parse({"--serve", "--port", "8123"}).port, 8123);
  EXPECT_EQ(parse({"--port=8124", "--serve"}).port, 8124);
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } bad[] = {
      {{"--serve", "--port"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "0"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "65536"}, "--port needs a port number from 1 to 65535"},
      {{"--serve", "--port", "80a"}, "--port needs a port number from 1 to 65535"},
      {{"--port", "8000"}, "--port is used only with --serve"},
      {{"--serve", "--devtools"}, "unknown option --devtools"},
  };
  for (const auto& c : bad) {
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

// The program started with its own folders; stdout and stderr are piped.
struct Program {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  tillane::testing::TempDir dir;

  explicit Program(std::vector<std::string> args, bool with_display = false,
                   const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    if (prepare) prepare(dir.path());
    int o[2], e[2];
    EXPECT_EQ(pipe(o), 0);
    EXPECT_EQ(pipe(e), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    posix_spawn_file_actions_addclose(&fa, o[0]);
    posix_spawn_file_actions_addclose(&fa, e[0]);
    std::vector<std::string> env_text;
    for (char** v = environ; *v; ++v) {
      std::string_view s(*v);
      if (s.starts_with("TILLANE_DATA_DIR=") || s.starts_with("XDG_STATE_HOME=")) continue;
      if (!with_display && (s.starts_with("DISPLAY=") || s.starts_with("WAYLAND_DISPLAY="))) continue;
      env_text.emplace_back(s);
    }
    env_text.push_back("TILLANE_DATA_DIR=" + (dir.path() / "data").string());
    env_text.push_back("XDG_STATE_HOME=" + (dir.path() / "state").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{TILLANE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, TILLANE_BINARY, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(out);
    close(err);
  }
  std::string first_line() {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string all_of(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST(ServeMode, PrintsTheAddressFirstAndEndsCleanlyOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    Program p({"--serve"});
    std::string line = p.first_line();
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(Tillane is serving at http://127\.0\.0\.1:\d+/#key=[0-9a-f]{64})")))
        << line;
    kill(p.pid, sig);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(p.dir.path() / "data" / "tillane.db"));
  }
}

TEST(ServeMode, StopsWithinTwoSecondsOfSigtermWhateverTheClientsDo) {
  using namespace std::chrono_literals;
  Program p({"--serve"});
  std::string line = p.first_line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(Tillane is serving at http://127\.0\.0\.1:(\d+)/#key=([0-9a-f]{64}))")))
      << line;
  const int port = std::stoi(m[1].str());
  const std::string key = m[2].str(), host = "127.0.0.1:" + m[1].str();
  // Set-up is done once a command answers.
  httplib::Client c("127.0.0.1", port);
  auto status = c.Post("/ipc/setup_status", {{"X-Tillane-Key", key}}, "{}", "application/json");
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, 200);

  // A request sent a byte at a time, a body that stops half way, a kept-alive connection.
  const std::string get = "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  const std::string post = "POST /ipc/setup_status HTTP/1.1\r\nHost: " + host + "\r\nX-Tillane-Key: " + key +
                           "\r\nContent-Length: 100\r\n\r\n{";
  testing::RawConn slow(port), half(port), idle(port);
  ASSERT_TRUE(slow.send_all(get.substr(0, 1)));
  ASSERT_TRUE(half.send_all(post));
  ASSERT_TRUE(idle.send_all(get));
  ASSERT_TRUE(idle.read_answer());
  std::atomic<bool> sending{true};
  std::thread dribble([&] {
    for (size_t i = 1; sending && i < get.size(); ++i) {
      slow.send_all(get.substr(i, 1));
      std::this_thread::sleep_for(250ms);
    }
  });

  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t done = 0;
  while ((done = waitpid(p.pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < 10s)
    std::this_thread::sleep_for(5ms);
  auto took = std::chrono::steady_clock::now() - t0;
  sending = false;
  dribble.join();
  ASSERT_EQ(done, p.pid) << "still running after 10 s";
  p.pid = -1;
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

TEST(ServeMode, UsesTheGivenPortAndFailsClearlyWhenItIsTaken) {
  Program first({"--serve", "--port", "0"});  // refused: 0 is not a port
  EXPECT_EQ(first.wait_exit(), 1);
  EXPECT_EQ(first.all_of(first.err), "error while running Tillane: --port needs a port number from 1 to 65535\n");

  Program a({"--serve"});
  std::smatch m;
  std::string line = a.first_line();
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+)/)")));
  Program b({"--serve", "--port", m[1].str()});
  EXPECT_EQ(b.wait_exit(), 1);
  EXPECT_EQ(b.all_of(b.err), "error while running Tillane: cannot listen on 127.0.0.1:" + m[1].str() + "\n");
}

TEST(ServeMode, AFailedSetUpStopsTheProgramAndIsLogged) {
  Program p({"--serve"}, false, [](const std::filesystem::path& dir) {
    // A folder where the database file should be.
    std::filesystem::create_directories(dir / "data" / "tillane.db");
  });
  EXPECT_TRUE(p.first_line().starts_with("Tillane is serving at "));
  EXPECT_EQ(p.wait_exit(), 101);
  std::string err = p.all_of(p.err);
  EXPECT_TRUE(err.starts_with("Failed to setup app: ")) << err;
  std::string log = tillane::testing::read_file(p.dir.path() / "state" / "in.tillane.pos" / "logs" / "Tillane.log");
  std::string line = log.substr(0, log.find('\n'));
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[tillane::shell\]\[ERROR\] Failed to setup app: .+)")))
      << line;
}

TEST(ServeMode, TheKeyAppearsOnlyInTheFirstLineNeverInTheLog) {
  Program p({"--serve"});
  std::string line = p.first_line();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+)/#key=([0-9a-f]{64}))")));
  const std::string key = m[2].str();
  httplib::Client c("127.0.0.1", std::stoi(m[1].str()));
  std::string wrong = key;
  std::reverse(wrong.begin(), wrong.end());
  for (const auto& k : {wrong, key, std::string()}) {
    auto r = c.Post("/ipc/no_such_command", {{"X-Tillane-Key", k}, {"Origin", "http://evil.example"}}, "{}",
                    "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(), 0);
  std::string rest = p.all_of(p.out) + p.all_of(p.err);
  EXPECT_NE(rest.find("refused a request from a foreign origin"), std::string::npos) << rest;
  EXPECT_EQ(rest.find(key), std::string::npos);
  std::string text = tillane::testing::read_file(p.dir.path() / "state" / "in.tillane.pos" / "logs" / "Tillane.log");
  EXPECT_NE(text.find("[WARN] refused a request from a foreign origin"), std::string::npos);
  EXPECT_EQ(text.find(key), std::string::npos);
}

TEST(WindowMode, WithoutADisplayFailsWithTheRunningErrorText) {
  Program p({});
  EXPECT_EQ(p.wait_exit(), 1);
  std::string err = p.all_of(p.err);
  EXPECT_TRUE(err.starts_with("error while running Tillane: no display is available")) << err;
}

}  // namespace
}  // namespace tillane::shell

namespace tillane::shell {
namespace {

// Serve mode with the set-up done and the owner signed in.
struct ServedShop {
  Program p{{"--serve"}};
  int port = 0;
  std::string key;
  std::unique_ptr<httplib::Client> client;

  ServedShop() {
    std::string line = p.first_line();
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+)/#key=([0-9a-f]{64}))"))) {
      ADD_FAILURE() << line;
      return;
    }
    port = std::stoi(m[1].str());
    key = m[2].str();
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(120, 0);
    Json input{{"vertical", "pharmacy"}, {"businessName", "Shifa"}, {"branchName", "Gulberg"},
               {"address", nullptr},     {"phone", nullptr},        {"licenseNo", nullptr},
               {"ownerName", "Ayesha"},  {"pin", "1234"}};
    auto r = call("setup_initialize", {{"input", input}});
    EXPECT_EQ(r.first, 200) << r.second;
  }
  std::pair<int, Json> call(const std::string& name, const Json& args) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    auto r = c.Post("/ipc/" + name, {{"X-Tillane-Key", key}}, args.dump(), "application/json");
    if (!r) return {0, Json()};
    try {
      return {r->status, Json::parse(r->body)};
    } catch (const std::exception&) {
      return {r->status, Json(r->body)};
    }
  }
  std::filesystem::path db_path() const { return p.dir.path() / "data" / "tillane.db"; }
};

TEST(ServeMode, SigtermDuringALongImportEndsWithinTwoSecondsAtABatchBoundary) {
  using namespace std::chrono_literals;
  ServedShop shop;
  ASSERT_TRUE(shop.client);
  const size_t rows = 60000;  // far longer than the test waits
  std::string csv = "Name,Price\n";
  for (size_t i = 0; i < rows; ++i) csv += "Item " + std::to_string(i) + ",10\n";
  const auto path = shop.p.dir.path() / "long.csv";
  tillane::testing::write_file(path, csv);
  Json mapping{{"name", 0}, {"price", 1}};
  auto run = std::async(std::launch::async, [&] {
    return shop.call("import_run", {{"kind", "products"}, {"path", path.string()}, {"mapping", mapping}});
  });
  // Two batches in, the import is well under way.
  size_t done = 0;
  auto end = std::chrono::steady_clock::now() + 60s;
  while (done < 400 && std::chrono::steady_clock::now() < end) {
    auto r = shop.call("import_progress", Json::object());
    if (r.first == 200 && r.second.is_object()) done = r.second.value("done", size_t{0});
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(done, 400u);

  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(shop.p.pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t ended = 0;
  while ((ended = waitpid(shop.p.pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < 30s)
    std::this_thread::sleep_for(5ms);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(ended, shop.p.pid) << "still running after 30 s";
  shop.p.pid = -1;
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  auto answer = run.get();
  EXPECT_NE(answer.first, 200) << answer.second;

  // The rows went in whole batches; the batch under way when the signal came
  // was finished or rolled back, never kept in part.
  auto db = db::Db::open(shop.db_path());
  int64_t imported = db.one_i64("SELECT COUNT(*) FROM products WHERE name LIKE 'Item %'");
  EXPECT_GE(imported, 400);
  EXPECT_LT(imported, static_cast<int64_t>(rows));
  EXPECT_EQ(imported % 200, 0) << imported;
  EXPECT_EQ(db.opt_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// Waits up to `limit` for the program to end; how long it took, or nothing.
std::optional<std::chrono::steady_clock::duration> time_to_exit(Program& p, int& wstatus,
                                                                std::chrono::steady_clock::duration limit) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t ended = 0;
  while ((ended = waitpid(p.pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended != p.pid) return std::nullopt;
  p.pid = -1;
  return std::chrono::steady_clock::now() - t0;
}

TEST(ServeMode, SigtermDuringARestoreEndsWithinTwoSecondsAndKeepsTheDataAsItWas) {
  using namespace std::chrono_literals;
  ServedShop shop;
  ASSERT_TRUE(shop.client);
  auto copy = shop.call("backup_now", Json::object());
  ASSERT_EQ(copy.first, 200) << copy.second;
  // A backup big enough that restoring it takes a few seconds.
  const auto candidate = shop.p.dir.path() / "big.db";
  std::filesystem::copy_file(copy.second["path"].get<std::string>(), candidate);
  {
    auto db = db::Db::open(candidate);
    db.exec("CREATE TABLE filler (b BLOB);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
            "INSERT INTO filler SELECT zeroblob(1000000) FROM n;");
  }
  auto restore = std::async(std::launch::async, [&] {
    return shop.call("restore_backup", {{"path", candidate.string()}, {"pin", "1234"}});
  });
  // The restore is under way once it stages the chosen copy.
  const auto staged = shop.db_path().parent_path() / "tmp" / "staged.db";
  auto end = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(staged) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(std::filesystem::exists(staged)) << "the restore did not begin";
  ASSERT_EQ(kill(shop.p.pid, SIGTERM), 0);
  int wstatus = 0;
  auto took = time_to_exit(shop.p, wstatus, 30s);
  ASSERT_TRUE(took) << "still running after 30 s";
  EXPECT_LT(*took, 2s);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  auto answer = restore.get();
  ASSERT_NE(answer.first, 200) << "the restore ended before the signal; nothing was tested";

  // The data is what it was before the restore began.
  auto db = db::Db::open(shop.db_path());
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'filler'"), 0);
  EXPECT_EQ(db.opt_text("SELECT value FROM settings WHERE key = 'business.name'"), std::optional<std::string>("Shifa"));
  EXPECT_EQ(db.opt_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

}  // namespace
}  // namespace tillane::shell

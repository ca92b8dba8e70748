#include "db/chosen_path.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "errors/app_error.h"
#include "support/fixture.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotReadable = "That is not a file Tillane can read. Choose a test file.";
constexpr const char* kNotWritable = "That is not a file Tillane can write. Choose a plain file name.";
constexpr const char* kLink = "That name is a link to another file. Choose a plain file name.";
constexpr const char* kCleared =
    "Tillane empties that folder by itself, so nothing saved there is kept. Choose another folder.";

template <class F>
std::pair<AppError::Kind, std::string> error_of(F f) {
  try {
    f();
  } catch (const AppError& e) {
    return {e.kind(), e.message()};
  }
  return {AppError::Kind::Json, "no error"};
}

// Runs `f` on its own thread and gives up after a few seconds, so a call that
// blocks fails the test instead of hanging it (the blocked thread is left).
template <class F>
bool returns_promptly(F f) {
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  std::thread([f, done] {
    f();
    done->set_value();
  }).detach();
  return ready.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ChosenFile, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
  TempDir dir;
  write_file(dir.path() / "a.txt", "hello");
  fs::create_symlink(dir.path() / "a.txt", dir.path() / "link.txt");
  for (const char* name : {"a.txt", "link.txt"}) {
    ChosenFile f = ChosenFile::open(dir.path() / name, "Choose a test file.");
    EXPECT_EQ(f.size(), 5u);
    EXPECT_EQ(f.read_all(100, "too large"), "hello") << name;
  }

  fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  fs::path sock = dir.path() / "sock";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  bool have_socket = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  for (fs::path p : {fifo, dir.path() / "folder", fs::path("/dev/null"), fs::path("/dev/zero"), sock}) {
    if (p == sock && !have_socket) continue;
    std::pair<AppError::Kind, std::string> got;
    // A pipe with no writer must not hold the caller.
    ASSERT_TRUE(returns_promptly([&] { got = error_of([&] { ChosenFile::open(p, "Choose a test file."); }); }))
        << p;
    EXPECT_EQ(got.first, AppError::Kind::Invalid) << p;
    EXPECT_EQ(got.second, kNotReadable) << p;
  }
  ::close(s);

  auto missing = error_of([&] { ChosenFile::open(dir.path() / "none", "x"); });
  EXPECT_EQ(missing.first, AppError::Kind::Io);
  EXPECT_EQ(missing.second, "File error: No such file or directory");

  write_file(dir.path() / "big", std::string(101, 'x'));
  auto big = error_of([&] { ChosenFile::open(dir.path() / "big", "x").read_all(100, "Too large."); });
  EXPECT_EQ(big.second, "Too large.");
}

TEST(ReplacingFile, WritesANewOwnerOnlyFileAndRenamesItIntoPlace) {
  TempDir dir;
  fs::path target = dir.path() / "out.bin";
  write_file(target, "older good file");
  ::chmod(target.c_str(), 0644);
  {
    ReplacingFile out = ReplacingFile::create(target, {});
    out.write("new ");
    // Until the commit the older file is whole and the new one has its own name.
    EXPECT_EQ(read_file(target), "older good file");
    EXPECT_EQ(out.temp_path().parent_path(), dir.path());
    out.write("content");
    out.commit();
  }
  EXPECT_EQ(read_file(target), "new content");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});

  // A write abandoned part-way (an error, a throw) leaves the older file and no temporary.
  {
    ReplacingFile out = ReplacingFile::create(target, {});
    out.write("half");
  }
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(ReplacingFile, RefusesTargetsWhereNothingWouldBeKept) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data / "tmp");
  fs::create_directory_symlink(data / "tmp", dir.path() / "via-link");
  write_file(dir.path() / "real.txt", "keep");
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "link.txt");
  fs::create_symlink(dir.path() / "gone.txt", dir.path() / "dangling.txt");
  fs::create_directory(dir.path() / "folder");
  fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* rule;
    fs::path target;
    AppError::Kind kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a link", dir.path() / "link.txt", AppError::Kind::Invalid, kLink},
      {"a dangling link", dir.path() / "dangling.txt", AppError::Kind::Invalid, kLink},
      {"the null device", "/dev/null", AppError::Kind::Invalid, kNotWritable},
      {"a folder", dir.path() / "folder", AppError::Kind::Invalid, kNotWritable},
      {"a named pipe", fifo, AppError::Kind::Invalid, kNotWritable},
      {"no file name", dir.path().string() + "/", AppError::Kind::Invalid, kNotWritable},
      {"the emptied folder", data / "tmp" / "x.bin", AppError::Kind::Invalid, kCleared},
      {"deeper in it", data / "tmp" / "a" / "x.bin", AppError::Kind::Invalid, kCleared},
      {"through a link to it", dir.path() / "via-link" / "x.bin", AppError::Kind::Invalid, kCleared},
      {"through dot-dot", data / "other" / ".." / "tmp" / "x.bin", AppError::Kind::Invalid, kCleared},
      {"a missing folder", dir.path() / "no" / "x.bin", AppError::Kind::Io, "File error: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::pair<AppError::Kind, std::string> got;
    ASSERT_TRUE(returns_promptly([&] { got = error_of([&] { ReplacingFile::create(c.target, data / "tmp"); }); }))
        << c.rule;
    EXPECT_EQ(got.first, c.kind) << c.rule;
    EXPECT_EQ(got.second, c.message) << c.rule;
  }
  EXPECT_EQ(read_file(dir.path() / "real.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "gone.txt"));
  EXPECT_TRUE(fs::is_empty(data / "tmp"));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"dangling.txt", "data", "folder", "link.txt", "pipe", "real.txt", "via-link"}));
  // A sibling whose name starts like the emptied folder is fine.
  fs::create_directory(data / "tmpfiles");
  EXPECT_NO_THROW(ReplacingFile::create(data / "tmpfiles" / "x.bin", data / "tmp").commit());
}

TEST(ChosenFolder, ExistingNonFoldersAndTheEmptiedFolderAreRefused) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data / "tmp");
  write_file(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
  EXPECT_NO_THROW(check_folder_target(dir.path() / "real", data / "tmp"));
  EXPECT_NO_THROW(check_folder_target(dir.path() / "linked", data / "tmp"));
  EXPECT_NO_THROW(check_folder_target(dir.path() / "not-yet", data / "tmp"));
  EXPECT_EQ(error_of([&] { check_folder_target(dir.path() / "file", data / "tmp"); }).second,
            "That is not a folder Tillane can keep files in. Choose a folder.");
  EXPECT_EQ(error_of([&] { check_folder_target("/dev/null", data / "tmp"); }).second,
            "That is not a folder Tillane can keep files in. Choose a folder.");
  EXPECT_EQ(error_of([&] { check_folder_target(data / "tmp" / "b", data / "tmp"); }).second, kCleared);
}

TEST(ReadonlySqliteUri, OpensOddNamesWithoutWritingBesideTheFile) {
  TempDir dir;
  fs::path folder = dir.path() / "a dir?#%";
  fs::create_directories(folder);
  fs::path file = folder / "shop copy ü?x=1#.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(names_in(folder).size(), 1u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(readonly_sqlite_uri(file).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 42);
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The WAL-mode file was read without a -wal or -shm appearing beside it.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{file.filename().string()});
}

}  // namespace
}  // namespace tillane::testing

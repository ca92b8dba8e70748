#include "svc/backup/batched_file.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "backup_shop.h"
#include "support/fixture.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;

struct Conn {
  sqlite3* h = nullptr;
  Conn(const fs::path& p, const char* vfs) {
    EXPECT_EQ(sqlite3_open_v2(p.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
  }
  ~Conn() { sqlite3_close_v2(h); }
  int exec(const std::string& sql) { return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr); }
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    } else {
      out = std::string("error: ") + sqlite3_errmsg(h);
    }
    sqlite3_finalize(st);
    return out;
  }
};

// Rows whose content follows from their number, so two files can be compared.
constexpr const char* kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1600) "
    "INSERT INTO t(id, b) SELECT i, printf('%.*c', 3000 + i % 700, char(65 + i % 26)) FROM n";
constexpr const char* kDigest =
    "SELECT count(*) || '/' || sum(length(b)) || '/' || "
    "group_concat(id || substr(b, 1 + id % 40, 3), ',') FROM t";

// Pages leave the pager's small cache and are read back while still
// gathered; rows are rewritten in place (writes behind what is gathered),
// the journal reads pages before they change, and a vacuum shrinks the file.
void work_through(Conn& c) {
  ASSERT_EQ(c.exec("PRAGMA cache_size = 40; CREATE TABLE t(id INTEGER PRIMARY KEY, b TEXT)"), SQLITE_OK);
  ASSERT_EQ(c.exec(kFill), SQLITE_OK);
  // The next statement reads its pages from the file, the last ones still gathered.
  sqlite3_db_release_memory(c.h);
  ASSERT_EQ(c.exec("UPDATE t SET b = upper(b) || 'x' WHERE id % 7 = 0"), SQLITE_OK);
  sqlite3_db_release_memory(c.h);
  ASSERT_EQ(c.exec("BEGIN; DELETE FROM t WHERE id % 3 = 0; UPDATE t SET b = b || 'y' WHERE id % 11 = 0; COMMIT"),
            SQLITE_OK);
  ASSERT_EQ(c.exec("VACUUM"), SQLITE_OK);
  ASSERT_EQ(c.exec("UPDATE t SET b = lower(b) WHERE id % 13 = 0"), SQLITE_OK);
}

TEST(BatchedFile, EveryWriteIsSeenByReadsAndReachesTheFile) {
  for (bool early : {true, false}) {
    for (const char* sync : {"OFF", "FULL"}) {
      SCOPED_TRACE(std::string(early ? "early writeback, " : "paced, ") + "synchronous " + sync);
      TempDir t;
      std::string want;
      {
        Conn plain(t.path() / "plain.db", nullptr);
        work_through(plain);
        want = plain.text(kDigest);
      }
      {
        Conn layered(t.path() / "layered.db", batched_write_vfs(early));
        ASSERT_EQ(layered.exec(std::string("PRAGMA synchronous = ") + sync), SQLITE_OK);
        work_through(layered);
        EXPECT_EQ(layered.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(layered.text(kDigest), want);
        EXPECT_EQ(sqlite3_file_control(layered.h, "main", kFlushBatchedWrites, nullptr), SQLITE_OK);
      }
      EXPECT_EQ(fs::file_size(t.path() / "layered.db"), fs::file_size(t.path() / "plain.db"));
      Conn reopened(t.path() / "layered.db", nullptr);
      EXPECT_EQ(reopened.text("PRAGMA integrity_check"), "ok");
      EXPECT_EQ(reopened.text(kDigest), want);
    }
  }
}

// The layer's own calls on a file, against what a plain file would hold.
TEST(BatchedFile, ReadsSizesAndTruncationSeeGatheredBytes) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "early writeback" : "paced");
    TempDir t;
    fs::path path = t.path() / "raw.db";
    Conn c(path, batched_write_vfs(early));
    sqlite3_file* f = nullptr;
    ASSERT_EQ(sqlite3_file_control(c.h, "main", SQLITE_FCNTL_FILE_POINTER, &f), SQLITE_OK);
    const sqlite3_io_methods* m = f->pMethods;
    std::string model;
    auto write = [&](char ch, sqlite3_int64 off, int n) {
      std::string bytes(static_cast<size_t>(n), ch);
      ASSERT_EQ(m->xWrite(f, bytes.data(), n, off), SQLITE_OK);
      if (model.size() < static_cast<size_t>(off + n)) model.resize(static_cast<size_t>(off + n), '\0');
      model.replace(static_cast<size_t>(off), bytes.size(), bytes);
    };
    auto read = [&](sqlite3_int64 off, int n) {
      std::string out(static_cast<size_t>(n), '?');
      EXPECT_EQ(m->xRead(f, out.data(), n, off), SQLITE_OK);
      return out;
    };
    auto size = [&] {
      sqlite3_int64 n = -1;
      EXPECT_EQ(m->xFileSize(f, &n), SQLITE_OK);
      return n;
    };
    write('A', 0, 4096);
    write('B', 4096, 4096);
    EXPECT_EQ(size(), 8192);
    EXPECT_EQ(read(4000, 100), model.substr(4000, 100));
    write('C', 8192, 4096);
    write('E', 4096, 512);  // behind what is gathered
    EXPECT_EQ(read(0, 12288), model);
    write('D', 40960, 4096);  // far ahead, then cut off
    ASSERT_EQ(m->xTruncate(f, 12288), SQLITE_OK);
    model.resize(12288);
    EXPECT_EQ(size(), 12288);
    write('F', 12288, 4096);
    ASSERT_EQ(sqlite3_file_control(c.h, "main", kFlushBatchedWrites, nullptr), SQLITE_OK);
    EXPECT_EQ(size(), 16384);
    std::ifstream in(path, std::ios::binary);
    std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(on_disk == model) << on_disk.size() << " bytes on the disk, " << model.size() << " written";
  }
}

TEST(BatchedFile, AWriteThatFailsIsAnErrorBeforeTheClose) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "early writeback" : "paced");
    TempDir t;
    Conn c(t.path() / "full.db", batched_write_vfs(early));
    ASSERT_EQ(c.exec("PRAGMA synchronous = OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, b TEXT)"), SQLITE_OK);
    FileSizeLimit limit(1 << 20);
    // The rows outgrow the limit; SQLite learns of it at a write it makes or
    // at the flush asked for before closing, never only at the close.
    int rc = c.exec(kFill);
    if (rc == SQLITE_OK) rc = sqlite3_file_control(c.h, "main", kFlushBatchedWrites, nullptr);
    EXPECT_NE(rc, SQLITE_OK);
  }
}

}  // namespace
}  // namespace tillane::testing

// The changes since a reader's last look: the queue rows still there and
// those the log of deleted rows tells, complete only when every number is
// accounted for once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "db/change_queue.h"
#include "support/fixture.h"

namespace tillane {
namespace {

using testing::TempDir;
using Rows = std::set<std::pair<std::string, std::string>>;

constexpr const char* kQueue =
    "CREATE TABLE IF NOT EXISTS sync_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT NOT NULL, "
    "row_key TEXT NOT NULL, op TEXT NOT NULL)";

void queue(db::Db& db, const std::string& tbl, const std::string& key) {
  db.run("INSERT INTO sync_changes (tbl, row_key, op) VALUES (?1, ?2, 'upsert')", tbl, key);
}

// Deletes one row's queue rows as the upload does, telling the log.
int64_t upload(db::Db& db, const std::string& tbl, const std::string& key) {
  auto& del = db.cached("DELETE FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 RETURNING seq, tbl, row_key");
  del.bind(1, tbl).bind(2, key);
  return db::delete_changes(db, del);
}

// The reader's connection and another on the same file (the sync worker's,
// or another program's).
struct Queue {
  TempDir dir;
  db::Db reader, other;
  explicit Queue(const std::string& name = "shop.db") {
    reader = db::Db::open(dir.path() / name);
    reader.exec("PRAGMA journal_mode = WAL;");
    reader.exec(kQueue);
    other = db::Db::open(dir.path() / name);
    other.exec("PRAGMA busy_timeout = 5000;");
  }
  std::optional<db::QueuedChanges> since(int64_t from, size_t most = 100) {
    return db::changes_since(reader, from, reader.last_change_seq(), {"products", "batches"}, most);
  }
};

Rows rows_of(const db::QueuedChanges& c) { return Rows(c.rows.begin(), c.rows.end()); }

TEST(ChangeQueue, EveryNumberMustBeAccountedForOnce) {
  struct Case {
    const char* name;
    std::function<void(Queue&)> deletes;  // after products p1, batches b1, sales s1 and products p2 were queued
    bool complete;
    Rows rows;
  };
  const Rows all = {{"products", "p1"}, {"batches", "b1"}, {"products", "p2"}};
  const std::vector<Case> cases = {
      {"nothing deleted", [](Queue&) {}, true, all},
      {"the upload deleted rows", [](Queue& q) {
         db::Tx tx(q.other);
         upload(q.other, "products", "p1");
         upload(q.other, "sales", "s1");
         tx.commit();
       },
       true, all},
      {"the upload deleted every row", [](Queue& q) {
         db::Tx tx(q.other);
         for (auto [t, k] : {std::pair{"products", "p1"}, {"batches", "b1"}, {"sales", "s1"}, {"products", "p2"}})
           upload(q.other, t, k);
         tx.commit();
       },
       true, all},
      {"another program deleted a row of a table not asked for",
       [](Queue& q) { q.other.exec("DELETE FROM sync_changes WHERE tbl = 'sales'"); }, false,
       {{"products", "p1"}, {"batches", "b1"}, {"products", "p2"}}},
      {"another program deleted rows the upload had not",
       [](Queue& q) {
         upload(q.other, "products", "p1");
         q.other.exec("DELETE FROM sync_changes WHERE tbl = 'batches'");
       },
       false, {{"products", "p1"}, {"products", "p2"}}},
      {"a told delete rolled back", [](Queue& q) {
         db::Tx tx(q.other);
         upload(q.other, "batches", "b1");
       },
       true, all},
      // Counted twice, the rolled-back row would stand in for the one gone.
      {"a told delete rolled back beside another program's delete",
       [](Queue& q) {
         {
           db::Tx tx(q.other);
           upload(q.other, "batches", "b1");
         }
         q.other.exec("DELETE FROM sync_changes WHERE tbl = 'sales'");
       },
       false, all},
      {"the log forgot (a restore)", [](Queue& q) {
         upload(q.other, "products", "p1");
         db::forget_deleted_changes(q.other);
       },
       false, {{"batches", "b1"}, {"products", "p2"}}},
  };
  for (const auto& c : cases) {
    Queue q;
    int64_t from = q.reader.last_change_seq();
    queue(q.reader, "products", "p1");
    queue(q.reader, "batches", "b1");
    queue(q.reader, "sales", "s1");
    queue(q.reader, "products", "p2");
    c.deletes(q);
    auto got = q.since(from);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->complete, c.complete) << c.name;
    EXPECT_EQ(rows_of(*got), c.rows) << c.name;
  }
}

// A delete told but not yet committed when the reader looks: its row is in
// the reader's snapshot and in the log, and counts once.
TEST(ChangeQueue, ADeleteInFlightCountsOnce) {
  Queue q;
  queue(q.reader, "products", "p1");
  queue(q.reader, "sales", "s1");
  queue(q.reader, "batches", "b1");
  db::Tx tx(q.other);
  upload(q.other, "batches", "b1");
  auto during = q.since(0);
  ASSERT_TRUE(during.has_value());
  EXPECT_TRUE(during->complete);
  EXPECT_EQ(rows_of(*during), (Rows{{"products", "p1"}, {"batches", "b1"}}));
  q.other.exec("DELETE FROM sync_changes WHERE tbl = 'sales'");  // another program's, in the same commit
  tx.commit();
  auto after = q.since(0);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->complete);
}

// A reader that looks between the upload's passes: rows queued after its
// last look and deleted before this one are named by the log.
TEST(ChangeQueue, RowsQueuedAndUploadedBetweenTwoLooksAreNamed) {
  Queue q;
  queue(q.reader, "products", "p1");
  int64_t first = q.reader.last_change_seq();
  auto look = q.since(0);
  ASSERT_TRUE(look && look->complete);
  for (int pass = 0; pass < 3; ++pass) {
    std::string key = "p" + std::to_string(pass + 2);
    queue(q.reader, "products", key);
    queue(q.reader, "products", key);  // twice: one delete takes both
    EXPECT_EQ(upload(q.other, "products", key), 2);
    auto got = q.since(first);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->complete) << pass;
    EXPECT_TRUE(rows_of(*got).count({"products", key})) << pass;
    first = q.reader.last_change_seq();
  }
}

TEST(ChangeQueue, RangesItCannotAnswer) {
  Queue q;
  for (int i = 0; i < 5; ++i) queue(q.reader, "products", "p" + std::to_string(i));
  EXPECT_FALSE(q.since(0, 4).has_value()) << "a long run of changes";
  ASSERT_TRUE(q.since(0, 5).has_value());
  EXPECT_FALSE(db::changes_since(q.reader, 6, 5, {"products"}, 100).has_value()) << "the queue went back";
  auto none = db::changes_since(q.reader, 5, 5, {"products"}, 100);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->complete);
  EXPECT_TRUE(none->rows.empty());
}

// Past its bound the log drops the lowest numbers: a reader that far behind
// is not complete, one that looked lately still is.
TEST(ChangeQueue, TheLogKeepsTheNewestNumbers) {
  Queue q;
  q.reader.exec("BEGIN");
  for (size_t i = 0; i < db::kKeptDeleted + 10; ++i) queue(q.reader, "products", "p" + std::to_string(i));
  q.reader.exec("COMMIT");
  int64_t to = q.reader.last_change_seq();
  {
    db::Tx tx(q.other);
    auto& del = q.other.cached("DELETE FROM sync_changes WHERE seq = ?1 RETURNING seq, tbl, row_key");
    for (int64_t seq = 1; seq <= to; ++seq) {
      del.bind(1, seq);
      db::delete_changes(q.other, del);
    }
    tx.commit();
  }
  auto behind = q.since(0, db::kKeptDeleted + 10);
  ASSERT_TRUE(behind.has_value());
  EXPECT_FALSE(behind->complete);
  auto lately = q.since(to - 20);
  ASSERT_TRUE(lately.has_value());
  EXPECT_TRUE(lately->complete);
  EXPECT_EQ(lately->rows.size(), 20u);
  EXPECT_TRUE(rows_of(*lately).count({"products", "p" + std::to_string(to - 1)}));
}

// Each file has its log; a database without a file has none.
TEST(ChangeQueue, ALogVouchesForItsOwnFileOnly) {
  Queue a("a.db"), b("b.db");
  for (Queue* q : {&a, &b}) queue(q->reader, "products", "p1");
  upload(a.other, "products", "p1");
  b.other.exec("DELETE FROM sync_changes");  // another program, same number
  ASSERT_TRUE(a.since(0) && b.since(0));
  EXPECT_TRUE(a.since(0)->complete);
  EXPECT_FALSE(b.since(0)->complete);

  db::Db memory = db::Db::open_memory();
  memory.exec(kQueue);
  queue(memory, "products", "p1");
  upload(memory, "products", "p1");
  auto got = db::changes_since(memory, 0, memory.last_change_seq(), {"products"}, 100);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->complete);
}

}  // namespace
}  // namespace tillane

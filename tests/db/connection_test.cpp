#include "db/connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/fixture.h"

namespace tillane {

namespace {
std::string db_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    EXPECT_EQ(e.code(), "db");
    return e.message();
  }
  return "<no error>";
}

// Counts the live copies of itself, as a cache kept for a connection.
struct Counted {
  static inline int alive = 0;
  int n = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

db::Db table_db() {
  auto db = db::Db::open_memory();
  db.exec("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER NOT NULL, note TEXT, r REAL)");
  return db;
}
}  // namespace

TEST(Db, BindsEveryKindAndReadsItBack) {
  auto db = table_db();
  std::optional<std::string> none;
  std::optional<int64_t> seven = 7;
  db.run("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", "a", seven, none, 2.5);
  db.run("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::string("b"), int64_t{-9}, std::string("x'); DROP TABLE t; --"),
         nullptr);
  auto st = db.prepare("SELECT id, n, note, r FROM t ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "a");
  EXPECT_EQ(st.i64(1), 7);
  EXPECT_EQ(st.opt_text(2), std::nullopt);
  EXPECT_EQ(st.opt_real(3), 2.5);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.opt_text(2), "x'); DROP TABLE t; --");
  EXPECT_EQ(st.opt_real(3), std::nullopt);
  EXPECT_FALSE(st.step());
  EXPECT_EQ(db.opt_text("SELECT note FROM t WHERE id = ?1", "zzz"), std::nullopt);
  EXPECT_EQ(db.opt_i64("SELECT n FROM t WHERE id = ?1", "b"), -9);
}

TEST(Db, FailuresCarrySqlitesMessage) {
  auto db = table_db();
  db.run("INSERT INTO t(id, n) VALUES ('a', 1)");
  EXPECT_EQ(db_message([&] { db.one_i64("SELECT n FROM t WHERE id = 'none'"); }),
            "Database error: Query returned no rows");
  EXPECT_EQ(db_message([&] { db.run("INSERT INTO t(id, n) VALUES ('a', 2)"); }),
            "Database error: UNIQUE constraint failed: t.id");
  EXPECT_EQ(db_message([&] { db.run("INSERT INTO t(id) VALUES ('b')"); }),
            "Database error: NOT NULL constraint failed: t.n");
  EXPECT_EQ(db_message([&] { db.prepare("SELEC 1"); }), "Database error: near \"SELEC\": syntax error");
  EXPECT_EQ(db_message([&] { db.exec("INSERT INTO t(id, n) VALUES ('c', 1); SELECT * FROM nowhere;"); }),
            "Database error: no such table: nowhere");
  // The batch stopped at the failing statement; the one before it ran.
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM t"), 2);
}

TEST(Db, FailedStepLeavesTheStatementUsable) {
  auto db = table_db();
  db.run("INSERT INTO t(id, n) VALUES ('a', 1)");
  auto& ins = db.cached("INSERT INTO t(id, n) VALUES (?1, ?2)");
  ins.bind_all("a", 1);
  EXPECT_THROW(ins.run(), AppError);
  auto& again = db.cached("INSERT INTO t(id, n) VALUES (?1, ?2)");
  EXPECT_EQ(&again, &ins);  // prepared once
  again.bind_all("b", 2);
  EXPECT_EQ(again.run(), 1);
}

TEST(Tx, CommitKeepsAndEveryOtherPathRollsBack) {
  auto db = table_db();
  {
    db::Tx tx(db);
    db.run("INSERT INTO t(id, n) VALUES ('kept', 1)");
    tx.commit();
  }
  {
    db::Tx tx(db);
    db.run("INSERT INTO t(id, n) VALUES ('dropped', 1)");
  }
  try {
    db::Tx tx(db);
    db.run("INSERT INTO t(id, n) VALUES ('failed', 1)");
    db.run("INSERT INTO t(id, n) VALUES ('kept', 1)");  // unique failure
    tx.commit();
  } catch (const AppError&) {
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM t"), 1);
}

namespace {
std::string ids(db::Db& db) {
  std::string out;
  auto st = db.prepare("SELECT group_concat(id, ',') FROM (SELECT id FROM t ORDER BY id)");
  if (st.step()) out = st.opt_text(0).value_or("");
  return out;
}
void insert(db::Db& db, const char* id) { db.run("INSERT INTO t(id, n) VALUES (?1, 1)", id); }
}  // namespace

// A service opens its own Tx; called inside a caller's transaction it becomes
// a savepoint, and its failure undoes only its own rows.
TEST(Tx, NestsAsASavepointInsideACallersTransaction) {
  struct Case {
    const char* name;
    bool inner_commits;
    bool outer_commits;
    const char* rows;
  };
  const Case cases[] = {
      {"both commit", true, true, "inner,outer"},
      {"inner fails, outer goes on", false, true, "outer"},
      {"outer rolls back a committed inner", true, false, ""},
      {"neither commits", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = table_db();
    {
      db::Tx outer(db);
      EXPECT_FALSE(outer.nested());
      insert(db, "outer");
      try {
        db::Tx inner(db);
        EXPECT_TRUE(inner.nested());
        insert(db, "inner");
        if (!c.inner_commits) insert(db, "outer");  // unique failure inside the service
        inner.commit();
      } catch (const AppError&) {
      }
      EXPECT_TRUE(db.in_transaction());
      if (c.outer_commits) outer.commit();
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(ids(db), c.rows);
  }
}

TEST(Tx, SavepointsNestSeveralDeepAndReleaseInOrder) {
  auto db = table_db();
  db::Tx a(db);
  insert(db, "a");
  {
    db::Tx b(db);
    insert(db, "b");
    {
      db::Tx c(db);
      insert(db, "c");
      c.commit();
    }
    {
      db::Tx d(db);
      insert(db, "d");
    }  // rolled back alone
    b.commit();
  }
  a.commit();
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(ids(db), "a,b,c");
  // A service alone on the connection is a real transaction again.
  db::Tx alone(db);
  EXPECT_FALSE(alone.nested());
}

TEST(Db, MainConnectionSettings) {
  testing::TempDir dir;
  auto db = db::Db::open(dir.path() / "x.db");
  db::configure_main_connection(db);
  EXPECT_EQ(db.opt_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.one_i64("PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(db.one_i64("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db.one_i64("PRAGMA busy_timeout"), 5000);
}

TEST(Db, OpenCreatesAMissingFileButNotAMissingFolder) {
  testing::TempDir dir;
  EXPECT_NO_THROW(db::Db::open(dir.path() / "new.db"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new.db"));
  EXPECT_EQ(db_message([&] { db::Db::open(dir.path() / "no" / "such" / "x.db"); }),
            "Database error: unable to open database file");
}

TEST(Db, GarbageFileIsRefusedAndLeftAsItWas) {
  testing::TempDir dir;
  auto path = dir.path() / "x.db";
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) % 251);
  testing::write_file(path, garbage);
  auto before = std::filesystem::last_write_time(path);
  EXPECT_EQ(db_message([&] {
              auto db = db::Db::open(path);
              db::configure_main_connection(db);
            }),
            "Database error: file is not a database");
  EXPECT_EQ(testing::read_file(path), garbage);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.db-wal"));
}

}  // namespace tillane

namespace tillane {

TEST(Db, EmptyTextBindsAsTextNotNull) {
  auto db = db::Db::open_memory();
  db.exec("CREATE TABLE s (v TEXT NOT NULL)");
  db.run("INSERT INTO s VALUES (?1)", std::string_view{});
  db.run("INSERT INTO s VALUES (?1)", std::string());
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM s WHERE v = ''"), 2);
}

TEST(Db, PreparedTextHoldsOneStatement) {
  auto db = db::Db::open_memory();
  db.exec("CREATE TABLE s (v TEXT)");
  EXPECT_NO_THROW(db.run("INSERT INTO s VALUES ('a');"));
  EXPECT_NO_THROW(db.run("INSERT INTO s VALUES ('b'); -- trailing note\n"));
  EXPECT_EQ(db_message([&] { db.run("INSERT INTO s VALUES ('c'); DELETE FROM s"); }),
            "Database error: more than one statement in a prepared statement");
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM s"), 2);  // nothing of the refused text ran
}

}  // namespace tillane

namespace tillane {

namespace {
db::Db numbers_db(int rows) {
  auto db = db::Db::open_memory();
  db.exec("CREATE TABLE t (n INTEGER)");
  for (int i = 1; i <= rows; ++i) db.run("INSERT INTO t VALUES (?1)", i);
  return db;
}
std::optional<int64_t> first(db::Stmt& st) {
  std::optional<int64_t> v;
  if (st.step()) v = st.i64(0);
  st.reset();
  return v;
}
}  // namespace

TEST(StatementCache, IsKeyedByTheTextNotByWhereTheTextLives) {
  auto db = db::Db::open_memory();
  std::string text = "SELECT 1";
  text.reserve(64);
  const char* where = text.c_str();
  EXPECT_EQ(first(db.cached(text.c_str())), 1);
  text.assign("SELECT 2");  // same buffer, other text
  ASSERT_EQ(text.c_str(), where);
  EXPECT_EQ(first(db.cached(text.c_str())), 2);
  for (int n : {3, 4, 3})
    EXPECT_EQ(first(db.cached("SELECT " + std::to_string(n))), n) << "a temporary text";
  // The same text from anywhere is one prepared statement.
  db::Stmt* a = &db.cached(std::string("SELECT ") + "5");
  a->reset();
  EXPECT_EQ(&db.cached("SELECT 5"), a);
}

TEST(StatementCache, NeverResetsAStatementACallerStillHolds) {
  constexpr const char* kRows = "SELECT n FROM t WHERE n >= ?1 ORDER BY n";
  struct Case {
    const char* what;
    std::function<void(db::Db&)> meanwhile;
  };
  const Case cases[] = {
      {"the same text is used in full by someone else",
       [](db::Db& db) {
         auto& inner = db.cached(kRows);
         inner.bind(1, 3);
         int64_t count = 0;
         while (inner.step()) ++count;
         EXPECT_EQ(count, 2);
       }},
      {"the same text is left part-way by someone else, again and again",
       [](db::Db& db) {
         for (int i = 0; i < 3; ++i) {
           auto& inner = db.cached(kRows);
           inner.bind(1, 4);
           EXPECT_TRUE(inner.step());
         }
       }},
      {"the cached statements are reset", [](db::Db& db) { db.reset_cached(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = numbers_db(4);
    auto& outer = db.cached(kRows);
    outer.bind(1, 1);
    c.meanwhile(db);  // after binding, before the first step
    std::vector<int64_t> seen;
    while (seen.size() < 10 && outer.step()) {
      seen.push_back(outer.i64(0));
      c.meanwhile(db);  // part-way through the rows
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4}));
    db.release_cached();
  }
}

TEST(StatementCache, AStatementLeftPartWayIsTakenBackWithoutEndlessCopies) {
  auto db = numbers_db(3);
  std::set<db::Stmt*> copies;
  for (int i = 0; i < 50; ++i) {
    auto& st = db.cached("SELECT n FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 1) << "handed out rewound";
    copies.insert(&st);  // never stepped to the end nor reset
  }
  EXPECT_LE(copies.size(), db::Db::kMaxCopies);
  db.release_cached();
  auto& again = db.cached("SELECT n FROM t");
  EXPECT_EQ(again.columns(), 1);
  EXPECT_EQ(first(again), 1);
}

// A statement left part-way keeps this connection's read snapshot: what other
// connections commit stays unseen until the end of the unit of work resets it.
TEST(StatementCache, ReleasingTheCacheLetsTheConnectionSeeOtherWriters) {
  testing::TempDir dir;
  auto main = db::Db::open(dir.path() / "x.db");
  db::configure_main_connection(main);
  main.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2);");
  auto other = db::Db::open(dir.path() / "x.db");
  db::configure_main_connection(other);

  auto& left = main.cached("SELECT n FROM t");
  ASSERT_TRUE(left.step());
  other.run("INSERT INTO t VALUES (3)");
  main.reset_cached();  // the part-way statement is held, so it stays
  EXPECT_EQ(main.one_i64("SELECT COUNT(*) FROM t"), 2);
  main.release_cached();
  EXPECT_EQ(main.one_i64("SELECT COUNT(*) FROM t"), 3);
}

// A connection's caches are its own: made once, carried by a move, and
// dropped when the connection closes or the Db is given another one.
TEST(ConnectionCaches, BelongToOneConnectionAndGoWhenItCloses) {
  {
    db::Db a = db::Db::open_memory();
    Counted& c = a.caches().get<Counted>();
    c.n = 7;
    EXPECT_EQ(&a.caches().get<Counted>(), &c);
    EXPECT_EQ(Counted::alive, 1);
    db::Db moved = std::move(a);
    EXPECT_EQ(&moved.caches().get<Counted>(), &c) << "the cache goes with the connection";
    EXPECT_EQ(Counted::alive, 1);
    moved = db::Db::open_memory();
    EXPECT_EQ(Counted::alive, 0) << "the closed connection's cache went with it";
    EXPECT_EQ(moved.caches().get<Counted>().n, 0);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace tillane

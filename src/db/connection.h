// A thin RAII layer over the SQLite C API: a connection (Db), a prepared
// statement (Stmt) and a transaction (Tx). Every SQLite failure is thrown as
// AppError Db with SQLite's own message. A Db is used by one thread at a time;
// the main connection is guarded by the database mutex of AppState.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection_caches.h"
#include "errors/app_error.h"

namespace tillane::db {

class Db;

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* conn, std::string_view sql);
  Stmt(Stmt&& o) noexcept : st_(o.st_), conn_(o.conn_), held_(o.held_), handed_at_(o.handed_at_) {
    o.st_ = nullptr;
  }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  // Parameters are numbered from 1. std::nullopt and nullptr bind NULL.
  Stmt& bind(int i, std::nullptr_t);
  Stmt& bind(int i, std::nullopt_t) { return bind(i, nullptr); }
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, int64_t{v}); }
  Stmt& bind(int i, uint32_t v) { return bind(i, int64_t{v}); }
  Stmt& bind(int i, bool v) { return bind(i, int64_t{v ? 1 : 0}); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind(i, nullptr);
  }
  template <class... A>
  Stmt& bind_all(const A&... a) {
    int i = 0;
    (bind(++i, a), ...);
    return *this;
  }

  // Advances to the next row; false when done.
  bool step();
  // Steps to completion; returns the number of rows changed.
  int64_t run();
  // Rewinds the statement and clears its parameters.
  void reset();

  bool is_null(int col) const;
  int64_t i64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_i64(int col) const;
  std::optional<double> opt_real(int col) const;
  int columns() const;
  std::string column_name(int col) const;

  sqlite3_stmt* raw() const { return st_; }

 private:
  friend class Db;
  sqlite3_stmt* st_ = nullptr;
  sqlite3* conn_ = nullptr;
  // A cached statement handed to a caller that has not yet stepped it to the
  // end, reset it or seen it fail: the cache gives that caller's text to
  // nobody else meanwhile.
  bool held_ = false;
  uint64_t handed_at_ = 0;  // the cache's count when it was last handed out
};

class Db {
 public:
  // Opens with READWRITE | CREATE | URI | NOMUTEX; a missing file is created.
  static Db open(const std::filesystem::path& path);
  static Db open_memory();
  // Opens an existing file for reading and writing: never creates it, never
  // reads the path as a URI, and fails when the file can only be read.
  static Db open_existing(const std::filesystem::path& path);
  Db() = default;
  Db(Db&&) noexcept;
  Db& operator=(Db&&) noexcept;
  ~Db();

  // Runs a batch of statements separated by semicolons.
  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) const { return Stmt(conn_, sql); }
  // A statement prepared once per connection for this SQL text, handed out
  // with its parameters cleared. The text is the key, so any string may be
  // given. A statement a caller still holds (bound or part-way through its
  // rows) is never reset for another caller: asking for the same text then
  // gives a second statement. Beyond kMaxCopies held copies of one text the
  // one handed out last is taken back (left part-way by a call that has
  // returned), so such callers cannot make the cache grow without end.
  Stmt& cached(std::string_view sql);
  static constexpr size_t kMaxCopies = 8;
  // The first column of the first row of a cached statement (a pragma, a
  // count); AppError NoRows when there is none.
  int64_t cached_i64(std::string_view sql);
  // The change queue's last number handed out, which the upload's deletes
  // leave alone (MAX(seq) drops to 0 once the queue is uploaded): the caches
  // tell their own connection's writes from others' by it.
  int64_t last_change_seq() {
    return cached_i64("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'sync_changes'), 0)");
  }
  // Resets the cached statements no caller holds, so none left part-way
  // through its rows keeps a read snapshot open. Safe at any time.
  void reset_cached();
  // Ends a unit of work: no caller holds a cached statement any more (the
  // database lock is being released), so every one is reset and the extra
  // copies are dropped.
  void release_cached();

  // One-shot helpers: bind the parameters, run, and read.
  template <class... A>
  int64_t run(std::string_view sql, const A&... a) {
    auto st = prepare(sql);
    st.bind_all(a...);
    return st.run();
  }
  // The first column of the first row, or nothing when there is no row.
  template <class... A>
  std::optional<int64_t> opt_i64(std::string_view sql, const A&... a) {
    auto st = prepare(sql);
    st.bind_all(a...);
    if (!st.step()) return std::nullopt;
    return st.opt_i64(0);
  }
  template <class... A>
  int64_t one_i64(std::string_view sql, const A&... a) {
    auto st = prepare(sql);
    st.bind_all(a...);
    if (!st.step()) throw AppError::no_rows();
    return st.i64(0);
  }
  template <class... A>
  std::optional<std::string> opt_text(std::string_view sql, const A&... a) {
    auto st = prepare(sql);
    st.bind_all(a...);
    if (!st.step()) return std::nullopt;
    return st.opt_text(0);
  }

  int64_t changes() const;
  bool in_transaction() const;
  sqlite3* raw() const { return conn_; }
  std::string errmsg() const;
  // The file of the main database; empty for one in memory.
  std::string main_file() const;
  // What the layers above keep for this connection; dropped as it closes.
  ConnectionCaches& caches() { return caches_; }

 private:
  explicit Db(sqlite3* c) : conn_(c) {}
  sqlite3* conn_ = nullptr;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::unique_ptr<Stmt>>, TextHash, std::equal_to<>> cache_;
  uint64_t handed_ = 0;
  uint64_t savepoints_ = 0;  // names nested transactions
  ConnectionCaches caches_;
  friend class Tx;
};

// A transaction that composes. On a connection with no open transaction it is
// BEGIN IMMEDIATE ... COMMIT; inside a caller's transaction it is a SAVEPOINT,
// so a service works alone or as one step of a larger write. Destroyed without
// commit() it rolls back its own part only (the whole transaction when it is
// the outer one), so a thrown error undoes it before the caller's lock goes.
class Tx {
 public:
  explicit Tx(Db& db);
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx();
  void commit();
  Db& db() { return db_; }
  // True when this Tx is a savepoint inside a caller's transaction.
  bool nested() const { return !savepoint_.empty(); }

 private:
  Db& db_;
  std::string savepoint_;  // empty for the outer transaction
  bool done_ = false;
};

// Applies the connection settings of the main connection.
void configure_main_connection(Db& db);

}  // namespace tillane::db

#include "db/connection.h"

#include <chrono>
#include <mutex>

#include "base/phone.h"

namespace tillane::db {

namespace {
[[noreturn]] void throw_db(sqlite3* conn) {
  throw AppError::db(conn ? sqlite3_errmsg(conn) : "out of memory");
}

// phone_key(text): the key of base/phone.h, NULL for NULL.
void phone_key_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!p) return sqlite3_result_error_nomem(ctx);
  std::string key = phone_key(std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text(ctx, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// Process-wide SQLite options, set once before the first connection (SQLite
// refuses them once started, and then keeps its defaults). A write
// statement's undo copy of the pages it changes (every insert or update with
// a trigger keeps one) stays in one block of memory up to 1 MiB instead of
// 1 KiB pieces or, past 64 KiB, a temporary file; and no totals of memory use
// are kept, which nothing reads.
void configure_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 1 << 20);
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

// The functions every statement of the program may use.
void register_functions(sqlite3* c) {
  if (sqlite3_create_function_v2(c, "phone_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 phone_key_function, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(c);
    sqlite3_close_v2(c);
    throw AppError::db(msg);
  }
}
}  // namespace

Stmt::Stmt(sqlite3* conn, std::string_view sql) : conn_(conn) {
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &st_, &tail) != SQLITE_OK)
    throw_db(conn);
  if (!st_) throw AppError::db("empty statement");
  // A second statement would be silently skipped: refuse it (batches go through exec).
  std::string_view rest = sql.substr(static_cast<size_t>(tail - sql.data()));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_stmt* next = nullptr;
    int rc = sqlite3_prepare_v2(conn, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    bool more = rc != SQLITE_OK || next != nullptr;  // only comments and blanks make no statement
    sqlite3_finalize(next);
    if (more) {
      sqlite3_finalize(st_);
      st_ = nullptr;
      throw AppError::db("more than one statement in a prepared statement");
    }
  }
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    st_ = o.st_;
    conn_ = o.conn_;
    held_ = o.held_;
    handed_at_ = o.handed_at_;
    o.st_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, std::nullptr_t) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK) throw_db(conn_);
  return *this;
}
Stmt& Stmt::bind(int i, int64_t v) {
  if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) throw_db(conn_);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) throw_db(conn_);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // An empty view may have no data pointer, which SQLite would bind as NULL.
  const char* p = v.data() ? v.data() : "";
  if (sqlite3_bind_text64(st_, i, p, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    throw_db(conn_);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  held_ = false;
  if (rc == SQLITE_DONE) return false;
  std::string msg = sqlite3_errmsg(conn_);
  sqlite3_reset(st_);
  throw AppError::db(msg);
}

int64_t Stmt::run() {
  while (step()) {
  }
  return sqlite3_changes64(conn_);
}

void Stmt::reset() {
  held_ = false;
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
int64_t Stmt::i64(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(st_, col); }
std::string Stmt::text(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  return p ? std::string(p, sqlite3_column_bytes(st_, col)) : std::string();
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<int64_t> Stmt::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}
std::optional<double> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}
int Stmt::columns() const { return sqlite3_column_count(st_); }
std::string Stmt::column_name(int col) const { return sqlite3_column_name(st_, col); }

Db Db::open(const std::filesystem::path& path) {
  configure_library();
  sqlite3* c = nullptr;
  int rc = sqlite3_open_v2(path.string().c_str(), &c,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = c ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
    sqlite3_close_v2(c);
    throw AppError::db(msg);
  }
  sqlite3_extended_result_codes(c, 0);
  register_functions(c);
  return Db(c);
}

Db Db::open_memory() { return open(":memory:"); }

Db Db::open_existing(const std::filesystem::path& path) {
  configure_library();
  sqlite3* c = nullptr;
  int rc = sqlite3_open_v2(path.string().c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK && sqlite3_db_readonly(c, "main") == 1) rc = SQLITE_READONLY;
  if (rc != SQLITE_OK) {
    std::string msg = c && sqlite3_errcode(c) != SQLITE_OK ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
    sqlite3_close_v2(c);
    throw AppError::db(msg);
  }
  sqlite3_extended_result_codes(c, 0);
  register_functions(c);
  return Db(c);
}

Db::Db(Db&& o) noexcept
    : conn_(o.conn_),
      cache_(std::move(o.cache_)),
      handed_(o.handed_),
      savepoints_(o.savepoints_),
      caches_(std::move(o.caches_)) {
  o.conn_ = nullptr;
}
Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    cache_.clear();
    // The caches go with the connection, and any hook they set with them.
    if (conn_) sqlite3_update_hook(conn_, nullptr, nullptr);
    caches_.drop();
    if (conn_) sqlite3_close_v2(conn_);
    conn_ = o.conn_;
    cache_ = std::move(o.cache_);
    handed_ = o.handed_;
    savepoints_ = o.savepoints_;
    caches_ = std::move(o.caches_);
    o.conn_ = nullptr;
  }
  return *this;
}
Db::~Db() {
  cache_.clear();
  if (conn_) sqlite3_update_hook(conn_, nullptr, nullptr);
  caches_.drop();
  if (conn_) sqlite3_close_v2(conn_);
}

void Db::exec(std::string_view sql) {
  std::string s(sql);
  char* err = nullptr;
  if (sqlite3_exec(conn_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(conn_);
    sqlite3_free(err);
    throw AppError::db(msg);
  }
}

int64_t Db::cached_i64(std::string_view sql) {
  Stmt& st = cached(sql);
  if (!st.step()) {
    st.reset();
    throw AppError::no_rows();
  }
  int64_t v = st.i64(0);
  st.reset();
  return v;
}

Stmt& Db::cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto first = std::make_unique<Stmt>(conn_, sql);
    it = cache_.try_emplace(std::string(sql)).first;
    it->second.push_back(std::move(first));
  }
  auto& copies = it->second;
  Stmt* pick = nullptr;
  for (auto& st : copies)
    if (!st->held_) {
      pick = st.get();
      break;
    }
  if (!pick && copies.size() < kMaxCopies) {
    copies.push_back(std::make_unique<Stmt>(conn_, sql));
    pick = copies.back().get();
  }
  if (!pick) {
    // The copy handed out last: one left part-way by a call that has since
    // returned, never the statement of a caller further out, still stepping.
    pick = copies.front().get();
    for (auto& st : copies)
      if (st->handed_at_ > pick->handed_at_) pick = st.get();
  }
  pick->reset();
  pick->held_ = true;
  pick->handed_at_ = ++handed_;
  return *pick;
}

void Db::reset_cached() {
  for (auto& [sql, copies] : cache_)
    for (auto& st : copies)
      if (!st->held_) sqlite3_reset(st->raw());
}

void Db::release_cached() {
  for (auto& [sql, copies] : cache_) {
    if (copies.size() > 1) copies.resize(1);
    for (auto& st : copies) st->reset();
  }
}

int64_t Db::changes() const { return sqlite3_changes64(conn_); }
bool Db::in_transaction() const { return !sqlite3_get_autocommit(conn_); }
std::string Db::errmsg() const { return sqlite3_errmsg(conn_); }

std::string Db::main_file() const {
  const char* f = sqlite3_db_filename(conn_, "main");
  return f ? std::string(f) : std::string();
}

namespace {
int busy_timeout_ms(Db& db) {
  sqlite3_stmt* st = nullptr;
  int ms = 0;
  if (sqlite3_prepare_v2(db.raw(), "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    ms = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return ms;
}

// Takes the write lock, waiting for another connection's transaction up to
// the connection's busy time-out. SQLite's own wait sleeps up to 100 ms at a
// time and so misses the short gaps between the sync worker's transactions:
// here the lock is tried again every millisecond instead.
void begin_immediate(Db& db) {
  const int timeout = busy_timeout_ms(db);
  if (timeout <= 0) {
    db.exec("BEGIN IMMEDIATE");
    return;
  }
  sqlite3_busy_timeout(db.raw(), 0);
  const auto start = std::chrono::steady_clock::now();
  int rc;
  while ((rc = sqlite3_exec(db.raw(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) == SQLITE_BUSY &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout))
    sqlite3_sleep(1);
  sqlite3_busy_timeout(db.raw(), timeout);
  if (rc != SQLITE_OK) throw_db(db.raw());
}
}  // namespace

Tx::Tx(Db& db) : db_(db) {
  if (db_.in_transaction()) {
    savepoint_ = "tx_" + std::to_string(++db_.savepoints_);
    db_.exec("SAVEPOINT " + savepoint_);
  } else {
    begin_immediate(db_);
  }
}


Tx::~Tx() {
  if (done_ || !db_.in_transaction()) return;
  if (nested()) {
    // ROLLBACK TO keeps the savepoint open; RELEASE then ends it without
    // touching the caller's part.
    std::string sql = "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_;
    sqlite3_exec(db_.raw(), sql.c_str(), nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Tx::commit() {
  db_.exec(nested() ? "RELEASE " + savepoint_ : std::string("COMMIT"));
  done_ = true;
}

void configure_main_connection(Db& db) {
  // Wait for the other connections (sync worker, backup) from the first
  // statement on: switching to WAL needs a moment's lock of its own.
  sqlite3_busy_timeout(db.raw(), 5000);
  auto st = db.prepare("PRAGMA journal_mode=WAL");
  if (!st.step()) throw AppError::db("PRAGMA journal_mode returned no row");
  st = Stmt();
  db.exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;");
  // 64 MiB of pages kept between statements: the hot parts of the big
  // indexes a sale writes (stock movements, sale lines) stay in memory.
  db.exec("PRAGMA cache_size=-65536");
}

}  // namespace tillane::db

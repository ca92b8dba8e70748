#include "db/change_queue.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tillane::db {

namespace {

// The queue rows deleted from one file, by seq.
struct DeletedLog {
  std::mutex mu;
  std::map<int64_t, std::pair<std::string, std::string>> rows;
};

// The log of a connection's file, looked up once per connection.
struct LogOfFile {
  bool looked = false;
  std::shared_ptr<DeletedLog> log;  // none for a database without a file
};

DeletedLog* log_of(Db& db) {
  LogOfFile& mine = db.caches().get<LogOfFile>();
  if (!mine.looked) {
    std::string file = db.main_file();
    if (!file.empty()) {
      static std::mutex mu;
      static std::unordered_map<std::string, std::shared_ptr<DeletedLog>> logs;
      std::lock_guard g(mu);
      auto& log = logs[file];
      if (!log) log = std::make_shared<DeletedLog>();
      mine.log = log;
    }
    mine.looked = true;
  }
  return mine.log.get();
}

}  // namespace

int64_t delete_changes(Db& db, Stmt& del) {
  DeletedLog* log = log_of(db);
  int64_t n = 0;
  // Each row is told as it comes: the delete commits, when it is the whole
  // transaction, only at the step that ends the statement.
  while (del.step()) {
    ++n;
    if (!log) continue;
    std::lock_guard g(log->mu);
    log->rows.insert_or_assign(del.i64(0), std::pair{del.text(1), del.text(2)});
    if (log->rows.size() > kKeptDeleted) log->rows.erase(log->rows.begin());
  }
  del.reset();
  return n;
}

void forget_deleted_changes(Db& db) {
  if (DeletedLog* log = log_of(db)) {
    std::lock_guard g(log->mu);
    log->rows.clear();
  }
}

// Why a row queued after the reader's last look (numbered above `from`) and
// deleted before this one is in the log when it looks: the reader read `to`
// before the queue statement, on the same connection, so every row numbered
// up to `to` had committed by the statement's snapshot (a rolled-back
// transaction gives its numbers back). Such a row missing from that snapshot
// was deleted by a commit before it; the deleter told the log before
// committing, and the log is read after the statement.
// So a number found in neither was deleted by someone who did not tell (or
// dropped from the log): not complete. A row both still in the snapshot and
// already told (its delete not yet committed, or rolled back) counts once.
std::optional<QueuedChanges> changes_since(Db& db, int64_t from, int64_t to,
                                           std::initializer_list<std::string_view> tables, size_t most) {
  if (to < from || static_cast<uint64_t>(to - from) > most) return std::nullopt;
  QueuedChanges out;
  if (to == from) {
    out.complete = true;
    return out;
  }
  auto wanted = [&](std::string_view tbl) { return std::find(tables.begin(), tables.end(), tbl) != tables.end(); };
  std::vector<int64_t> queued;
  {
    auto& st = db.cached("SELECT seq, tbl, row_key FROM sync_changes WHERE seq > ?1 AND seq <= ?2");
    st.bind_all(from, to);
    while (st.step()) {
      queued.push_back(st.i64(0));
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), 1));
      std::string_view tbl = text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(st.raw(), 1)))
                                  : std::string_view();
      if (wanted(tbl)) out.rows.emplace_back(std::string(tbl), st.text(2));
    }
  }
  const auto numbers = static_cast<size_t>(to - from);
  size_t counted = queued.size();
  if (counted < numbers) {
    if (DeletedLog* log = log_of(db)) {
      std::sort(queued.begin(), queued.end());
      std::lock_guard g(log->mu);
      for (auto it = log->rows.upper_bound(from); it != log->rows.end() && it->first <= to; ++it) {
        if (std::binary_search(queued.begin(), queued.end(), it->first)) continue;
        ++counted;
        if (wanted(it->second.first)) out.rows.push_back(it->second);
      }
    }
  }
  out.complete = counted == numbers;
  return out;
}

}  // namespace tillane::db

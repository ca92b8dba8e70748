#include <mutex>
#include <vector>

#include "app/error_log.h"
#include "base/dates.h"
#include "base/text.h"
#include "db/change_queue.h"
#include "db/settings.h"
#include "errors/app_error.h"
#include "sync/sync_pass.h"
#include "sync/sync_table.h"

namespace tillane::sync {

namespace {

std::mutex sync_pass_lock;

struct PendingKey {
  std::string tbl;
  std::string row_key;
  int64_t seq = 0;
};

std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bar = key.find('|', start);
    parts.push_back(key.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

std::string row_query(const std::string& tbl, const SyncTable& table) {
  std::vector<std::string> pairs, conds;
  for (const auto& c : table.columns) pairs.push_back("'" + c + "', \"" + c + "\"");
  for (size_t i = 0; i < table.pk.size(); ++i) conds.push_back("\"" + table.pk[i] + "\" = ?" + std::to_string(i + 1));
  return "SELECT json_object(" + join(pairs, ", ") + ") FROM \"" + tbl + "\" WHERE " + join(conds, " AND ");
}

// A queue entry that cannot go up as it stands: the error log keeps a line
// for it (without the row's contents).
void note_problem(db::Db& db, const std::string& message) {
  try {
    record_error(db, get_setting_or(db, "device.id", ""), "sync", message, std::nullopt);
  } catch (const AppError&) {
  }
}

// What to do with one pending key of a batch.
enum class Outcome { Send, Drop, Keep };

// Builds the change for a pending key. Keep: the entry stays queued and is
// left out of this pass; Drop: the entry goes with its batch, nothing is sent.
Outcome build_change(db::Db& db, const PendingKey& k, Change& out) {
  const SyncTable* table = find_sync_table(k.tbl);
  if (!table) return Outcome::Drop;
  auto parts = split_key(k.row_key);
  if (parts.size() != table->pk.size()) {
    // Such a key names no row and never will; it must not hold up the queue.
    note_problem(db, "A queued change of " + k.tbl + " has a key of " + std::to_string(parts.size()) +
                         " parts where the table has " + std::to_string(table->pk.size()) +
                         "; it was set aside: " + k.row_key);
    return Outcome::Drop;
  }
  std::string sql = row_query(k.tbl, *table);
  db::Stmt* st = nullptr;
  try {
    st = &db.cached(sql);
  } catch (const AppError& e) {
    // The local table does not match the list (a missing column): the entry
    // waits for a program that can read it.
    note_problem(db, "Queued changes of " + k.tbl + " cannot be read for upload and stay queued: " + e.payload());
    return Outcome::Keep;
  }
  for (size_t i = 0; i < parts.size(); ++i) st->bind(static_cast<int>(i + 1), parts[i]);
  std::optional<std::string> text;
  bool found = st->step();
  if (found) text = st->opt_text(0);
  st->reset();
  out.tbl = k.tbl;
  out.key = k.row_key;
  out.row.reset();
  if (!found || !text) {
    out.op = "delete";
    return Outcome::Send;
  }
  try {
    Json row = parse_strict(*text);
    if (row.is_object()) {
      out.op = "upsert";
      out.row = std::move(row);
      return Outcome::Send;
    }
  } catch (const DecodeError&) {
  }
  // The row is there but its contents cannot be sent: never a delete, which
  // would remove the row on every other computer.
  note_problem(db, "A row of " + k.tbl + " cannot be read for upload and stays queued: " + k.row_key);
  return Outcome::Keep;
}

void heartbeat_step(db::Db& db, const std::string& token, std::optional<std::string>& error) {
  std::optional<SysTime> last;
  try {
    if (auto v = get_setting(db, "cloud.last_heartbeat")) last = parse_rfc3339(*v);
  } catch (const AppError&) {
  }
  if (heartbeat_due(last, now())) {
    auto r = call_sync_function(token, "sync-push", push_request({}));
    if (!r) {
      error = r.error();
      return;
    }
    try {
      set_setting(db, "cloud.last_heartbeat", now_rfc3339());
    } catch (const AppError&) {
    }
  }
  try {
    set_setting(db, "cloud.last_sync", now_rfc3339());
  } catch (const AppError&) {
  }
}

}  // namespace

bool heartbeat_due(std::optional<SysTime> last, SysTime at) {
  if (!last) return true;
  return at - *last > std::chrono::seconds(300);
}

std::expected<int64_t, std::string> push_queue(db::Db& db, const std::string& token) {
  int64_t sent = 0;
  // Entries kept back in this pass have a seq at or below the last batch's
  // highest; every entry still to be read has a higher one.
  int64_t after = 0;
  while (true) {
    std::vector<PendingKey> batch;
    try {
      auto& q = db.cached(R"(SELECT tbl, row_key, MAX(seq) FROM sync_changes GROUP BY tbl, row_key
                             HAVING MAX(seq) > ?2 ORDER BY MAX(seq) LIMIT ?1)");
      q.bind(1, kPushBatch).bind(2, after);
      while (q.step()) batch.push_back({q.text(0), q.text(1), q.i64(2)});
      q.reset();
    } catch (const AppError& e) {
      return std::unexpected(e.payload());
    }
    if (batch.empty()) return sent;
    after = batch.back().seq;

    std::vector<Change> changes;
    std::vector<const PendingKey*> confirmed;
    changes.reserve(batch.size());
    for (const auto& k : batch) {
      Change c;
      Outcome o;
      try {
        o = build_change(db, k, c);
      } catch (const AppError& e) {
        return std::unexpected(e.payload());
      }
      if (o == Outcome::Keep) continue;
      if (o == Outcome::Send) changes.push_back(std::move(c));
      confirmed.push_back(&k);
    }
    if (!changes.empty()) {
      auto r = call_sync_function(token, "sync-push", push_request(changes));
      if (!r) return std::unexpected(r.error());
    }
    try {
      db::Tx tx(db);
      // The copies that follow the queue are told of the rows gone.
      auto& del = db.cached(
          "DELETE FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 AND seq <= ?3 RETURNING seq, tbl, row_key");
      for (const PendingKey* k : confirmed) {
        del.bind(1, k->tbl).bind(2, k->row_key).bind(3, k->seq);
        db::delete_changes(db, del);
      }
      set_setting(db, "cloud.last_sync", now_rfc3339());
      tx.commit();
    } catch (const AppError& e) {
      return std::unexpected(e.payload());
    }
    sent += static_cast<int64_t>(changes.size());
  }
}

std::optional<std::string> run_sync_pass(db::Db& db) {
  std::lock_guard pass(sync_pass_lock);
  auto token = load_device_token(db);
  if (!token) return token.error();
  // After a connect the shop comes down first: what the cloud holds is not
  // replaced by this computer's older copy.
  if (get_setting_or(db, "cloud.backfill", "") == "1") {
    if (auto e = pull_changes(db, *token)) return e;
  }
  auto sent = push_queue(db, *token);
  if (!sent) return sent.error();
  if (*sent == 0) {
    std::optional<std::string> error;
    heartbeat_step(db, *token, error);
    if (error) return error;
  }
  return pull_changes(db, *token);
}

}  // namespace tillane::sync

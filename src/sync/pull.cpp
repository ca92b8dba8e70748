#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/text.h"
#include "db/change_queue.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "errors/app_error.h"
#include "svc/products/pulled.h"
#include "svc/reports/sales_copy.h"
#include "svc/rx/people_index.h"
#include "sync/apply_checks.h"
#include "sync/sync_pass.h"
#include "sync/sync_table.h"

namespace tillane::sync {

namespace {

// How a local column takes values, from its declared type.
enum class Affinity { Integer, Real, Other };

using ColumnAffinities = std::map<std::string, Affinity, std::less<>>;

Affinity affinity_of(std::string type) {
  for (auto& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (type.find("INT") != std::string::npos) return Affinity::Integer;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos)
    return Affinity::Real;
  return Affinity::Other;
}

// The declared types of a table's columns, read once per process (the schema
// does not change while the program runs).
const ColumnAffinities& affinities(db::Db& db, const std::string& tbl) {
  static std::mutex mu;
  static std::map<std::string, ColumnAffinities, std::less<>> known;
  std::lock_guard g(mu);
  auto it = known.find(tbl);
  if (it != known.end()) return it->second;
  ColumnAffinities cols;
  auto st = db.prepare("SELECT name, type FROM pragma_table_info(?1)");
  st.bind(1, tbl);
  while (st.step()) cols.emplace(st.text(0), affinity_of(st.text(1)));
  if (cols.empty()) return known.emplace("", ColumnAffinities{}).first->second;  // unknown table: no checks
  return known.emplace(tbl, std::move(cols)).first->second;
}

bool integral_real(double d) {
  return std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18;
}

// A value that the column would keep as something other than its kind (a
// word in a quantity) is refused before it reaches the table.
void check_type(const std::string& col, Affinity a, const Json& v) {
  if (a == Affinity::Other || v.is_null() || v.is_boolean() || v.is_number_integer()) return;
  if (v.is_number_unsigned()) {
    if (a == Affinity::Real || v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return;
  } else if (v.is_number_float()) {
    if (a == Affinity::Real || integral_real(v.get<double>())) return;
  }
  throw AppError::db("wrong type for column " + col + ": " + describe_json(v) + " where " +
                     (a == Affinity::Integer ? "a whole number" : "a number") + " belongs");
}

void bind_json(db::Stmt& st, int i, const Json& v) {
  if (v.is_null()) {
    st.bind(i, nullptr);
  } else if (v.is_boolean()) {
    st.bind(i, int64_t{v.get<bool>() ? 1 : 0});
  } else if (v.is_number_integer() && !v.is_number_unsigned()) {
    st.bind(i, v.get<int64_t>());
  } else if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      st.bind(i, static_cast<int64_t>(u));
    else
      st.bind(i, static_cast<double>(u));
  } else if (v.is_number_float()) {
    st.bind(i, v.get<double>());
  } else if (v.is_string()) {
    st.bind(i, v.get_ref<const std::string&>());
  } else {
    // Arrays and objects as compact text, members in byte order of their names.
    st.bind(i, nlohmann::json::parse(v.dump()).dump());
  }
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// For a row that exists: its present columns written in place (none for an
// append table). False when there is no such row.
bool update_existing(db::Db& db, const std::string& tbl, const SyncTable& table, const Json& row,
                     const std::vector<const std::string*>& present, const std::vector<std::string>& updates,
                     bool append) {
  std::vector<std::string> conds;
  for (size_t i = 0; i < table.pk.size(); ++i) {
    if (!row.contains(table.pk[i])) return false;
    conds.push_back(quoted(table.pk[i]) + " = ?" + std::to_string(i + 1));
  }
  std::string where = " WHERE " + join(conds, " AND ");
  auto exists = db.prepare("SELECT 1 FROM " + quoted(tbl) + where);
  for (size_t i = 0; i < table.pk.size(); ++i) bind_json(exists, static_cast<int>(i + 1), row[table.pk[i]]);
  if (!exists.step()) return false;
  exists.reset();
  if (append || updates.empty()) return true;
  std::vector<std::string> sets;
  std::vector<const Json*> values;
  for (const std::string* c : present) {
    bool in_pk = std::find(table.pk.begin(), table.pk.end(), *c) != table.pk.end();
    if (in_pk) continue;
    values.push_back(&row[*c]);
    sets.push_back(quoted(*c) + " = ?" + std::to_string(table.pk.size() + values.size()));
  }
  auto st = db.prepare("UPDATE " + quoted(tbl) + " SET " + join(sets, ", ") + where);
  for (size_t i = 0; i < table.pk.size(); ++i) bind_json(st, static_cast<int>(i + 1), row[table.pk[i]]);
  for (size_t i = 0; i < values.size(); ++i) bind_json(st, static_cast<int>(table.pk.size() + i + 1), *values[i]);
  st.run();
  return true;
}

// A transfer's movements are written under one id by every computer of a
// branch (see transfer_movement_id). When the cloud kept another computer's
// copy, that copy replaces this computer's, so the row is the same everywhere;
// the ledger's guard against changes is lifted for that one statement.
bool replace_transfer_movement(db::Db& db, const SyncTable& table, const Json& row) {
  auto ref = row.find("ref_type");
  auto id = row.find("id");
  if (ref == row.end() || !ref->is_string() || *ref != "transfer" || id == row.end() || !id->is_string()) return false;
  std::vector<std::string> sets;
  for (const auto& c : table.columns)
    if (c != "id" && row.contains(c)) sets.push_back(quoted(c));
  if (sets.empty()) return false;
  std::string differs, assign;
  for (size_t i = 0; i < sets.size(); ++i) {
    differs += (i ? " OR " : "") + sets[i] + " IS NOT ?" + std::to_string(i + 2);
    assign += (i ? ", " : "") + sets[i] + " = ?" + std::to_string(i + 2);
  }
  auto bind_row = [&](db::Stmt& st) {
    st.bind(1, id->get<std::string>());
    size_t i = 0;
    for (const auto& c : table.columns)
      if (c != "id" && row.contains(c)) bind_json(st, static_cast<int>(2 + i++), row[c]);
  };
  auto check = db.prepare("SELECT 1 FROM stock_movements WHERE id = ?1 AND (" + differs + ")");
  bind_row(check);
  if (!check.step()) return false;
  check.reset();
  auto guard = db.opt_text("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'movements_no_update'");
  if (guard) db.exec("DROP TRIGGER movements_no_update");
  auto upd = db.prepare("UPDATE stock_movements SET " + assign + " WHERE id = ?1");
  bind_row(upd);
  upd.run();
  if (guard) db.exec(*guard);
  return true;
}

void run_upsert(db::Db& db, const std::string& tbl, const SyncTable& table, const Json& row) {
  const auto& types = affinities(db, tbl);
  const bool append = table.append;
  if (tbl == "stock_movements" && replace_transfer_movement(db, table, row)) return;
  std::vector<const std::string*> present;
  for (const auto& c : table.columns)
    if (row.contains(c)) present.push_back(&c);
  std::vector<std::string> cols, vals, target, updates;
  for (size_t i = 0; i < present.size(); ++i) {
    cols.push_back(quoted(*present[i]));
    vals.push_back("?" + std::to_string(i + 1));
    bool in_pk = false;
    for (const auto& k : table.pk) in_pk = in_pk || k == *present[i];
    if (!in_pk) updates.push_back(quoted(*present[i]) + " = excluded." + quoted(*present[i]));
  }
  for (const auto& k : table.pk) target.push_back(quoted(k));
  std::string sql = "INSERT INTO " + quoted(tbl) + " (" + join(cols, ", ") + ") VALUES (" + join(vals, ", ") +
                    ") ON CONFLICT(" + join(target, ", ") + ")";
  sql += append || updates.empty() ? " DO NOTHING" : " DO UPDATE SET " + join(updates, ", ");
  for (const std::string* c : present) {
    auto t = types.find(*c);
    if (t != types.end()) check_type(*c, t->second, row[*c]);
  }
  // Whole rows share one prepared statement per table; partial rows, which
  // may come in any shape, are prepared for the one change.
  db::Stmt own;
  db::Stmt* st = nullptr;
  if (present.size() == table.columns.size()) {
    st = &db.cached(sql);
  } else {
    // SQLite checks NOT NULL columns before it sees the key clash, so a
    // partial row of an existing row would never reach its DO UPDATE: such a
    // row updates its columns in place instead.
    if (update_existing(db, tbl, table, row, present, updates, append)) return;
    own = db.prepare(sql);
    st = &own;
  }
  try {
    for (size_t i = 0; i < present.size(); ++i) bind_json(*st, static_cast<int>(i + 1), row[*present[i]]);
    st->run();
  } catch (...) {
    st->reset();
    throw;
  }
  st->reset();
}

void run_delete(db::Db& db, const std::string& tbl, const SyncTable& table, const std::string& key) {
  std::vector<std::string> conds;
  for (size_t i = 0; i < table.pk.size(); ++i) conds.push_back(quoted(table.pk[i]) + " = ?" + std::to_string(i + 1));
  auto& st = db.cached("DELETE FROM " + quoted(tbl) + " WHERE " + join(conds, " AND "));
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bar = key.find('|', start);
    parts.push_back(key.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (parts.size() != table.pk.size()) {
    st.reset();
    throw AppError::db("wrong number of parameters: the key has " + std::to_string(parts.size()) +
                       " parts, the table " + std::to_string(table.pk.size()));
  }
  for (size_t i = 0; i < parts.size(); ++i) st.bind(static_cast<int>(i + 1), parts[i]);
  try {
    st.run();
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

// The document number a pulled row carries, for the tables that hold one.
const Json* document_number(const std::string& tbl, const Json& row) {
  const char* column = tbl == "sales"          ? "invoice_no"
                       : tbl == "sale_returns" ? "return_no"
                       : tbl == "purchases" || tbl == "transfers" || tbl == "prescriptions" ? "number"
                                                                                            : nullptr;
  if (!column) return nullptr;
  auto it = row.find(column);
  return it != row.end() && it->is_string() ? &*it : nullptr;
}

// A change of this computer's waiting for upload; while a connect's full pull
// runs, its backfill entries do not count.
bool has_pending(db::Db& db, const std::string& tbl, const std::string& key, bool backfill) {
  auto& st = db.cached(backfill ? "SELECT 1 FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 AND op <> 'backfill' LIMIT 1"
                                : "SELECT 1 FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 LIMIT 1");
  st.bind(1, tbl).bind(2, key);
  bool found = st.step();
  st.reset();
  return found;
}

}  // namespace

namespace {
// Applies changes [from, to) of a page in one transaction; the last part of a
// page also stores the cursor. Returns the new conflicts.
int64_t apply_part(db::Db& db, const Pulled& page, size_t from, size_t to, const PageContext& ctx,
                   int64_t earlier_in_page) {
  const bool last = to == page.changes.size();
  tillane::PulledProducts pulled;  // handed to the other connections' copies once the part is done
  tillane::PulledBills pulled_bills;
  tillane::PulledPeople pulled_people;
  db::Tx tx(db);
  db.exec("INSERT INTO sync_mute VALUES (1)");
  bool had_conflicts = db.opt_i64("SELECT 1 FROM sync_conflicts LIMIT 1").has_value();
  int64_t conflicts = 0;
  std::set<std::string> touched, decided_transfers, returned_lines;
  for (size_t i = from; i < to; ++i) {
    const Change& c = page.changes[i];
    const SyncTable* table = find_sync_table(c.tbl);
    if (!table) continue;
    auto key = received_row_key(c, *table);
    if (!key) continue;
    if (has_pending(db, c.tbl, *key, ctx.backfill)) continue;
    if (c.tbl == "settings" && !is_shared_setting(*key)) continue;
    // The cloud holds this row: the connect's copy of it does not go up.
    if (ctx.backfill) {
      auto& del = db.cached(
          "DELETE FROM sync_changes WHERE tbl = ?1 AND row_key = ?2 AND op = 'backfill' RETURNING seq, tbl, row_key");
      del.bind(1, c.tbl).bind(2, *key);
      db::delete_changes(db, del);
    }
    pulled.note(db, c.tbl, *key, c.row ? &*c.row : nullptr);
    pulled_bills.note(db, c.tbl, *key, c.row ? &*c.row : nullptr);
    pulled_people.note(db, c.tbl, *key, c.row ? &*c.row : nullptr);
    try {
      if (c.op == "upsert" && c.row) {
        if (c.tbl == "stock_movements") {
          auto b = c.row->find("batch_id");
          if (b != c.row->end() && b->is_string()) touched.insert(b->get<std::string>());
        } else if (c.tbl == "batches") {
          touched.insert(*key);
        }
        run_upsert(db, c.tbl, *table, *c.row);
        // A row of this computer's own coming back (after a restore) keeps
        // its number used.
        if (const Json* number = document_number(c.tbl, *c.row))
          raise_sequence_for(db, c.tbl, number->get_ref<const std::string&>());
        if (c.tbl == "transfers") decided_transfers.insert(*key);
        if (c.tbl == "sale_return_lines") {
          auto l = c.row->find("sale_line_id");
          if (l != c.row->end() && l->is_string()) returned_lines.insert(l->get<std::string>());
        }
      } else if (c.op == "delete" && !table->append) {
        run_delete(db, c.tbl, *table, *key);
      } else {
        continue;
      }
      if (had_conflicts) db.run("DELETE FROM sync_conflicts WHERE tbl = ?1 AND row_key = ?2", c.tbl, *key);
    } catch (const AppError& e) {
      // A failure that ended the whole transaction (a full disk) is no
      // conflict of one row: the page stops and is tried again.
      if (e.kind() != AppError::Kind::Db || !db.in_transaction()) throw;
      // A row already in conflict keeps its one entry, brought up to date,
      // and sets off no further full pull.
      if (record_conflict(db, c.tbl, *key, e.payload())) {
        ++conflicts;
        had_conflicts = true;
      }
    }
  }
  // A transfer that lost in the cloud moves stock of products its row doesn't name.
  if (!decided_transfers.empty()) pulled.note_unknown();
  for (const auto& id : decided_transfers) follow_transfer_status(db, id, touched);
  check_returned_lines(db, returned_lines);
  // The batch's movements are found through the product's index: the ledger
  // has no index of its own on batch_id, and a scan of every movement per
  // touched batch held the write lock for seconds on a large shop.
  auto rebuild = db.prepare(R"(UPDATE batches SET qty_on_hand = (SELECT COALESCE(SUM(qty), 0)
                                 FROM stock_movements m WHERE m.product_id = batches.product_id
                                 AND m.batch_id = batches.id) WHERE id = ?1)");
  for (const auto& b : touched) {
    pulled.note(db, "batches", b, nullptr);  // its stock may change whoever the movement named
    rebuild.bind(1, b);
    rebuild.run();
    rebuild.reset();
  }
  db.exec("DELETE FROM sync_mute");
  if (!last) {
    pulled.commit(db, tx);
    return conflicts;
  }
  set_setting(db, "cloud.pull_x", page.x);
  set_setting(db, "cloud.pull_r", std::to_string(page.r));
  if (!page.more) {
    // New conflicts of an ordinary pull are tried again by one full pull.
    bool retry = !ctx.full_request && ctx.earlier_conflicts + earlier_in_page + conflicts > 0;
    set_setting(db, "cloud.pull_full", retry ? "1" : "");
    set_setting(db, "cloud.last_pull", now_rfc3339());
    if (ctx.backfill) db.run("DELETE FROM settings WHERE key = 'cloud.backfill'");
  }
  pulled.commit(db, tx);
  return conflicts;
}
}  // namespace

int64_t apply_page(db::Db& db, const Pulled& page, const PageContext& ctx) {
  // A page is written in parts of kApplyPart changes, each its own short
  // transaction, so that a sale waits at most for one part; between parts the
  // write lock is left free for a moment. A part written before a failure
  // stays and is written again, unchanged, when the page comes again: only
  // the last part stores the cursor.
  int64_t conflicts = 0;
  size_t from = 0;
  do {
    size_t to = std::min(page.changes.size(), from + kApplyPart);
    conflicts += apply_part(db, page, from, to, ctx, conflicts);
    if (to < page.changes.size()) sqlite3_sleep(2);
    from = to;
  } while (from < page.changes.size());
  return conflicts;
}

std::optional<std::string> pull_changes(db::Db& db, const std::string& device_token) {
  int64_t conflicts = 0;
  while (true) {
    auto token = load_device_token(db);
    if (!token) return token.error();
    PullRequest req;
    req.x = get_setting_or(db, "cloud.pull_x", "0");
    req.r = parse_pull_r(get_setting_or(db, "cloud.pull_r", "0"));
    const bool backfill = get_setting_or(db, "cloud.backfill", "") == "1";
    req.full = backfill || get_setting_or(db, "cloud.pull_full", "") == "1";
    auto reply = call_sync_function(*token, "sync-pull", pull_request_json(req));
    if (!reply) return reply.error();
    Pulled page;
    try {
      page = read_pulled(*reply);
    } catch (const DecodeError& e) {
      return std::string(e.what());
    }
    try {
      conflicts += apply_page(db, page, PageContext{req.full, backfill, conflicts});
    } catch (const AppError& e) {
      return e.kind() == AppError::Kind::Db ? e.payload() : e.message();
    }
    if (!page.more) return std::nullopt;
  }
}

}  // namespace tillane::sync

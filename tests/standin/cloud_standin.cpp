#include "standin/cloud_standin.h"

#include <argon2.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <optional>
#include <set>
#include <stdexcept>

#include "base/json.h"
#include "db/clock.h"
#include "standin/standin_tables.h"

namespace tillane::standin {

namespace {

// A failure answered with a status and a JSON body.
struct Refusal {
  int status;
  Json body;
};

Refusal refuse(int status, const std::string& message) { return {status, Json{{"error", message}}}; }

using Params = std::vector<std::optional<std::string>>;

class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  int rows() const { return PQntuples(r_); }
  std::string get(int row, int col) const { return PQgetvalue(r_, row, col); }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) == 1; }

 private:
  PGresult* r_;
};

class Pg {
 public:
  explicit Pg(PGconn* c) : c_(c) {}
  std::unique_ptr<Result> exec(const std::string& sql, const Params& params = {}) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string msg = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(msg);
    }
    return std::make_unique<Result>(r);
  }
  PGconn* raw() { return c_; }

 private:
  PGconn* c_;
};

// A transaction that rolls back unless committed.
class PgTx {
 public:
  explicit PgTx(Pg& pg) : pg_(pg) { pg_.exec("BEGIN"); }
  ~PgTx() {
    if (!done_) PQclear(PQexec(pg_.raw(), "ROLLBACK"));
  }
  void commit() {
    pg_.exec("COMMIT");
    done_ = true;
  }

 private:
  Pg& pg_;
  bool done_ = false;
};

std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string random_token() {
  unsigned char b[32];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
  return hex(b, sizeof b);
}

std::string sha256_hex(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return hex(d, sizeof d);
}

std::string hash_password(const std::string& password) {
  unsigned char salt[16];
  RAND_bytes(salt, sizeof salt);
  char encoded[256];
  if (argon2id_hash_encoded(2, 19456, 1, password.data(), password.size(), salt, sizeof salt, 32, encoded,
                            sizeof encoded) != ARGON2_OK)
    throw std::runtime_error("password hashing failed");
  return encoded;
}

bool password_matches(const std::string& encoded, const std::string& password) {
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  id text PRIMARY KEY, email text UNIQUE NOT NULL, password_hash text NOT NULL,
  confirmed boolean NOT NULL, created_at timestamptz NOT NULL DEFAULT clock_timestamp());
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash text PRIMARY KEY, account_id text NOT NULL REFERENCES accounts(id),
  created_at timestamptz NOT NULL DEFAULT clock_timestamp());
CREATE TABLE IF NOT EXISTS businesses (
  id text PRIMARY KEY, owner_id text NOT NULL REFERENCES accounts(id), name text NOT NULL,
  vertical text NOT NULL, created_at timestamptz NOT NULL DEFAULT clock_timestamp());
CREATE TABLE IF NOT EXISTS branches (
  id text PRIMARY KEY, business_id text NOT NULL REFERENCES businesses(id), name text NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id text PRIMARY KEY, business_id text NOT NULL REFERENCES businesses(id),
  branch_id text NOT NULL REFERENCES branches(id), name text NOT NULL, prefix text NOT NULL,
  token_hash text UNIQUE NOT NULL, revoked boolean NOT NULL DEFAULT false, app_version text,
  last_seen timestamptz, UNIQUE (business_id, prefix));
CREATE SEQUENCE IF NOT EXISTS change_seq;
CREATE TABLE IF NOT EXISTS changes (
  business_id text NOT NULL, tbl text NOT NULL, row_key text NOT NULL, op text NOT NULL, row_json text,
  scope text NOT NULL, branch_id text NOT NULL, device_id text NOT NULL, seq bigint NOT NULL,
  PRIMARY KEY (business_id, tbl, row_key));
CREATE INDEX IF NOT EXISTS changes_by_seq ON changes (business_id, seq);
)";

}  // namespace

struct CloudStandin::Pool {
  std::string conninfo;
  std::mutex mu;
  std::vector<PGconn*> idle;
  ~Pool() {
    for (auto* c : idle) PQfinish(c);
  }
  PGconn* take() {
    {
      std::lock_guard g(mu);
      if (!idle.empty()) {
        PGconn* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error("database unreachable: " + msg);
    }
    return c;
  }
  void give(PGconn* c) {
    if (PQstatus(c) != CONNECTION_OK || PQtransactionStatus(c) != PQTRANS_IDLE) {
      PQfinish(c);
      return;
    }
    std::lock_guard g(mu);
    idle.push_back(c);
  }
};

namespace {

// A pooled connection for one request.
class Lease {
 public:
  explicit Lease(CloudStandin::Pool& p) : pool_(p), pg_(p.take()) {}
  ~Lease() { pool_.give(pg_.raw()); }
  Pg& pg() { return pg_; }

 private:
  CloudStandin::Pool& pool_;
  Pg pg_;
};

// The service's own reading of a request body: one JSON document, no member
// given twice within one object. Objects come back with their members sorted.
using Doc = nlohmann::json;

Doc read_document(const std::string& text) {
  std::vector<std::set<std::string>> open;
  std::optional<std::string> twice;
  auto watch = [&](int, Doc::parse_event_t ev, Doc& parsed) {
    if (ev == Doc::parse_event_t::object_start) {
      open.emplace_back();
    } else if (ev == Doc::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (ev == Doc::parse_event_t::key && !open.empty()) {
      if (!open.back().insert(parsed.get<std::string>()).second && !twice) twice = parsed.get<std::string>();
    }
    return true;
  };
  Doc v;
  try {
    v = Doc::parse(text, watch);
  } catch (const Doc::exception& e) {
    throw Refusal{400, Json{{"error", std::string("Bad JSON: ") + e.what()}}};
  }
  if (twice) throw Refusal{400, Json{{"error", "Bad JSON: the member " + *twice + " is given twice"}}};
  return v;
}

Doc body_doc(const httplib::Request& req) {
  Doc d = read_document(req.body);
  if (!d.is_object()) throw Refusal{400, Json{{"error", "The body must be a JSON object"}}};
  return d;
}

Json body_json(const httplib::Request& req) { return Json::parse(body_doc(req).dump()); }

std::string text_member(const Json& v, const char* name, bool required = true) {
  auto it = v.find(name);
  if (it == v.end() || it->is_null()) {
    if (required) throw refuse(400, std::string("missing ") + name);
    return "";
  }
  if (!it->is_string()) throw refuse(400, std::string(name) + " must be text");
  return it->get<std::string>();
}

std::string account_of(Pg& pg, const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) throw Refusal{401, Json{{"message", "No access token"}}};
  auto r = pg.exec("SELECT account_id FROM access_tokens WHERE token_hash = $1", {sha256_hex(auth.substr(7))});
  if (r->rows() == 0) throw Refusal{401, Json{{"message", "Invalid access token"}}};
  return r->get(0, 0);
}

struct Device {
  std::string id, business_id, branch_id;
};

Device device_of(Pg& pg, const httplib::Request& req) {
  std::string token = req.get_header_value("x-device-token");
  auto r = pg.exec("SELECT id, business_id, branch_id FROM devices WHERE token_hash = $1 AND NOT revoked",
                   {sha256_hex(token)});
  if (token.empty() || r->rows() == 0) throw refuse(401, "Invalid device token");
  return {r->get(0, 0), r->get(0, 1), r->get(0, 2)};
}

Json auth_reply(Pg& pg, const std::string& account_id, const std::string& email) {
  std::string token = random_token();
  pg.exec("INSERT INTO access_tokens(token_hash, account_id) VALUES ($1, $2)", {sha256_hex(token), account_id});
  return Json{{"access_token", token}, {"user", Json{{"id", account_id}, {"email", email}}}};
}

Refusal auth_refusal(int status, const char* code, const char* msg) {
  return {status, Json{{"code", status}, {"error_code", code}, {"msg", msg}}};
}

Json sign_up(Pg& pg, const Json& body, bool require_confirmation) {
  std::string email = text_member(body, "email"), password = text_member(body, "password");
  if (email.find('@') == std::string::npos) throw auth_refusal(400, "validation_failed", "Not an email address");
  if (password.size() < 8) throw auth_refusal(422, "weak_password", "The password is too short");
  std::string id = new_id();
  auto r = pg.exec("INSERT INTO accounts(id, email, password_hash, confirmed) VALUES ($1, $2, $3, $4) "
                   "ON CONFLICT (email) DO NOTHING RETURNING id",
                   {id, email, hash_password(password), require_confirmation ? "false" : "true"});
  if (r->rows() == 0) throw auth_refusal(422, "user_already_exists", "An account with this email exists");
  if (require_confirmation) return Json{{"id", id}, {"email", email}};
  return auth_reply(pg, id, email);
}

Json sign_in(Pg& pg, const Json& body) {
  std::string email = text_member(body, "email"), password = text_member(body, "password");
  auto r = pg.exec("SELECT id, password_hash, confirmed FROM accounts WHERE email = $1", {email});
  if (r->rows() == 0 || !password_matches(r->get(0, 1), password))
    throw auth_refusal(400, "invalid_credentials", "Wrong email or password");
  if (r->get(0, 2) != "t") throw auth_refusal(400, "email_not_confirmed", "The email address is not confirmed yet");
  return auth_reply(pg, r->get(0, 0), email);
}

// The REST reads: a fixed list of tables and columns, the rows of the
// signed-in account's businesses only.
std::string rest_read(Pg& pg, const std::string& account, const std::string& table, const httplib::Request& req) {
  static const std::map<std::string, std::set<std::string>> columns = {
      {"businesses", {"id", "name", "vertical", "created_at"}},
      {"branches", {"id", "name", "business_id"}},
      {"devices", {"id", "business_id", "branch_id", "name", "prefix", "revoked"}}};
  auto t = columns.find(table);
  if (t == columns.end()) throw Refusal{404, Json{{"message", "relation " + table + " does not exist"}}};
  auto check = [&](const std::string& c) {
    if (!t->second.count(c)) throw Refusal{400, Json{{"message", "column " + table + "." + c + " does not exist"}}};
    return "x.\"" + c + "\"";
  };
  std::vector<std::string> select;
  std::string order, where = table == "businesses" ? "x.owner_id = $1"
                                                   : "x.business_id IN (SELECT id FROM businesses WHERE owner_id = $1)";
  Params params{account};
  for (const auto& [k, v] : req.params) {
    if (k == "select") {
      size_t start = 0;
      while (start <= v.size()) {
        size_t comma = v.find(',', start);
        select.push_back(check(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start)) +
                         " AS \"" + v.substr(start, comma == std::string::npos ? std::string::npos : comma - start) +
                         "\"");
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (k == "order") {
      std::string col = v, dir = "ASC";
      if (col.ends_with(".desc")) col = col.substr(0, col.size() - 5), dir = "DESC";
      if (col.ends_with(".asc")) col = col.substr(0, col.size() - 4);
      order = " ORDER BY " + check(col) + " " + dir;
    } else {
      if (!v.starts_with("eq.")) throw Refusal{400, Json{{"message", "only eq filters are supported"}}};
      params.push_back(v.substr(3));
      where += " AND " + check(k) + "::text = $" + std::to_string(params.size());
    }
  }
  if (select.empty()) throw Refusal{400, Json{{"message", "select is required"}}};
  std::string sql = "SELECT COALESCE(json_agg(row_to_json(t)), '[]'::json)::text FROM (SELECT ";
  for (size_t i = 0; i < select.size(); ++i) sql += (i ? ", " : "") + select[i];
  sql += " FROM " + table + " x WHERE " + where + order + ") t";
  return pg.exec(sql, params)->get(0, 0);
}

std::string next_prefix(Pg& pg, const std::string& business_id) {
  for (int n = 1;; ++n) {
    std::string p = "C" + std::to_string(n) + "-";
    if (pg.exec("SELECT 1 FROM devices WHERE business_id = $1 AND prefix = $2", {business_id, p})->rows() == 0)
      return p;
  }
}

Json register_device(Pg& pg, const std::string& account, const Json& body, const ReplyShapes& shapes) {
  std::string device_id = text_member(body, "deviceId");
  std::string device_name = text_member(body, "deviceName", false);
  std::string branch_id = text_member(body, "branchId");
  std::string branch_name = text_member(body, "branchName", false);
  std::string business_id = text_member(body, "businessId", false);
  std::string wanted_prefix = text_member(body, "prefix", false);
  std::string app_version = text_member(body, "appVersion");
  if (device_id.empty() || branch_id.empty()) throw refuse(400, "deviceId and branchId are required");
  PgTx tx(pg);
  // One registration per account at a time keeps businesses and prefixes unique.
  pg.exec("SELECT pg_advisory_xact_lock(hashtext($1))", {account});
  if (!business_id.empty()) {
    if (pg.exec("SELECT 1 FROM businesses WHERE id = $1 AND owner_id = $2", {business_id, account})->rows() == 0)
      throw refuse(403, "This shop does not belong to the account");
  } else {
    auto known = pg.exec("SELECT d.business_id FROM devices d JOIN businesses b ON b.id = d.business_id "
                         "WHERE d.id = $1 AND b.owner_id = $2", {device_id, account});
    auto owned = pg.exec("SELECT id FROM businesses WHERE owner_id = $1 ORDER BY created_at LIMIT 1", {account});
    if (known->rows() > 0) {
      business_id = known->get(0, 0);
    } else if (owned->rows() > 0) {
      business_id = owned->get(0, 0);
    } else {
      business_id = new_id();
      std::string name = text_member(body, "businessName", false), vertical = text_member(body, "vertical", false);
      pg.exec("INSERT INTO businesses(id, owner_id, name, vertical) VALUES ($1, $2, $3, $4)",
              {business_id, account, name, vertical.empty() ? "pharmacy" : vertical});
    }
  }
  auto branch = pg.exec("SELECT business_id FROM branches WHERE id = $1", {branch_id});
  if (branch->rows() == 0) {
    pg.exec("INSERT INTO branches(id, business_id, name) VALUES ($1, $2, $3)", {branch_id, business_id, branch_name});
  } else if (branch->get(0, 0) != business_id) {
    throw refuse(409, "The branch belongs to another shop");
  }
  std::string token = random_token();
  auto existing = pg.exec("SELECT business_id, prefix FROM devices WHERE id = $1", {device_id});
  std::string prefix;
  if (existing->rows() > 0) {
    if (existing->get(0, 0) != business_id) throw refuse(409, "This computer belongs to another shop");
    prefix = existing->get(0, 1);
    pg.exec("UPDATE devices SET branch_id = $2, name = $3, token_hash = $4, revoked = false, app_version = $5 "
            "WHERE id = $1", {device_id, branch_id, device_name, sha256_hex(token), app_version});
  } else {
    bool free = !wanted_prefix.empty() &&
                pg.exec("SELECT 1 FROM devices WHERE business_id = $1 AND prefix = $2", {business_id, wanted_prefix})
                        ->rows() == 0;
    prefix = free ? wanted_prefix : next_prefix(pg, business_id);
    pg.exec("INSERT INTO devices(id, business_id, branch_id, name, prefix, token_hash, app_version) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7)",
            {device_id, business_id, branch_id, device_name, prefix, sha256_hex(token), app_version});
  }
  auto biz = pg.exec("SELECT name, vertical FROM businesses WHERE id = $1", {business_id});
  tx.commit();
  Json reply{{"deviceToken", token}, {"businessName", biz->get(0, 0)}};
  if (!shapes.no_vertical) reply["vertical"] = biz->get(0, 1);
  if (!shapes.no_prefix) reply["prefix"] = prefix;
  reply["deviceId"] = device_id;
  reply["businessId"] = business_id;
  return reply;
}

// The members of an object are exactly those allowed, the required ones
// among them.
void check_members(const Doc& v, const char* what, std::initializer_list<const char*> allowed,
                   std::initializer_list<const char*> required) {
  if (!v.is_object()) throw refuse(400, std::string(what) + " must be a JSON object");
  for (const auto& [k, _] : v.items()) {
    bool known = false;
    for (const char* a : allowed) known = known || k == a;
    if (!known) throw refuse(400, std::string(what) + " has an unknown member " + k);
  }
  for (const char* r : required)
    if (!v.contains(r)) throw refuse(400, std::string(what) + " lacks its member " + r);
}

// A pushed row as the service keeps it: every column of the table and no
// other, each value of its column's kind. The row's key, from its key columns.
std::string checked_row(const std::string& tbl, const StandinTable& t, const Doc& row) {
  if (!row.is_object()) throw refuse(400, "The row of " + tbl + " must be a JSON object");
  for (const auto& [k, _] : row.items()) {
    bool known = false;
    for (const auto& c : t.columns) known = known || c.name == k;
    if (!known) throw refuse(400, "Unknown column " + tbl + "." + k);
  }
  for (const auto& c : t.columns) {
    auto it = row.find(c.name);
    if (it == row.end()) throw refuse(400, "Missing column " + tbl + "." + c.name);
    if (it->is_null()) {
      if (c.required) throw refuse(400, "Column " + tbl + "." + c.name + " may not be null");
      continue;
    }
    bool fits = c.kind == 'T' ? it->is_string() : c.kind == 'I' ? it->is_number_integer() : it->is_number();
    if (!fits) throw refuse(400, "Column " + tbl + "." + c.name + " holds " + it->dump() + ", not its kind of value");
  }
  std::string key;
  for (size_t i = 0; i < t.pk.size(); ++i) {
    const Doc& v = row[t.pk[i]];
    if (!v.is_string()) throw refuse(400, "The key column " + tbl + "." + t.pk[i] + " must be text");
    key += (i ? "|" : "") + v.get<std::string>();
  }
  return key;
}

struct PushedRow {
  std::string tbl, key, op, scope;
  std::optional<std::string> row;
  bool append = false;
};

// One change of a push read the service's way. `loose` lets rows of any shape
// through (a test hook that stands for a faulty computer of the shop).
PushedRow read_pushed(const Doc& v, bool loose) {
  if (!v.is_object()) throw refuse(400, "Each change must be a JSON object");
  check_members(v, "A change", {"tbl", "op", "key", "row"}, {"tbl", "op", "key"});
  if (!v["tbl"].is_string() || !v["op"].is_string() || !v["key"].is_string())
    throw refuse(400, "A change needs tbl, op and key as text");
  PushedRow r;
  r.tbl = v["tbl"].get<std::string>();
  r.op = v["op"].get<std::string>();
  r.key = v["key"].get<std::string>();
  auto t = standin_tables().find(r.tbl);
  if (t == standin_tables().end()) throw refuse(400, "Unknown table " + r.tbl);
  r.scope = t->second.scope;
  r.append = t->second.append;
  if (r.op == "upsert") {
    if (!v.contains("row")) throw refuse(400, "An upsert without its row");
    if (loose) {
      if (!v["row"].is_object()) throw refuse(400, "The row of " + r.tbl + " must be a JSON object");
    } else if (checked_row(r.tbl, t->second, v["row"]) != r.key) {
      throw refuse(400, "The key does not match the row of " + r.tbl);
    }
    r.row = v["row"].dump();
  } else if (r.op == "delete") {
    if (v.contains("row")) throw refuse(400, "A delete carries no row");
  } else {
    throw refuse(400, "Unknown op " + r.op);
  }
  return r;
}

std::string status_of(const std::string& row_json) {
  Doc d = Doc::parse(row_json, nullptr, false);
  if (d.is_object() && d.contains("status") && d["status"].is_string()) return d["status"].get<std::string>();
  return "";
}

// The status of a transfer is decided once: the first change out of
// in_transit stands, and a later one that says otherwise is not stored (the
// caller sends the decided row again, so the computer that lost learns it).
bool refused_transfer(Pg& pg, const Device& dev, const PushedRow& r) {
  if (r.tbl != "transfers") return false;
  auto stored = pg.exec("SELECT row_json FROM changes WHERE business_id = $1 AND tbl = 'transfers' AND row_key = $2 "
                        "AND op = 'upsert'", {dev.business_id, r.key});
  if (stored->rows() == 0 || stored->null(0, 0)) return false;
  std::string decided = status_of(stored->get(0, 0));
  if (decided.empty() || decided == "in_transit") return false;
  // Once decided a transfer row is final: a second receipt from another
  // computer of the branch is not kept either, only the very same row again.
  return !(r.op == "upsert" && r.row && Doc::parse(*r.row) == Doc::parse(stored->get(0, 0)));
}

// Stores the rows of a push in sets, one statement per set, keeping their
// order: an append table's row is kept as it first came.
void store_rows(Pg& pg, const Device& dev, const std::vector<const PushedRow*>& rows) {
  static const std::string append_tables = [] {
    std::string list;
    for (const auto& [name, t] : standin_tables())
      if (t.append) list += (list.empty() ? "'" : ", '") + name + "'";
    return list;
  }();
  constexpr size_t kSet = 500;
  for (size_t from = 0; from < rows.size(); from += kSet) {
    size_t to = std::min(rows.size(), from + kSet);
    std::string sql = "INSERT INTO changes(business_id, tbl, row_key, op, row_json, scope, branch_id, device_id, seq) VALUES ";
    Params params{dev.business_id, dev.branch_id, dev.id};
    for (size_t i = from; i < to; ++i) {
      const PushedRow& r = *rows[i];
      size_t n = params.size();
      sql += (i > from ? ", ($1, $" : "($1, $") + std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ", $" +
             std::to_string(n + 3) + ", $" + std::to_string(n + 4) + ", $" + std::to_string(n + 5) +
             ", $2, $3, nextval('change_seq'))";
      params.insert(params.end(), {r.tbl, r.key, r.op, r.row, r.scope});
    }
    sql += " ON CONFLICT (business_id, tbl, row_key) DO UPDATE SET op = excluded.op, row_json = excluded.row_json, "
           "branch_id = excluded.branch_id, device_id = excluded.device_id, seq = excluded.seq "
           "WHERE changes.tbl NOT IN (" + append_tables + ")";
    pg.exec(sql, params);
  }
  // An append table's row that the service already keeps otherwise (one row
  // that two computers wrote under one id) is not replaced; the kept one is
  // sent again so that the computer that pushed the other learns it.
  std::vector<const PushedRow*> appended;
  for (const PushedRow* r : rows)
    if (r->append && r->row) appended.push_back(r);
  for (size_t from = 0; from < appended.size(); from += kSet) {
    size_t to = std::min(appended.size(), from + kSet);
    std::string values;
    Params params{dev.business_id, dev.id};
    for (size_t i = from; i < to; ++i) {
      size_t n = params.size();
      values += (i > from ? ", ($" : "($") + std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ", $" +
                std::to_string(n + 3) + ")";
      params.insert(params.end(), {appended[i]->tbl, appended[i]->key, appended[i]->row});
    }
    pg.exec("UPDATE changes c SET seq = nextval('change_seq') FROM (VALUES " + values +
                ") AS v(tbl, row_key, row_json) WHERE c.business_id = $1 AND c.tbl = v.tbl AND c.row_key = v.row_key "
                "AND c.device_id <> $2 AND c.row_json IS DISTINCT FROM v.row_json",
            params);
  }
}

Json sync_push(Pg& pg, const Device& dev, const Doc& d, bool loose) {
  check_members(d, "The push", {"changes", "appVersion"}, {"changes", "appVersion"});
  if (!d["changes"].is_array()) throw refuse(400, "changes must be an array");
  if (!d["appVersion"].is_string()) throw refuse(400, "appVersion must be text");
  std::vector<PushedRow> rows;
  rows.reserve(d["changes"].size());
  for (const auto& v : d["changes"]) rows.push_back(read_pushed(v, loose));
  PgTx tx(pg);
  // Pushes of one business take their sequence numbers and commit in turn.
  pg.exec("SELECT pg_advisory_xact_lock(hashtext($1))", {dev.business_id});
  // One row per key, the last of the push; an append table's delete is no change.
  std::map<std::pair<std::string, std::string>, size_t> last;
  for (size_t i = 0; i < rows.size(); ++i) last[{rows[i].tbl, rows[i].key}] = i;
  std::vector<const PushedRow*> keep, refused;
  for (size_t i = 0; i < rows.size(); ++i) {
    const PushedRow& r = rows[i];
    if (last[{r.tbl, r.key}] != i || (r.append && r.op == "delete")) continue;
    (refused_transfer(pg, dev, r) ? refused : keep).push_back(&r);
  }
  store_rows(pg, dev, keep);
  // The decided transfer goes out again after this push's rows.
  for (const PushedRow* r : refused)
    pg.exec("UPDATE changes SET seq = nextval('change_seq') WHERE business_id = $1 AND tbl = 'transfers' AND "
            "row_key = $2", {dev.business_id, r->key});
  pg.exec("UPDATE devices SET last_seen = clock_timestamp(), app_version = $2 WHERE id = $1",
          {dev.id, d["appVersion"].get<std::string>()});
  tx.commit();
  return Json{{"accepted", keep.size()}};
}

std::string sync_pull(Pg& pg, const Device& dev, const Doc& d, int page_size, const ReplyShapes& shapes) {
  check_members(d, "The pull", {"x", "r", "full"}, {"x", "r", "full"});
  if (!d["x"].is_string() || !d["r"].is_number_integer() || !d["full"].is_boolean())
    throw refuse(400, "The pull needs x as text, r as a whole number and full as true or false");
  std::string x = d["x"].get<std::string>();
  int64_t r = d["r"].get<int64_t>();
  bool full = d["full"].get<bool>();
  // A full pull walks every kept row from the start ("f" marks its pages);
  // an ordinary one the other computers' changes after the cursor.
  int64_t after = full && x != "f" ? 0 : r;
  std::string visible =
      "(scope = 'business' OR (scope = 'branch' AND branch_id = $3) OR (scope = 'device' AND device_id = $4))";
  std::string sql = "SELECT tbl, row_key, op, row_json, seq FROM changes WHERE business_id = $1 AND seq > $2 AND " +
                    visible + (full ? "" : " AND device_id <> $4") + " ORDER BY seq LIMIT $5";
  auto res = pg.exec(sql, {dev.business_id, std::to_string(after), dev.branch_id, dev.id, std::to_string(page_size + 1)});
  int n = std::min(res->rows(), page_size);
  bool more = res->rows() > page_size;
  std::string out = "[";
  int64_t last = after;
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    bool has_row = !res->null(i, 3);
    std::string key = shapes.null_keys && has_row ? "null" : Json(res->get(i, 1)).dump();
    std::string row = has_row ? res->get(i, 3) : "null";
    if (shapes.array_records) {
      out += "[" + Json(res->get(i, 0)).dump() + "," + Json(res->get(i, 2)).dump() + "," + key + "," + row + "]";
    } else {
      out += "{\"tbl\":" + Json(res->get(i, 0)).dump() + ",\"op\":" + Json(res->get(i, 2)).dump() + ",\"key\":" + key;
      if (has_row) out += ",\"row\":" + row;
      if (shapes.unknown_members) out += ",\"seq\":" + res->get(i, 4);
      out += '}';
    }
    last = std::stoll(res->get(i, 4));
  }
  out += "]";
  std::string cursor = Json(more && full ? "f" : "1").dump();
  if (shapes.array_records)
    return "[" + out + "," + cursor + "," + std::to_string(last) + "," + (more ? "true" : "false") + "]";
  return "{\"changes\":" + out + ",\"x\":" + cursor + ",\"r\":" + std::to_string(last) +
         ",\"more\":" + (more ? "true" : "false") + (shapes.unknown_members ? ",\"serverTime\":\"now\"" : "") + "}";
}

}  // namespace

CloudStandin::CloudStandin(std::string conninfo, StandinOptions options)
    : conninfo_(std::move(conninfo)), options_(options), pool_(std::make_unique<Pool>()) {
  pool_->conninfo = conninfo_;
  Lease l(*pool_);
  PQclear(PQexec(l.pg().raw(), "SET client_min_messages = warning"));
  PGresult* r = PQexec(l.pg().raw(), kSchema);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string msg = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error("the stand-in's tables cannot be made: " + msg);
}

CloudStandin::~CloudStandin() { stop(); }

void CloudStandin::routes() {
  auto& s = *server_;
  // Every request carries the publishable key; every body is JSON and says so.
  auto answer = [this](const httplib::Request& req, httplib::Response& res, auto fn) {
    try {
      if (req.get_header_value("apikey") != options_.api_key)
        throw Refusal{401, Json{{"message", "Invalid API key"}}};
      if (req.method == "POST" && !req.get_header_value("Content-Type").starts_with("application/json"))
        throw Refusal{415, Json{{"error", "Content-Type must be application/json"}}};
      Lease l(*pool_);
      std::string body = fn(l.pg());
      res.status = 200;
      res.set_content(body, "application/json");
    } catch (const Refusal& r) {
      res.status = r.status;
      res.set_content(r.body.dump(), "application/json");
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(Json{{"error", e.what()}}.dump(), "application/json");
    }
  };
  s.Post("/auth/v1/signup", [=, this](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) { return sign_up(pg, body_json(req), options_.require_confirmation).dump(); });
  });
  s.Post("/auth/v1/token", [=](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) {
      if (req.get_param_value("grant_type") != "password") throw refuse(400, "unsupported grant type");
      return sign_in(pg, body_json(req)).dump();
    });
  });
  s.Get(R"(/rest/v1/(\w+))", [=](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) { return rest_read(pg, account_of(pg, req), req.matches[1], req); });
  });
  s.Post("/functions/v1/register-device", [=, this](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) {
      return register_device(pg, account_of(pg, req), body_json(req), reply_shapes()).dump();
    });
  });
  s.Post("/functions/v1/sync-push", [=, this](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) {
      Json reply = sync_push(pg, device_of(pg, req), body_doc(req), any_rows_.load());
      if (lost_replies_.load() > 0 && lost_replies_.fetch_sub(1) > 0) throw refuse(502, "The reply was lost");
      return reply.dump();
    });
  });
  s.Post("/functions/v1/sync-pull", [=, this](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, [&](Pg& pg) {
      Doc body = body_doc(req);
      if (body.contains("full") && body["full"] == true) ++full_pulls_;
      return sync_pull(pg, device_of(pg, req), body, options_.page_size, reply_shapes());
    });
  });
}

void CloudStandin::set_reply_shapes(ReplyShapes shapes) {
  std::lock_guard g(shapes_mu_);
  shapes_ = shapes;
}

ReplyShapes CloudStandin::reply_shapes() const {
  std::lock_guard g(shapes_mu_);
  return shapes_;
}

int CloudStandin::start(int port) {
  stop();
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(64 << 20);
  routes();
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    throw std::runtime_error("the stand-in cannot listen on port " + std::to_string(port));
  }
  if (port_ <= 0) throw std::runtime_error("the stand-in cannot listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return port_;
}

void CloudStandin::stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string CloudStandin::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CloudStandin::confirm_account(const std::string& email) {
  Lease l(*pool_);
  l.pg().exec("UPDATE accounts SET confirmed = true WHERE email = $1", {email});
}

long CloudStandin::stored_rows(const std::string& table) {
  Lease l(*pool_);
  return std::stol(l.pg().exec("SELECT COUNT(*) FROM changes WHERE tbl = $1 AND op = 'upsert'", {table})->get(0, 0));
}

}  // namespace tillane::standin

#include "svc/rx/people_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/own_changes.h"
#include "svc/products/pulled.h"

namespace tillane {

namespace {

std::atomic<int64_t> g_rebuilds{0};

PulledLog& people_log() {
  static PulledLog log;
  return log;
}

constexpr uint32_t kNone = UINT32_MAX;
// Noted keys waiting to be read again; past this many the index is built again.
constexpr size_t kMaxPending = 20000;

// What a noted key names. Pulled names carry the kind as their first letter.
enum Kind : int { kCustomer = 0, kDoctor = 1, kProduct = 2, kRx = 3, kRxLines = 4 };
constexpr std::string_view kKindLetters = "cdprl";

// ---- LIKE as SQLite's built-in operator reads it -------------------------

bool blobs_never_like() {
  static const bool v = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") == 1;
  return v;
}

// Valid UTF-8 without NUL and without U+FFFE and U+FFFF (which SQLite reads
// as U+FFFD): for such texts LIKE's character comparison is a comparison of
// the bytes after lowering ASCII letters.
bool plain_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    if ((cp & 0xFFFFF800) == 0xD800 || (cp & 0xFFFFFFFE) == 0xFFFE) return false;
    i += len;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A column value as LIKE sees it.
struct LikeText {
  std::string raw;    // the text, up to a NUL it holds (where LIKE stops reading)
  std::string lower;  // raw with ASCII letters lowered, when plain
  bool plain = false;
  bool never = true;  // NULL, or a blob where blobs match no pattern

  void read(const db::Stmt& st, int col) {
    int type = sqlite3_column_type(st.raw(), col);
    never = type == SQLITE_NULL || (type == SQLITE_BLOB && blobs_never_like());
    raw.clear();
    lower.clear();
    plain = false;
    if (never) return;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
    if (!p) {
      never = true;
      return;
    }
    raw.assign(p);  // stops at a NUL, as LIKE does
    plain = plain_utf8(raw);
    if (plain) lower = ascii_lower(raw);
  }
};

// `x LIKE '%' || term || '%'`.
struct LikePattern {
  std::string pattern;
  std::string lower;
  bool plain = false;

  explicit LikePattern(const std::string& term) : pattern("%" + term + "%") {
    plain = term.find_first_of("%_") == std::string::npos && plain_utf8(term);
    if (plain) lower = ascii_lower(term);
  }
  bool matches(const LikeText& t) const {
    if (t.never) return false;
    if (plain && t.plain) return t.lower.find(lower) != std::string::npos;
    return sqlite3_strlike(pattern.c_str(), t.raw.c_str(), 0) == 0;
  }
};

// ---- The index -----------------------------------------------------------

struct CustomerSlot {
  std::string id;
  bool live = false;  // a customers row has this id
  bool active = false;
  LikeText name;
  std::optional<std::string> phone_key;
  std::optional<std::string> last_visit;  // MAX(created_at) of its bills
};

struct NamedSlot {  // a doctor or a product
  std::string id;
  bool live = false;
  bool loaded = false;  // read since it was made
  LikeText name;
};

struct RxSlot {
  std::string id;
  bool live = false;
  bool active = false;
  bool ordered = true;  // date_written and created_at are texts
  int64_t rowid = 0;
  LikeText number;
  uint32_t customer = kNone, doctor = kNone;
  std::string written, created;
  std::vector<uint32_t> products;  // one per line
};

// Rows by id; a slot stays once made (a row that goes is marked not live),
// so other slots may refer to it by place.
template <class S>
struct Slots {
  std::vector<S> v;
  std::unordered_map<std::string, uint32_t> at;
  uint32_t slot(const std::string& id) {
    auto [it, fresh] = at.try_emplace(id, static_cast<uint32_t>(v.size()));
    if (fresh) {
      v.emplace_back();
      v.back().id = id;
    }
    return it->second;
  }
  uint32_t find(const std::string& id) const {
    auto it = at.find(id);
    return it == at.end() ? kNone : it->second;
  }
};

struct PeopleIndex {
  bool installed = false;  // the note function and the triggers are on the connection
  bool built = false;
  // The prescription part (doctors, prescriptions, lines, products) is read
  // at the first prescription search after a build.
  bool rx_built = false;
  int64_t data_version = -1, schema_version = -1;
  // The change queue's number and this connection's count of its own
  // change rows (db/own_changes.h) when last checked.
  int64_t seq = 0;
  int64_t own_rows = 0;
  uint64_t pulled = 0, pulled_products = 0;  // the last pulled names taken in
  Slots<CustomerSlot> customers;
  Slots<NamedSlot> doctors, products;
  Slots<RxSlot> rx;
  // The live prescriptions in list order (newest written first), and how
  // many live ones are left out because their dates are not texts.
  std::vector<uint32_t> rx_order;
  int64_t rx_unordered = 0;
  // Noted by the triggers, read again at the next use.
  std::vector<std::pair<int, std::string>> pending;
  bool overflowed = false;
};

void note_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* ix = static_cast<PeopleIndex*>(sqlite3_user_data(ctx));
  sqlite3_result_null(ctx);
  int kind = sqlite3_value_int(argv[0]);
  if (argc < 2 || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
  if (ix->pending.size() >= kMaxPending) {
    ix->overflowed = true;
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (p) ix->pending.emplace_back(kind, std::string(p, static_cast<size_t>(sqlite3_value_bytes(argv[1]))));
}

// The triggers see every write of this connection to the rows the index
// holds, before and after; temporary triggers belong to this connection only.
constexpr const char* kTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_customers_ins AFTER INSERT ON main.customers
BEGIN SELECT people_ix_note(0, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_customers_upd AFTER UPDATE OF id, name, phone, active ON main.customers
BEGIN SELECT people_ix_note(0, OLD.id), people_ix_note(0, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_customers_del AFTER DELETE ON main.customers
BEGIN SELECT people_ix_note(0, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_sales_ins AFTER INSERT ON main.sales
BEGIN SELECT people_ix_note(0, NEW.customer_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_sales_upd AFTER UPDATE OF customer_id, created_at ON main.sales
BEGIN SELECT people_ix_note(0, OLD.customer_id), people_ix_note(0, NEW.customer_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_sales_del AFTER DELETE ON main.sales
BEGIN SELECT people_ix_note(0, OLD.customer_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_doctors_ins AFTER INSERT ON main.doctors
BEGIN SELECT people_ix_note(1, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_doctors_upd AFTER UPDATE OF id, name ON main.doctors
BEGIN SELECT people_ix_note(1, OLD.id), people_ix_note(1, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_doctors_del AFTER DELETE ON main.doctors
BEGIN SELECT people_ix_note(1, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_products_ins AFTER INSERT ON main.products
BEGIN SELECT people_ix_note(2, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_products_upd AFTER UPDATE OF id, name ON main.products
BEGIN SELECT people_ix_note(2, OLD.id), people_ix_note(2, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_products_del AFTER DELETE ON main.products
BEGIN SELECT people_ix_note(2, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_rx_ins AFTER INSERT ON main.prescriptions
BEGIN SELECT people_ix_note(3, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_rx_upd
AFTER UPDATE OF id, number, customer_id, doctor_id, status, date_written, created_at ON main.prescriptions
BEGIN SELECT people_ix_note(3, OLD.id), people_ix_note(3, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_rx_del AFTER DELETE ON main.prescriptions
BEGIN SELECT people_ix_note(3, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_lines_ins AFTER INSERT ON main.prescription_lines
BEGIN SELECT people_ix_note(4, NEW.prescription_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_lines_upd AFTER UPDATE OF prescription_id, product_id ON main.prescription_lines
BEGIN SELECT people_ix_note(4, OLD.prescription_id), people_ix_note(4, NEW.prescription_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS people_ix_lines_del AFTER DELETE ON main.prescription_lines
BEGIN SELECT people_ix_note(4, OLD.prescription_id); END;
)sql";

void install(db::Db& db, PeopleIndex& ix) {
  if (sqlite3_create_function_v2(db.raw(), "people_ix_note", -1, SQLITE_UTF8, &ix, note_function, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    throw AppError::db(db.errmsg());
  ix.installed = true;
}

int64_t data_version(db::Db& db) { return db.cached_i64("PRAGMA data_version"); }
int64_t schema_version(db::Db& db) { return db.cached_i64("PRAGMA main.schema_version"); }

std::string_view view_of(const db::Stmt& st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st.raw(), col))) : std::string_view();
}

std::optional<std::string> text_of(const db::Stmt& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.text(col);
}

// ---- Reading rows --------------------------------------------------------

constexpr const char* kCustomerCols = "SELECT id, name, phone_key(phone), active = 1 FROM customers";
constexpr const char* kRxCols =
    "SELECT id, rowid, number, customer_id, doctor_id, status = 'active', date_written, created_at, "
    "typeof(date_written) = 'text' AND typeof(created_at) = 'text' FROM prescriptions";

void fill_customer(CustomerSlot& c, const db::Stmt& st) {
  c.live = true;
  c.name.read(st, 1);
  c.phone_key = text_of(st, 2);
  c.active = st.i64(3) == 1;
}

bool listed_before(const RxSlot& a, const RxSlot& b) {
  if (a.written != b.written) return a.written > b.written;
  if (a.created != b.created) return a.created > b.created;
  return a.rowid < b.rowid;
}

// Takes a prescription out of the list order before its row changes, and
// puts it back after; the order is sorted once after a full read instead.
void unlist(PeopleIndex& ix, uint32_t at) {
  const RxSlot& r = ix.rx.v[at];
  if (!r.live) return;
  if (!r.ordered) {
    --ix.rx_unordered;
    return;
  }
  auto by_order = [&](uint32_t x, uint32_t y) { return listed_before(ix.rx.v[x], ix.rx.v[y]); };
  auto it = std::lower_bound(ix.rx_order.begin(), ix.rx_order.end(), at, by_order);
  if (it != ix.rx_order.end() && *it == at) ix.rx_order.erase(it);
}

void list(PeopleIndex& ix, uint32_t at) {
  const RxSlot& r = ix.rx.v[at];
  if (!r.live) return;
  if (!r.ordered) {
    ++ix.rx_unordered;
    return;
  }
  auto by_order = [&](uint32_t x, uint32_t y) { return listed_before(ix.rx.v[x], ix.rx.v[y]); };
  ix.rx_order.insert(std::lower_bound(ix.rx_order.begin(), ix.rx_order.end(), at, by_order), at);
}

void fill_rx(PeopleIndex& ix, uint32_t at, const db::Stmt& st) {
  auto customer = text_of(st, 3);
  auto doctor = text_of(st, 4);
  uint32_t c = customer ? ix.customers.slot(*customer) : kNone;
  uint32_t d = doctor ? ix.doctors.slot(*doctor) : kNone;
  RxSlot& r = ix.rx.v[at];
  r.live = true;
  r.rowid = st.i64(1);
  r.number.read(st, 2);
  r.customer = c;
  r.doctor = d;
  r.active = st.i64(5) == 1;
  r.ordered = st.i64(8) == 1;
  r.written = r.ordered ? st.text(6) : std::string();
  r.created = r.ordered ? st.text(7) : std::string();
}

void read_named(db::Db& db, NamedSlot& s, const char* sql) {
  auto& st = db.cached(sql);
  st.bind_all(s.id);
  s.live = st.step();
  if (s.live) s.name.read(st, 0);
  else s.name = LikeText();
  st.reset();
  s.loaded = true;
}

void load_products(db::Db& db, PeopleIndex& ix) {
  for (auto& p : ix.products.v)
    if (!p.loaded) read_named(db, p, "SELECT name FROM products WHERE id = ?1");
}


void rebuild(db::Db& db, PeopleIndex& ix) {
  ++g_rebuilds;
  PeopleIndex fresh;
  fresh.installed = ix.installed;
  // Taken before the read: a commit in between is looked at again next time.
  fresh.data_version = data_version(db);
  fresh.schema_version = schema_version(db);
  fresh.pulled = people_log().serial_now();
  fresh.pulled_products = pulled_serial_now();
  db.exec("BEGIN");
  try {
    fresh.seq = db.last_change_seq();
    fresh.own_rows = db::own_change_rows(db);
    {
      auto st = db.prepare(kCustomerCols);
      while (st.step()) fill_customer(fresh.customers.v[fresh.customers.slot(st.text(0))], st);
    }
    {
      auto st = db.prepare("SELECT customer_id, MAX(created_at) FROM sales WHERE customer_id IS NOT NULL GROUP BY customer_id");
      while (st.step()) fresh.customers.v[fresh.customers.slot(st.text(0))].last_visit = text_of(st, 1);
    }
    db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  fresh.built = true;
  ix = std::move(fresh);
}

// Reads the prescription part; the customer part is up to date.
void build_rx(db::Db& db, PeopleIndex& ix) {
  ix.doctors = {};
  ix.products = {};
  ix.rx = {};
  ix.rx_order.clear();
  ix.rx_unordered = 0;
  db.exec("BEGIN");
  try {
    {
      auto st = db.prepare("SELECT id, name FROM doctors");
      while (st.step()) {
        NamedSlot& d = ix.doctors.v[ix.doctors.slot(st.text(0))];
        d.live = d.loaded = true;
        d.name.read(st, 1);
      }
    }
    {
      auto st = db.prepare(kRxCols);
      while (st.step()) fill_rx(ix, ix.rx.slot(st.text(0)), st);
      for (uint32_t i = 0; i < ix.rx.v.size(); ++i) {
        if (!ix.rx.v[i].live) continue;
        if (ix.rx.v[i].ordered) ix.rx_order.push_back(i);
        else ++ix.rx_unordered;
      }
      std::sort(ix.rx_order.begin(), ix.rx_order.end(),
                [&](uint32_t x, uint32_t y) { return listed_before(ix.rx.v[x], ix.rx.v[y]); });
    }
    {
      // A prescription's lines mostly sit together: its slot is looked up once for them.
      auto st = db.prepare("SELECT prescription_id, product_id FROM prescription_lines");
      std::string last;
      uint32_t at = kNone;
      while (st.step()) {
        if (at == kNone || view_of(st, 0) != last) {
          last = st.text(0);
          at = ix.rx.slot(last);
        }
        ix.rx.v[at].products.push_back(st.is_null(1) ? kNone : ix.products.slot(st.text(1)));
      }
    }
    {
      auto st = db.prepare("SELECT id, name FROM products WHERE id IN (SELECT product_id FROM prescription_lines)");
      while (st.step()) {
        uint32_t at = ix.products.find(st.text(0));
        if (at == kNone) continue;
        NamedSlot& p = ix.products.v[at];
        p.live = p.loaded = true;
        p.name.read(st, 1);
      }
      for (auto& p : ix.products.v) p.loaded = true;  // the rest have no row
    }
    db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  ix.rx_built = true;
}

void refresh_customer(db::Db& db, PeopleIndex& ix, const std::string& id) {
  CustomerSlot& c = ix.customers.v[ix.customers.slot(id)];
  {
    static const std::string sql = std::string(kCustomerCols) + " WHERE id = ?1";
    auto& st = db.cached(sql);
    st.bind_all(id);
    if (st.step()) {
      fill_customer(c, st);
    } else {
      c.live = c.active = false;
      c.name = LikeText();
      c.phone_key.reset();
    }
    st.reset();
  }
  auto& st = db.cached("SELECT MAX(created_at) FROM sales WHERE customer_id = ?1");
  st.bind_all(id);
  c.last_visit = st.step() ? text_of(st, 0) : std::nullopt;
  st.reset();
}

void refresh_rx(db::Db& db, PeopleIndex& ix, const std::string& id) {
  uint32_t at = ix.rx.slot(id);
  static const std::string sql = std::string(kRxCols) + " WHERE id = ?1";
  auto& st = db.cached(sql);
  st.bind_all(id);
  if (st.step()) {
    unlist(ix, at);
    fill_rx(ix, at, st);
    list(ix, at);
  } else {
    unlist(ix, at);
    RxSlot& r = ix.rx.v[at];
    r.live = false;
    r.customer = r.doctor = kNone;
  }
  st.reset();
}

void refresh_lines(db::Db& db, PeopleIndex& ix, const std::string& rx_id) {
  uint32_t at = ix.rx.slot(rx_id);
  std::vector<uint32_t> products;
  auto& st = db.cached("SELECT product_id FROM prescription_lines WHERE prescription_id = ?1");
  st.bind_all(rx_id);
  while (st.step()) products.push_back(st.is_null(0) ? kNone : ix.products.slot(st.text(0)));
  st.reset();
  ix.rx.v[at].products = std::move(products);
}

void refresh(db::Db& db, PeopleIndex& ix, int kind, const std::string& key) {
  if (kind != kCustomer && !ix.rx_built) return;
  switch (kind) {
    case kCustomer: refresh_customer(db, ix, key); break;
    case kDoctor: read_named(db, ix.doctors.v[ix.doctors.slot(key)], "SELECT name FROM doctors WHERE id = ?1"); break;
    case kProduct:
      // Only the products of prescription lines are kept.
      if (uint32_t at = ix.products.find(key); at != kNone) ix.products.v[at].loaded = false;
      break;
    case kRx: refresh_rx(db, ix, key); break;
    case kRxLines: refresh_lines(db, ix, key); break;
    default: break;
  }
}

PeopleIndex* current_index_or_throw(db::Db& db) {
  if (db.in_transaction()) return nullptr;
  PeopleIndex& ix = db.caches().get<PeopleIndex>();
  if (!ix.installed) install(db, ix);
  int64_t version = data_version(db);
  int64_t schema = schema_version(db);
  // A table dropped on this connection (a restore's upgrade making it
  // again) took its triggers along: they are put back before the rebuild.
  if (!ix.built || ix.schema_version != schema) {
    db.exec(kTriggers);
    db::own_change_rows(db);  // its trigger in place before the rebuild reads
  }
  bool valid = ix.built && !ix.overflowed && ix.schema_version == schema;
  std::vector<std::pair<int, std::string>> pulled;
  uint64_t pulled_to = ix.pulled, products_to = ix.pulled_products;
  if (valid && version != ix.data_version) {
    // Another connection committed. This process's sync pulls muted and
    // names what it touched; anything else moved the change queue.
    PulledSince people = people_log().since(ix.pulled);
    PulledSince products = pulled_products_since(ix.pulled_products);
    // A page in flight may have committed already: the tables answer this time.
    if (!people.settled || !products.settled) return nullptr;
    if (!people.complete || !products.complete || db.last_change_seq() - ix.seq != db::own_change_rows(db) - ix.own_rows) {
      valid = false;
    } else {
      for (auto& name : people.ids) {
        auto kind = kKindLetters.find(name.empty() ? '\0' : name[0]);
        if (kind != std::string_view::npos) pulled.emplace_back(static_cast<int>(kind), name.substr(1));
      }
      for (auto& id : products.ids) pulled.emplace_back(kProduct, std::move(id));
      pulled_to = people.serial;
      products_to = products.serial;
    }
  }
  if (!valid || ix.pending.size() + pulled.size() > kMaxPending) {
    rebuild(db, ix);
    return &ix;
  }
  if (version == ix.data_version && ix.pending.empty()) return &ix;
  // Marked out of date until every row is read, so a failure part-way rebuilds.
  ix.built = false;
  std::vector<std::pair<int, std::string>> keys = std::move(ix.pending);
  ix.pending.clear();
  keys.insert(keys.end(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const auto& [kind, key] : keys) refresh(db, ix, kind, key);
  if (ix.rx_built) load_products(db, ix);
  if (version != ix.data_version) {
    int64_t own = db::own_change_rows(db);
    ix.seq += own - ix.own_rows;
    ix.own_rows = own;
  }
  ix.data_version = version;
  ix.pulled = pulled_to;
  ix.pulled_products = products_to;
  ix.built = true;
  return &ix;
}

// The connection's index, brought up to date; none when it can't answer.
PeopleIndex* current_index(db::Db& db) {
  try {
    return current_index_or_throw(db);
  } catch (const AppError&) {
    db.caches().get<PeopleIndex>().built = false;  // rebuilt at the next read
    return nullptr;
  }
}

}  // namespace

std::optional<std::vector<std::string>> indexed_customer_search(db::Db& db, const std::string& term,
                                                                const std::string& digits, size_t limit) {
  PeopleIndex* ix = current_index(db);
  if (!ix) return std::nullopt;
  LikePattern like(term);
  std::vector<const CustomerSlot*> hits;
  for (const auto& c : ix->customers.v) {
    if (!c.live || !c.active) continue;
    if (term.empty() || like.matches(c.name) ||
        (!digits.empty() && c.phone_key && c.phone_key->find(digits) != std::string::npos))
      hits.push_back(&c);
  }
  auto before = [](const CustomerSlot* a, const CustomerSlot* b) {
    if (a->last_visit.has_value() != b->last_visit.has_value()) return a->last_visit.has_value();
    if (a->last_visit && *a->last_visit != *b->last_visit) return *a->last_visit > *b->last_visit;
    return a->id < b->id;
  };
  size_t n = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(), before);
  std::vector<std::string> ids;
  ids.reserve(n);
  for (size_t i = 0; i < n; ++i) ids.push_back(hits[i]->id);
  return ids;
}

std::optional<std::vector<std::string>> indexed_prescription_search(db::Db& db, const std::string& term,
                                                                    bool active_only, size_t limit) {
  PeopleIndex* ix = current_index(db);
  if (!ix) return std::nullopt;
  if (!ix->rx_built) {
    try {
      build_rx(db, *ix);
    } catch (const AppError&) {
      ix->built = false;
      return std::nullopt;
    }
  }
  LikePattern like(term);
  auto flags = [&](const auto& slots) {
    std::vector<char> out(slots.v.size(), 0);
    for (size_t i = 0; i < slots.v.size(); ++i) out[i] = slots.v[i].live && like.matches(slots.v[i].name);
    return out;
  };
  std::vector<char> customers = flags(ix->customers), doctors = flags(ix->doctors), products = flags(ix->products);
  if (ix->rx_unordered > 0) return std::nullopt;  // rows the index can't order are left to the statement
  std::vector<std::string> ids;
  for (uint32_t at : ix->rx_order) {
    const RxSlot& r = ix->rx.v[at];
    if (active_only && !r.active) continue;
    if (r.customer == kNone || !ix->customers.v[r.customer].live) continue;  // the list joins its customer
    bool hit = customers[r.customer] || (r.doctor != kNone && doctors[r.doctor]) || like.matches(r.number) ||
               std::any_of(r.products.begin(), r.products.end(), [&](uint32_t p) { return p != kNone && products[p]; });
    if (!hit) continue;
    ids.push_back(r.id);
    if (ids.size() == limit) break;
  }
  return ids;
}

PulledPeople::PulledPeople() { people_log().begin(); }

PulledPeople::~PulledPeople() { people_log().publish(std::move(names_), unknown_); }

void PulledPeople::note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row) {
  if (tbl == "customers") names_.push_back("c" + key);
  else if (tbl == "doctors") names_.push_back("d" + key);
  else if (tbl == "prescriptions") names_.push_back("r" + key);
  // A bill's customer, and a line's prescription, now and, for a row moved
  // or deleted, before.
  const char* column = tbl == "sales" ? "customer_id" : tbl == "prescription_lines" ? "prescription_id" : nullptr;
  if (!column) return;
  const char* letter = tbl == "sales" ? "c" : "l";
  if (row) {
    auto c = row->find(column);
    if (c != row->end() && c->is_string()) names_.push_back(letter + c->get<std::string>());
  }
  try {
    auto& st = db.cached(tbl == "sales" ? "SELECT customer_id FROM sales WHERE id = ?1"
                                        : "SELECT prescription_id FROM prescription_lines WHERE id = ?1");
    st.bind_all(key);
    if (st.step() && !st.is_null(0)) names_.push_back(letter + st.text(0));
    st.reset();
  } catch (const AppError&) {
    unknown_ = true;
  }
}

int64_t people_index_rebuild_count() { return g_rebuilds.load(); }

}  // namespace tillane

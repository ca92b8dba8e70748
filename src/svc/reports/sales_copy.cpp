#include "svc/reports/sales_copy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/dates.h"
#include "db/background_read.h"
#include "db/change_queue.h"
#include "db/clock.h"
#include "svc/products/pulled.h"
#include "svc/rx/refill_rule.h"

namespace tillane {

namespace {

std::atomic<int64_t> g_rebuilds{0};
db::ReadHold g_hold;  // for tests

// The bills pulled pages touched.
PulledLog& bills_log() {
  static PulledLog log;
  return log;
}

struct Line {
  int64_t rowid = 0;
  uint32_t product = 0;
  int64_t total = 0;
  double cost = 0;
  int64_t qty = 0;  // base units
};

struct Payment {
  uint32_t method = 0;
  int64_t amount = 0;
};

struct Bill {
  bool live = false;
  bool completed = false;
  int64_t rowid = 0;
  std::string created_at;
  std::optional<int64_t> secs;  // created_at as seconds, when it reads
  int64_t total = 0;
  double cost = 0;
  int64_t discount = 0;
  std::vector<Line> lines;  // by rowid
  std::vector<Payment> payments;
};

// What the category rows need of a product: its row's place and category.
struct ProductRow {
  bool live = false;  // a products row exists
  int64_t rowid = 0;
  std::string category;
};

using OrderKey = std::pair<std::string, int64_t>;  // created_at, rowid: the order of ix_sales_created

// A stock movement of kind 'sale', as the movement report reads it.
struct SaleMove {
  bool blob = false;  // a created_at stored as a blob, which SQLite sorts after every text
  std::string created_at;
  int64_t qty = 0;
  int64_t rowid = 0;
  uint32_t product = 0;
};
// The order of ix_mov_kind_created within one product: created_at, qty, rowid.
bool move_before(const SaleMove& a, const SaleMove& b) {
  if (a.blob != b.blob) return b.blob;
  if (int c = a.created_at.compare(b.created_at); c != 0) return c < 0;
  if (a.qty != b.qty) return a.qty < b.qty;
  return a.rowid < b.rowid;
}

struct Copy {
  bool built = false;
  int64_t data_version = -1, schema_version = -1, seq = 0;
  int64_t sale_row = 0, line_row = 0, payment_row = 0, movement_row = 0;  // the newest rowids when last looked
  std::chrono::steady_clock::time_point read_at;
  // Rows the copy can't stand for were found then; the tables are read until
  // the next full read is due.
  std::optional<std::chrono::steady_clock::time_point> unusable_since;
  std::vector<std::string> products;  // ids; lines name them by place
  std::unordered_map<std::string, uint32_t> product_at;
  std::vector<ProductRow> product_rows;  // beside products
  uint64_t pulled = 0;                   // the last pulled products taken in
  uint64_t pulled_bills = 0;             // the last pulled bills taken in
  std::vector<std::string> methods;
  std::unordered_map<std::string, uint32_t> method_at;
  std::vector<Bill> bills;
  std::unordered_map<std::string, uint32_t> bill_at;
  std::map<OrderKey, uint32_t> order;
  // The sale movements made at or after moves_from (a timestamp, compared
  // as text), in move_before order.
  std::string moves_from;
  std::vector<SaleMove> moves;
};

// Past this many changed bills a full read is cheaper than one read per bill.
constexpr size_t kMaxChanges = 5000;
// Everything is read again at least this often, for rows changed in place
// by another connection without a movement.
constexpr std::chrono::minutes kFullReadEvery{30};
// The sale movements of this many days back are held: a little more than
// the movement report's 60, so that a clock set back a little still finds
// them all.
constexpr int64_t kMoveDays = 62;

struct Newest {
  int64_t sale, line, payment, movement;
};
Newest newest_rows(db::Db& db) {
  return {db.cached_i64("SELECT COALESCE(MAX(rowid), 0) FROM sales"),
          db.cached_i64("SELECT COALESCE(MAX(rowid), 0) FROM sale_lines"),
          db.cached_i64("SELECT COALESCE(MAX(rowid), 0) FROM sale_payments"),
          db.cached_i64("SELECT COALESCE(MAX(rowid), 0) FROM stock_movements")};
}

uint32_t slot_of(std::vector<std::string>& names, std::unordered_map<std::string, uint32_t>& at, std::string_view name) {
  auto it = at.find(std::string(name));
  if (it != at.end()) return it->second;
  names.emplace_back(name);
  return at.emplace(std::string(name), static_cast<uint32_t>(names.size() - 1)).first->second;
}

// A bill's own columns from a statement's columns first.. (rowid, created_at,
// status, total, cost_total, discounts); false for a row the copy can't hold.
bool read_bill(Bill& b, db::Stmt& st, int first) {
  if (sqlite3_column_type(st.raw(), first + 1) != SQLITE_TEXT) return false;
  b.live = true;
  b.rowid = st.i64(first);
  b.created_at = st.text(first + 1);
  b.secs = parse_rfc3339_seconds(b.created_at);
  b.completed = !st.is_null(first + 2) && column_view(st, first + 2) == "completed";
  b.total = st.i64(first + 3);
  b.cost = st.real(first + 4);
  b.discount = st.i64(first + 5);
  return true;
}

uint32_t product_slot(Copy& c, std::string_view id) {
  uint32_t at = slot_of(c.products, c.product_at, id);
  if (c.product_rows.size() < c.products.size()) c.product_rows.resize(c.products.size());
  return at;
}

void read_product(Copy& c, uint32_t at, db::Stmt& st, int first) {
  ProductRow& p = c.product_rows[at];
  p.live = true;
  p.rowid = st.i64(first);
  p.category = std::string(column_view(st, first + 1));
}

// One product's row read again; a product gone from the table is no longer live.
void reread_product(db::Db& db, Copy& c, const std::string& id) {
  auto& st = db.cached("SELECT rowid, category FROM products WHERE id = ?1");
  st.bind(1, id);
  if (st.step()) {
    read_product(c, product_slot(c, id), st, 0);
    st.reset();
  } else if (auto it = c.product_at.find(id); it != c.product_at.end()) {
    c.product_rows[it->second].live = false;
  }
}

void read_all_products(db::Db& db, Copy& c) {
  for (auto& p : c.product_rows) p.live = false;
  auto& st = db.cached("SELECT id, rowid, category FROM products WHERE id IS NOT NULL");
  while (st.step()) read_product(c, product_slot(c, column_view(st, 0)), st, 1);
}

Line read_line(Copy& c, db::Stmt& st, int first) {
  Line l;
  l.rowid = st.i64(first);
  l.product = product_slot(c, column_view(st, first + 1));
  l.total = st.i64(first + 2);
  l.cost = st.real(first + 3);
  l.qty = st.i64(first + 4);
  return l;
}

Payment read_payment(Copy& c, db::Stmt& st, int first) {
  return {slot_of(c.methods, c.method_at, column_view(st, first)), st.i64(first + 1)};
}

// A sale movement from a statement's columns first.. (rowid, product_id, qty, created_at).
SaleMove read_move(Copy& c, db::Stmt& st, int first) {
  SaleMove m;
  m.rowid = st.i64(first);
  m.product = product_slot(c, column_view(st, first + 1));
  m.qty = st.i64(first + 2);
  m.blob = sqlite3_column_type(st.raw(), first + 3) == SQLITE_BLOB;
  const void* p = sqlite3_column_blob(st.raw(), first + 3);
  m.created_at.assign(p ? static_cast<const char*>(p) : "", static_cast<size_t>(sqlite3_column_bytes(st.raw(), first + 3)));
  return m;
}

// Moves added at the end of c.moves put in order with the rest.
void order_moves(Copy& c, size_t old_size) {
  auto mid = c.moves.begin() + static_cast<std::ptrdiff_t>(old_size);
  std::sort(mid, c.moves.end(), move_before);
  if (mid != c.moves.begin() && mid != c.moves.end() && move_before(*mid, *(mid - 1)))
    std::inplace_merge(c.moves.begin(), mid, c.moves.end(), move_before);
}

// Every sale movement from moves_from on, up to the newest row the copy has
// noted (the later ones are caught up by rowid).
void read_all_moves(db::Db& db, Copy& c, const std::function<void()>& check = [] {}) {
  c.moves.clear();
  auto& st = db.cached(
      "SELECT rowid, product_id, qty, created_at FROM stock_movements "
      "WHERE kind = 'sale' AND created_at >= ?1 AND rowid <= ?2");
  st.bind_all(c.moves_from, c.movement_row);
  while (st.step()) {
    check();
    c.moves.push_back(read_move(c, st, 0));
  }
  order_moves(c, 0);
}

// False when the tables hold rows the copy can't stand for (a bill without
// an id or with a time that is not text); the report then reads the tables.
// A background read passes its stop flag, checked as it goes, and reads
// inside one read transaction: the pulled pages' serials are taken before
// it starts, the rows' marks in it, so a commit after the snapshot is caught
// up and none is missed.
bool rebuild(db::Db& db, Copy& c, const std::atomic<bool>* stop = nullptr) {
  ++g_rebuilds;
  size_t rows = 0;
  auto check = [&] {
    if (stop && (++rows & 1023) == 0 && stop->load(std::memory_order_relaxed)) throw db::ReadStopped{};
  };
  Copy fresh;
  fresh.pulled = pulled_serial_now();
  fresh.pulled_bills = bills_log().serial_now();
  fresh.read_at = std::chrono::steady_clock::now();
  if (stop) db.exec("BEGIN");
  fresh.data_version = db.cached_i64("PRAGMA data_version");
  fresh.schema_version = db.cached_i64("PRAGMA main.schema_version");
  fresh.seq = db.last_change_seq();
  Newest n = newest_rows(db);
  fresh.sale_row = n.sale;
  fresh.line_row = n.line;
  fresh.payment_row = n.payment;
  fresh.movement_row = n.movement;
  if (stop) g_hold.pause(*stop);
  read_all_products(db, fresh);
  {
    auto st = db.prepare(
        "SELECT id, rowid, created_at, status, total, cost_total, line_discount + bill_discount FROM sales");
    while (st.step()) {
      check();
      Bill b;
      if (st.is_null(0) || !read_bill(b, st, 1)) {
        c = Copy{};
        c.unusable_since = std::chrono::steady_clock::now();
        return false;
      }
      auto at = static_cast<uint32_t>(fresh.bills.size());
      fresh.bill_at.emplace(st.text(0), at);
      fresh.order.emplace(OrderKey(b.created_at, b.rowid), at);
      fresh.bills.push_back(std::move(b));
    }
  }
  {
    auto st = db.prepare("SELECT sale_id, rowid, product_id, total, cost, qty * unit_factor FROM sale_lines");
    while (st.step()) {
      check();
      auto it = fresh.bill_at.find(std::string(column_view(st, 0)));
      if (st.is_null(0) || it == fresh.bill_at.end()) continue;  // joins no bill
      fresh.bills[it->second].lines.push_back(read_line(fresh, st, 1));
    }
  }
  {
    auto st = db.prepare("SELECT sale_id, method, amount FROM sale_payments");
    while (st.step()) {
      check();
      auto it = fresh.bill_at.find(std::string(column_view(st, 0)));
      if (st.is_null(0) || it == fresh.bill_at.end()) continue;
      fresh.bills[it->second].payments.push_back(read_payment(fresh, st, 1));
    }
  }
  fresh.moves_from = date_days_ago(kMoveDays);
  read_all_moves(db, fresh, check);
  fresh.built = true;
  c = std::move(fresh);
  return true;
}

// One bill read again with its lines and payments; a bill gone is dropped.
bool reread_bill(db::Db& db, Copy& c, const std::string& id) {
  auto found = c.bill_at.find(id);
  if (found != c.bill_at.end()) {
    Bill& old = c.bills[found->second];
    c.order.erase(OrderKey(old.created_at, old.rowid));
    old = Bill{};
  }
  auto& st = db.cached(
      "SELECT rowid, created_at, status, total, cost_total, line_discount + bill_discount FROM sales WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return true;
  Bill b;
  bool ok = read_bill(b, st, 0);
  st.reset();
  if (!ok) return false;
  {
    auto& ls = db.cached("SELECT rowid, product_id, total, cost, qty * unit_factor FROM sale_lines WHERE sale_id = ?1 ORDER BY rowid");
    ls.bind(1, id);
    while (ls.step()) b.lines.push_back(read_line(c, ls, 0));
  }
  {
    auto& ps = db.cached("SELECT method, amount FROM sale_payments WHERE sale_id = ?1 ORDER BY rowid");
    ps.bind(1, id);
    while (ps.step()) b.payments.push_back(read_payment(c, ps, 0));
  }
  uint32_t at;
  if (found != c.bill_at.end()) {
    at = found->second;
  } else {
    at = static_cast<uint32_t>(c.bills.size());
    c.bills.emplace_back();
    c.bill_at.emplace(id, at);
  }
  c.order.emplace(OrderKey(b.created_at, b.rowid), at);
  c.bills[at] = std::move(b);
  return true;
}

// Adds the texts of the first column of a statement bound to two rowids;
// false past kMaxChanges.
bool collect(db::Db& db, const char* sql, int64_t after, int64_t upto, std::vector<std::string>& out) {
  auto& st = db.cached(sql);
  st.bind_all(after, upto);
  while (st.step()) {
    if (out.size() >= kMaxChanges) {
      st.reset();
      return false;
    }
    if (!st.is_null(0)) out.push_back(st.text(0));
  }
  return true;
}

// Reads again the bills that rows added since the last look name (new bills,
// lines and payments, and movements of a sale: another connection's pulled
// rows leave no change rows) and those this connection's change rows name,
// the upload's deleted ones through the log (db/change_queue.h).
bool catch_up(db::Db& db, Copy& c) {
  Newest n = newest_rows(db);
  int64_t seq = db.last_change_seq();
  if (n.sale < c.sale_row || n.line < c.line_row || n.payment < c.payment_row || n.movement < c.movement_row ||
      seq < c.seq)
    return false;  // rows went away: read everything
  std::vector<std::string> ids;
  if (!collect(db, "SELECT id FROM sales WHERE rowid > ?1 AND rowid <= ?2", c.sale_row, n.sale, ids) ||
      !collect(db, "SELECT DISTINCT sale_id FROM sale_lines WHERE rowid > ?1 AND rowid <= ?2", c.line_row, n.line,
               ids) ||
      !collect(db, "SELECT DISTINCT sale_id FROM sale_payments WHERE rowid > ?1 AND rowid <= ?2", c.payment_row,
               n.payment, ids) ||
      !collect(db,
               "SELECT DISTINCT ref_id FROM stock_movements WHERE rowid > ?1 AND rowid <= ?2 AND +ref_type = 'sale'",
               c.movement_row, n.movement, ids))
    return false;
  if (seq > c.seq) {
    // Rows changed in place (a product's category) show only here: numbers
    // neither the queue nor the log of its deleted rows accounts for may
    // hide one, and everything is read again.
    auto since =
        db::changes_since(db, c.seq, seq, {"sales", "sale_lines", "sale_payments", "products"}, kMaxChanges);
    if (!since || !since->complete) return false;
    for (const auto& [tbl, key] : since->rows) {
      if (tbl == "products") {
        reread_product(db, c, key);
        continue;
      }
      if (tbl == "sales") {
        ids.push_back(key);
        continue;
      }
      auto& owner = db.cached(tbl == "sale_lines" ? "SELECT sale_id FROM sale_lines WHERE id = ?1"
                                                  : "SELECT sale_id FROM sale_payments WHERE id = ?1");
      owner.bind(1, key);
      bool found = owner.step();
      if (found && !owner.is_null(0)) ids.push_back(owner.text(0));
      owner.reset();
      if (!found) return false;  // a line or payment deleted: its bill is not known
    }
  }
  if (ids.size() > kMaxChanges) return false;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const auto& id : ids)
    if (!reread_bill(db, c, id)) return false;
  if (n.movement > c.movement_row) {
    // Stock movements are only ever added (a trigger refuses changes; the
    // pull lifts it for a transfer's movement, which changes the schema
    // cookie): the new sale movements by rowid.
    size_t old_size = c.moves.size();
    auto& st = db.cached(
        "SELECT rowid, product_id, qty, created_at FROM stock_movements "
        "WHERE rowid > ?1 AND rowid <= ?2 AND +kind = 'sale' AND +created_at >= ?3");
    st.bind_all(c.movement_row, n.movement, c.moves_from);
    while (st.step()) c.moves.push_back(read_move(c, st, 0));
    order_moves(c, old_size);
  }
  c.sale_row = n.sale;
  c.line_row = n.line;
  c.payment_row = n.payment;
  c.movement_row = n.movement;
  c.seq = seq;
  return true;
}

// The copy read in full on a connection of its own; one that can't stand for
// the tables' rows is handed over too and tells so itself.
std::optional<Copy> read_copy(db::Db& db, const std::atomic<bool>* stop) {
  Copy fresh;
  rebuild(db, fresh, stop);
  return fresh;
}

using BackgroundRead = db::BackgroundRead<Copy>;


// A finished background read handed to the connection's copy: the pulled
// pages and the rows after its snapshot are caught up at this call.
void hand_over(BackgroundRead& bg, Copy& c) {
  std::optional<Copy> made = bg.take();
  if (!made) return;
  if (!made->built) {
    c = Copy{};
    c.unusable_since = std::chrono::steady_clock::now();
    return;
  }
  c = std::move(*made);
  c.unusable_since.reset();
  c.data_version = -1;  // the read's connection counted its own; take in the pulled pages since
}

// The connection's copy brought up to date, or none inside a transaction.
// The copy of a file is read in full in the background: until it is handed
// over, none (the report reads the tables); when it is due again, the old
// copy serves, caught up, until the new one is handed over.
Copy* current_copy(db::Db& db) {
  if (db.in_transaction()) return nullptr;
  // The connection keeps its copy and drops it as it closes.
  Copy* c = &db.caches().get<Copy>();
  std::string path = db.main_file();
  BackgroundRead* bg = path.empty() ? nullptr : &db.caches().get<BackgroundRead>();
  if (bg) hand_over(*bg, *c);
  if (c->unusable_since && std::chrono::steady_clock::now() - *c->unusable_since < kFullReadEvery) return nullptr;
  try {
    int64_t version = db.cached_i64("PRAGMA data_version");
    bool valid = c->built && c->schema_version == db.cached_i64("PRAGMA main.schema_version");
    if (valid && version != c->data_version) {
      if (std::chrono::steady_clock::now() - c->read_at >= kFullReadEvery) {
        if (bg) {
          bg->start(path, read_copy);
        } else {
          valid = false;
        }
      }
      c->data_version = version;
    }
    if (valid) {
      // The bills and products another connection's pull named, once its
      // page is done; while one is in flight the copy stays as it is.
      PulledSince bills = bills_log().since(c->pulled_bills);
      PulledSince since = pulled_products_since(c->pulled);
      if (bills.settled && since.settled) {
        if (!bills.complete || bills.ids.size() > kMaxChanges) {
          valid = false;
        } else {
          std::sort(bills.ids.begin(), bills.ids.end());
          bills.ids.erase(std::unique(bills.ids.begin(), bills.ids.end()), bills.ids.end());
          for (const auto& id : bills.ids)
            if (!reread_bill(db, *c, id)) valid = false;
        }
        c->pulled_bills = bills.serial;
        if (!since.complete || since.ids.size() > kMaxChanges) {
          read_all_products(db, *c);
        } else {
          for (const auto& id : since.ids) reread_product(db, *c, id);
        }
        c->pulled = since.serial;
      }
    }
    if (!valid || !catch_up(db, *c)) {
      if (bg) {
        c->built = false;
        bg->start(path, read_copy);
        return nullptr;
      }
      if (!rebuild(db, *c)) return nullptr;
    }
  } catch (...) {
    c->built = false;  // read everything at the next call
    throw;
  }
  return c;
}

void add_checked(int64_t& sum, int64_t v) {
  if (__builtin_add_overflow(sum, v, &sum)) throw AppError::db("integer overflow");
}

// The local day number of a time in seconds, one zone look-up per quarter hour.
class LocalDayNumbers {
 public:
  std::optional<int64_t> of(int64_t secs) {
    int64_t quarter = secs >= 0 ? secs / 900 : (secs - 899) / 900;
    auto it = offsets_.find(quarter);
    if (it == offsets_.end()) {
      it = offsets_.emplace(quarter, utc_offset_at(std::chrono::sys_seconds{std::chrono::seconds{secs}})).first;
    }
    int64_t local = secs + it->second;
    return local >= 0 ? local / 86400 : (local - 86399) / 86400;
  }

 private:
  std::unordered_map<int64_t, long> offsets_;
};

CopiedSales figures_of(const Copy& c, const DayRange& range) {
  CopiedSales out;
  auto first = c.order.lower_bound(OrderKey(range.lo, INT64_MIN));
  // A period that ends before it starts holds no bill.
  auto last = range.lo < range.hi ? c.order.lower_bound(OrderKey(range.hi, INT64_MIN)) : first;
  std::vector<const Bill*> bills;
  // The bills, in created_at order, give the totals and the days.
  {
    LocalDayNumbers local;
    std::map<int64_t, size_t> day_at;
    std::optional<int64_t> prev;
    size_t prev_at = 0;
    for (auto it = first; it != last; ++it) {
      const Bill& b = c.bills[it->second];
      if (!b.completed) continue;
      bills.push_back(&b);
      ++out.bills;
      out.sales += b.total;
      out.cost += b.cost;
      out.discounts += b.discount;
      std::optional<int64_t> day = b.secs ? local.of(*b.secs) : std::nullopt;
      if (!day) throw AppError::db("a bill's time can't be read: " + b.created_at);
      if (!prev || *prev != *day) {
        auto [d, fresh] = day_at.try_emplace(*day, out.daily.size());
        if (fresh) out.daily.push_back({format_date(std::chrono::sys_days(std::chrono::days(*day))), 0, 0});
        prev = day;
        prev_at = d->second;
      }
      auto& sums = out.daily[prev_at];
      sums.sales += b.total;
      sums.profit += static_cast<double>(b.total) - b.cost;
    }
    std::sort(out.daily.begin(), out.daily.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
  }
  // The lines per product, in the order the lines statement reads them: bill
  // by bill, or for many bills in the table's order.
  {
    std::vector<const Line*> lines;
    for (const Bill* b : bills)
      for (const Line& l : b->lines) lines.push_back(&l);
    if (out.bills > kLinesScanFrom &&
        !std::is_sorted(lines.begin(), lines.end(), [](const Line* a, const Line* b) { return a->rowid < b->rowid; }))
      std::sort(lines.begin(), lines.end(), [](const Line* a, const Line* b) { return a->rowid < b->rowid; });
    std::vector<ProductSales> sums(c.products.size());
    std::vector<bool> seen(c.products.size(), false);
    std::vector<uint32_t> appearance;
    for (const Line* l : lines) {
      if (!seen[l->product]) {
        seen[l->product] = true;
        appearance.push_back(l->product);
      }
      ProductSales& x = sums[l->product];
      add_checked(x.sales, l->total);
      x.profit += static_cast<double>(l->total) - l->cost;
      add_checked(x.qty, l->qty);
    }
    // The products with a row, in the order the category look-up visits
    // them: for many, the products table's; for a few, the map's that the
    // statement's rows fill (the same insertions iterate alike).
    std::vector<uint32_t> visit;
    if (appearance.size() > kCategoryScanFrom) {
      for (uint32_t p : appearance)
        if (c.product_rows[p].live) visit.push_back(p);
      std::sort(visit.begin(), visit.end(),
                [&](uint32_t a, uint32_t b) { return c.product_rows[a].rowid < c.product_rows[b].rowid; });
    } else {
      IdMap<uint32_t> keyed;
      for (uint32_t p : appearance) keyed.emplace(c.products[p], p);
      for (const auto& [id, p] : keyed)
        if (c.product_rows[p].live) visit.push_back(p);
    }
    out.by_product.reserve(visit.size());
    for (uint32_t p : visit) out.by_product.push_back({c.product_rows[p].category, sums[p]});
  }
  // The payments per method, as GROUP BY method ORDER BY amount DESC gives
  // them: methods in text order, equal amounts last method first.
  {
    std::vector<int64_t> amount(c.methods.size(), 0);
    std::vector<bool> seen(c.methods.size(), false);
    for (const Bill* b : bills)
      for (const Payment& p : b->payments) {
        seen[p.method] = true;
        add_checked(amount[p.method], p.amount);
      }
    for (size_t m = 0; m < c.methods.size(); ++m)
      if (seen[m]) out.by_method.push_back({c.methods[m], amount[m]});
    std::sort(out.by_method.begin(), out.by_method.end(), [](const auto& a, const auto& b) {
      if (a.amount != b.amount) return a.amount > b.amount;
      return a.method > b.method;
    });
  }
  return out;
}

}  // namespace

std::optional<std::vector<SoldSince>> copied_lines_since(db::Db& db, const std::string& since) {
  Copy* c = current_copy(db);
  if (!c) return std::nullopt;
  std::vector<ProductSales> sums(c->products.size());
  std::vector<bool> seen(c->products.size(), false);
  std::vector<uint32_t> appearance;
  for (auto it = c->order.lower_bound(OrderKey(since, INT64_MIN)); it != c->order.end(); ++it) {
    const Bill& b = c->bills[it->second];
    if (!b.completed) continue;
    for (const Line& l : b.lines) {
      if (!seen[l.product]) {
        seen[l.product] = true;
        appearance.push_back(l.product);
      }
      add_checked(sums[l.product].sales, l.total);
      add_checked(sums[l.product].qty, l.qty);
    }
  }
  std::vector<SoldSince> out;
  out.reserve(appearance.size());
  for (uint32_t p : appearance) out.push_back({c->products[p], sums[p]});
  return out;
}

std::optional<std::vector<SoldRecently>> copied_sale_movements(db::Db& db, const std::string& since30,
                                                               const std::string& since60,
                                                               const std::vector<const std::string*>& products) {
  Copy* c = current_copy(db);
  if (!c || since60 < c->moves_from) return std::nullopt;
  constexpr uint32_t kNone = UINT32_MAX;
  // Each product's place in the answer; an id given twice counts at its first place.
  std::vector<uint32_t> wanted_at(c->products.size(), kNone);
  for (uint32_t k = 0; k < products.size(); ++k)
    if (auto it = c->product_at.find(*products[k]); it != c->product_at.end() && wanted_at[it->second] == kNone)
      wanted_at[it->second] = k;
  std::vector<SoldRecently> out(products.size());
  SaleMove from;
  from.created_at = since60;
  from.qty = INT64_MIN;
  from.rowid = INT64_MIN;
  for (auto it = std::lower_bound(c->moves.begin(), c->moves.end(), from, move_before); it != c->moves.end(); ++it) {
    uint32_t k = wanted_at[it->product];
    if (k == kNone) continue;
    out[k].any = true;
    if (std::string_view(it->created_at) >= since30) add_checked(out[k].sold30, -it->qty);
  }
  return out;
}

std::optional<CopiedSales> copied_sales(db::Db& db, const DayRange& range) {
  if (!range.exact) return std::nullopt;
  Copy* c = current_copy(db);
  if (!c) return std::nullopt;
  return figures_of(*c, range);
}

int64_t sales_copy_rebuilds() { return g_rebuilds.load(); }

void hold_sales_copy_reads(bool hold) { g_hold.set(hold); }

int sales_copy_reads_held() { return g_hold.held(); }

bool sales_copy_reading(db::Db& db) {
  return !db.main_file().empty() && db.caches().get<BackgroundRead>().running();
}

void wait_for_sales_copy(db::Db& db) {
  if (db.main_file().empty()) return;
  db.caches().get<BackgroundRead>().wait();
}

PulledBills::PulledBills() { bills_log().begin(); }

PulledBills::~PulledBills() { bills_log().publish(std::move(ids_), unknown_); }

void PulledBills::note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row) {
  if (tbl == "sales") {
    ids_.push_back(key);
    return;
  }
  if (tbl != "sale_lines" && tbl != "sale_payments") return;
  // The row's bill now and, for a row moved or deleted, before.
  if (row) {
    auto s = row->find("sale_id");
    if (s != row->end() && s->is_string()) ids_.push_back(s->get<std::string>());
  }
  try {
    auto& st = db.cached(tbl == "sale_lines" ? "SELECT sale_id FROM sale_lines WHERE id = ?1"
                                             : "SELECT sale_id FROM sale_payments WHERE id = ?1");
    st.bind(1, key);
    if (st.step() && !st.is_null(0)) ids_.push_back(st.text(0));
    st.reset();
  } catch (const AppError&) {
    unknown_ = true;
  }
}

}  // namespace tillane

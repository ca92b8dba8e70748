#include "svc/reports/stock_summary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/dates.h"
#include "db/background_read.h"
#include "db/change_queue.h"
#include "db/clock.h"
#include "svc/products/pulled.h"
#include "svc/reports/report_queries.h"

namespace tillane {

namespace {

std::atomic<int64_t> g_rebuilds{0};
db::ReadHold g_hold;  // for tests

struct ProductRow {
  int64_t rowid = 0;
  std::string id, name, category, base_unit;
  bool live = false;  // a products row exists
  bool active = false;
  int64_t min_stock = 0;
};

struct BatchRow {
  int64_t rowid = 0;
  uint32_t product = 0;
  bool live = false;
  std::string batch_no;
  std::optional<std::string> exp;
  int64_t qty = 0;
  double cost = 0;
};

struct Copy {
  bool built = false;
  uint64_t version = 0;  // moves on with every row read in
  // The figures last worked out, for the version and dates they were for.
  std::optional<StockFigures> last;
  uint64_t last_version = 0;
  std::string last_today, last_d30;
  int64_t data_version = -1, schema_version = -1, seq = 0;
  uint64_t pulled = 0;   // the last pulled products taken in
  int64_t movement = 0;  // the newest stock movement's rowid when last looked
  std::chrono::steady_clock::time_point read_at;  // when everything was last read
  std::vector<ProductRow> products;
  std::unordered_map<std::string, uint32_t> product_at;
  std::vector<BatchRow> batches;
  std::unordered_map<std::string, uint32_t> batch_at;
};

// Past this many changes a full read is cheaper than one read per row.
constexpr size_t kMaxChanges = 5000;
// After other connections' commits everything is read again at least this often.
constexpr std::chrono::minutes kFullReadEvery{30};

int64_t last_movement(db::Db& db) { return db.cached_i64("SELECT COALESCE(MAX(rowid), 0) FROM stock_movements"); }

uint32_t product_slot(Copy& c, const std::string& id) {
  auto [it, fresh] = c.product_at.try_emplace(id, static_cast<uint32_t>(c.products.size()));
  if (fresh) c.products.emplace_back().id = id;
  return it->second;
}

void read_product(Copy& c, uint32_t at, db::Stmt& st, int first) {
  ProductRow& p = c.products[at];
  p.live = true;
  p.name = st.text(first);
  p.active = st.i64(first + 1) == 1;
  p.min_stock = st.opt_i64(first + 2).value_or(0);
  p.category = st.opt_text(first + 3).value_or("");
  p.base_unit = st.opt_text(first + 4).value_or("");
  p.rowid = st.i64(first + 5);
}

void read_batch(Copy& c, BatchRow& b, db::Stmt& st, int first) {
  b.live = true;
  b.product = product_slot(c, st.text(first));
  b.batch_no = st.text(first + 1);
  b.exp = st.opt_text(first + 2);
  b.qty = st.opt_i64(first + 3).value_or(0);
  b.cost = st.opt_real(first + 4).value_or(0.0);
  b.rowid = st.i64(first + 5);
}

// Everything read again. A background read passes its stop flag, checked as
// it goes, and reads inside one read transaction: the pulled pages' serial
// is taken before it starts, the rows' marks in it, so that a commit after
// the snapshot is caught up at the hand-over and none is missed.
void rebuild(db::Db& db, Copy& c, const std::atomic<bool>* stop = nullptr) {
  ++g_rebuilds;
  size_t rows = 0;
  auto check = [&] {
    if (stop && (++rows & 1023) == 0 && stop->load(std::memory_order_relaxed)) throw db::ReadStopped{};
  };
  Copy fresh;
  fresh.pulled = pulled_serial_now();
  fresh.read_at = std::chrono::steady_clock::now();
  if (stop) db.exec("BEGIN");
  fresh.data_version = db.cached_i64("PRAGMA data_version");
  fresh.schema_version = db.cached_i64("PRAGMA main.schema_version");
  fresh.seq = db.last_change_seq();
  fresh.movement = last_movement(db);
  if (stop) g_hold.pause(*stop);
  {
    auto st = db.prepare("SELECT id, name, active, min_stock, category, base_unit, rowid FROM products WHERE id IS NOT NULL");
    while (st.step()) {
      check();
      read_product(fresh, product_slot(fresh, st.text(0)), st, 1);
    }
  }
  {
    auto st = db.prepare(
        "SELECT id, product_id, batch_no, exp_date, qty_on_hand, cost_per_base, rowid FROM batches "
        "WHERE id IS NOT NULL AND product_id IS NOT NULL");
    while (st.step()) {
      check();
      fresh.batch_at.emplace(st.text(0), static_cast<uint32_t>(fresh.batches.size()));
      BatchRow b;
      read_batch(fresh, b, st, 1);
      fresh.batches.push_back(std::move(b));
    }
  }
  fresh.built = true;
  fresh.version = c.version + 1;
  c = std::move(fresh);
}

void reread_batch(db::Db& db, Copy& c, const std::string& id) {
  auto& st = db.cached(
      "SELECT product_id, batch_no, exp_date, qty_on_hand, cost_per_base, rowid FROM batches "
      "WHERE id = ?1 AND product_id IS NOT NULL");
  st.bind(1, id);
  auto it = c.batch_at.find(id);
  if (st.step()) {
    if (it == c.batch_at.end()) {
      it = c.batch_at.emplace(id, static_cast<uint32_t>(c.batches.size())).first;
      c.batches.emplace_back();
    }
    read_batch(c, c.batches[it->second], st, 0);
    st.reset();
  } else if (it != c.batch_at.end()) {
    c.batches[it->second].live = false;
  }
}

// Reads one product's row into the copy again; a product gone from the
// table is no longer live.
void reread_product(db::Db& db, Copy& c, const std::string& id) {
  auto& st = db.cached("SELECT name, active, min_stock, category, base_unit, rowid FROM products WHERE id = ?1");
  st.bind(1, id);
  if (st.step()) {
    read_product(c, product_slot(c, id), st, 0);
    st.reset();
  } else if (auto it = c.product_at.find(id); it != c.product_at.end()) {
    c.products[it->second].live = false;
  }
}

// The rows of these products again, with their batches in the tables and
// those the copy holds for them (one may have been deleted or moved).
void reread_products(db::Db& db, Copy& c, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  std::vector<std::string> batches;
  std::vector<bool> named(c.products.size(), false);
  for (const auto& id : ids) {
    if (auto it = c.product_at.find(id); it != c.product_at.end()) named[it->second] = true;
    reread_product(db, c, id);
    auto& b = db.cached("SELECT id FROM batches WHERE product_id = ?1");
    b.bind(1, id);
    while (b.step()) batches.push_back(b.text(0));
  }
  for (const auto& [bid, at] : c.batch_at)
    if (c.batches[at].live && c.batches[at].product < named.size() && named[c.batches[at].product]) batches.push_back(bid);
  std::sort(batches.begin(), batches.end());
  batches.erase(std::unique(batches.begin(), batches.end()), batches.end());
  for (const auto& bid : batches) reread_batch(db, c, bid);
}

// After another connection's commit (the sync worker applying rows it pulled,
// which leaves no change rows): the products the pull named, or every
// product when it could not name them, and the batches that stock movements
// added since the last look name. Stock on hand only moves with a movement,
// and a batch's cost and expiry change only when stock is received into it,
// so the batches the movements name are all that changed otherwise.
bool catch_up_others(db::Db& db, Copy& c, const PulledSince& pulled) {
  int64_t newest = last_movement(db);
  if (newest < c.movement) return false;
  std::vector<std::string> batches;
  {
    auto& st = db.cached("SELECT DISTINCT batch_id FROM stock_movements WHERE rowid > ?1 AND rowid <= ?2");
    st.bind_all(c.movement, newest);
    while (st.step()) {
      if (batches.size() >= kMaxChanges) {
        st.reset();
        return false;
      }
      batches.push_back(st.text(0));
    }
  }
  if (!pulled.complete || pulled.ids.size() > kMaxChanges) {
    for (auto& p : c.products) p.live = false;
    auto& st = db.cached("SELECT id, name, active, min_stock, category, base_unit, rowid FROM products WHERE id IS NOT NULL");
    while (st.step()) read_product(c, product_slot(c, st.text(0)), st, 1);
    ++c.version;
  } else if (!pulled.ids.empty()) {
    reread_products(db, c, pulled.ids);
    ++c.version;
  }
  for (const auto& id : batches) reread_batch(db, c, id);
  // A pass that only wrote its own settings leaves the figures as they were.
  if (!batches.empty()) ++c.version;
  c.movement = newest;
  return true;
}

// Reads again the products and batches this connection changed since the
// last look, as the change queue and the log of its deleted rows name them.
// `missed`: some numbers since are accounted for by neither (rows deleted by
// another program), so changes may have been missed and everything is to be
// read again.
bool catch_up(db::Db& db, Copy& c, bool& missed) {
  int64_t seq = db.last_change_seq();
  if (seq == c.seq) return true;
  auto since = db::changes_since(db, c.seq, seq, {"products", "batches"}, kMaxChanges);
  if (!since) return false;  // the queue went back, or a long run: read everything
  missed = !since->complete;
  std::vector<std::pair<bool, std::string>> changed;  // (is a batch, id)
  changed.reserve(since->rows.size());
  for (auto& [tbl, id] : since->rows) changed.emplace_back(tbl == "batches", std::move(id));
  if (!changed.empty()) ++c.version;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (const auto& [is_batch, id] : changed) {
    if (is_batch) {
      reread_batch(db, c, id);
    } else {
      reread_product(db, c, id);
    }
  }
  c.seq = seq;
  return true;
}

StockFigures figures_of(const Copy& c, const std::string& today, const std::string& d30);

// Keeps the figures last worked out for the copy's rows as they stand.
void keep_figures(Copy& c, StockFigures f, const std::string& today, const std::string& d30) {
  c.last = std::move(f);
  c.last_version = c.version;
  c.last_today = today;
  c.last_d30 = d30;
}

// The copy read in full on a connection of its own, with the figures of
// today's dates worked out, so the first dashboard after it finds them made.
std::optional<Copy> read_copy(db::Db& db, const std::atomic<bool>* stop) {
  Copy fresh;
  rebuild(db, fresh, stop);
  try {
    StockWindow w = stock_window(now());
    keep_figures(fresh, figures_of(fresh, w.today, w.d30), w.today, w.d30);
  } catch (const AppError&) {
    // Rows the figures can't be summed over: the dashboard is told when it asks.
  }
  return fresh;
}

using BackgroundRead = db::BackgroundRead<Copy>;


// A finished background read handed to the connection's copy: the commits
// after its snapshot are caught up at this call, as another connection's.
void hand_over(BackgroundRead& bg, Copy& c) {
  std::optional<Copy> made = bg.take();
  if (!made) return;
  uint64_t version = c.version + 1;
  c = std::move(*made);
  c.version = version;
  if (c.last) c.last_version = version;  // the figures the read made are of its rows
  c.data_version = -1;  // the read's connection counted its own
}

// The connection's copy brought up to date, or none inside a transaction.
// The copy of a file is read in full in the background: until it is handed
// over, none (the caller reads the tables); when it is due again, the old
// copy serves, caught up, until the new one is handed over. A copy in memory
// is read on the spot.
Copy* current_copy(db::Db& db) {
  if (db.in_transaction()) return nullptr;
  // The connection keeps its copy and drops it as it closes.
  Copy* c = &db.caches().get<Copy>();
  std::string path = db.main_file();
  BackgroundRead* bg = path.empty() ? nullptr : &db.caches().get<BackgroundRead>();
  if (bg) hand_over(*bg, *c);
  try {
    int64_t version = db.cached_i64("PRAGMA data_version");
    bool valid = c->built && c->schema_version == db.cached_i64("PRAGMA main.schema_version");
    if (valid && version != c->data_version) {
      // Other computers' rows are caught up from their movements and the
      // products the pull named, and read in full now and then in case a
      // batch changed without either. While a page is still in flight the
      // next read looks again.
      PulledSince since = pulled_products_since(c->pulled);
      if (since.settled) {
        if (std::chrono::steady_clock::now() - c->read_at >= kFullReadEvery) {
          if (bg) {
            bg->start(path, read_copy);
          } else {
            valid = false;
          }
        }
        valid = valid && catch_up_others(db, *c, since);
        c->data_version = version;
        c->pulled = since.serial;
      }
    }
    bool missed = false;
    if (!valid || !catch_up(db, *c, missed)) {
      if (bg) {
        c->built = false;
        bg->start(path, read_copy);
        return nullptr;
      }
      rebuild(db, *c);
    } else if (missed) {
      // The copy serves, caught up with what the queue still holds, until
      // the new one is handed over.
      if (bg) {
        bg->start(path, read_copy);
      } else {
        rebuild(db, *c);
      }
    }
  } catch (...) {
    c->built = false;  // read everything at the next call
    throw;
  }
  return c;
}

bool add_usable(int64_t& sum, int64_t qty) { return !__builtin_add_overflow(sum, qty, &sum); }

// An expired batch for the dashboard's list; `product` names its product
// to the caller that fills in the names.
template <class P>
struct Expired {
  std::string_view exp, batch_no;
  double value;
  P product;
};

// The expired batches (in table order) sorted by expiry and their head sent:
// the rows up to the one that brings in the kExpiredNames-th product name,
// at most kExpiredRows.
template <class P, class NameOf>
void send_expired(StockFigures& f, std::vector<Expired<P>>& expired, NameOf name_of) {
  std::stable_sort(expired.begin(), expired.end(), [](const auto& a, const auto& b) { return a.exp < b.exp; });
  f.expired_count = static_cast<int64_t>(expired.size());
  std::vector<std::string> names;
  for (const auto& e : expired) {
    if (f.expired.size() == kExpiredRows) break;
    std::string name = name_of(e.product);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      if (names.size() == kExpiredNames) break;
      names.push_back(name);
    }
    f.expired.push_back({{"name", name}, {"batchNo", e.batch_no}, {"value", e.value}});
  }
}

// Both ways of working out the figures visit the batches in table order and
// sum alike, so that their reals come out to the last bit.
StockFigures figures_of(const Copy& c, const std::string& today, const std::string& d30) {
  StockFigures f;
  std::vector<int64_t> usable(c.products.size(), 0);
  std::vector<Expired<uint32_t>> expired;
  std::vector<uint32_t> order;
  order.reserve(c.batches.size());
  bool sorted = true;
  for (uint32_t i = 0; i < c.batches.size(); ++i) {
    if (!c.batches[i].live) continue;
    if (!order.empty() && c.batches[order.back()].rowid > c.batches[i].rowid) sorted = false;
    order.push_back(i);
  }
  if (!sorted)
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return c.batches[a].rowid < c.batches[b].rowid; });
  for (uint32_t i : order) {
    const BatchRow& b = c.batches[i];
    if (b.qty <= 0) continue;
    const ProductRow& p = c.products[b.product];
    bool gone = b.exp && *b.exp < today;
    double value = static_cast<double>(b.qty) * b.cost;
    if (!gone) {
      f.stock_value += value;
      if (!add_usable(usable[b.product], b.qty)) throw AppError::db("integer overflow");
    }
    if (!p.live || !p.active || !b.exp) continue;
    if (gone) {
      expired.push_back({*b.exp, b.batch_no, value, b.product});
    } else if (*b.exp <= d30) {
      ++f.d30_count;
      f.d30_value += value;
    }
  }
  for (size_t i = 0; i < c.products.size(); ++i) {
    const ProductRow& p = c.products[i];
    if (!p.live || !p.active) continue;
    ++f.products;
    if (p.min_stock <= 0) continue;
    if (usable[i] < p.min_stock) ++f.low_count;
    if (usable[i] == 0) ++f.out_count;
  }
  send_expired(f, expired, [&](uint32_t p) { return c.products[p].name; });
  return f;
}

// The same figures read from the tables, for a connection whose copy is not
// read yet or inside a transaction: one pass over the products' flags and
// one over the batches, without keeping their texts.
StockFigures figures_from_tables(db::Db& db, const std::string& today, const std::string& d30) {
  struct Product {
    bool active = false;
    int64_t min_stock = 0;
    int64_t usable = 0;
  };
  IdMap<Product> products;
  {
    auto& st = db.cached("SELECT id, active, min_stock FROM products WHERE id IS NOT NULL");
    while (st.step()) products.emplace(st.text(0), Product{st.i64(1) == 1, st.opt_i64(2).value_or(0), 0});
  }
  StockFigures f;
  // Rows with stock whose product is not listed still count in the value.
  IdMap<int64_t> unlisted;
  // Table order: no index.
  auto& st = db.cached(
      "SELECT product_id, exp_date, qty_on_hand, cost_per_base, batch_no FROM batches NOT INDEXED "
      "WHERE id IS NOT NULL AND product_id IS NOT NULL");
  struct Row {
    std::string exp, batch_no, product;
    double value;
  };
  std::vector<Row> rows;
  while (st.step()) {
    int64_t qty = st.opt_i64(2).value_or(0);
    if (qty <= 0) continue;
    double cost = st.opt_real(3).value_or(0.0);
    std::string_view product = column_view(st, 0);
    bool has_exp = !st.is_null(1);
    std::string_view exp = has_exp ? column_view(st, 1) : std::string_view();
    bool gone = has_exp && exp < today;
    double value = static_cast<double>(qty) * cost;
    auto it = products.find(product);
    if (!gone) {
      f.stock_value += value;
      int64_t& sum = it != products.end() ? it->second.usable : entry(unlisted, product);
      if (!add_usable(sum, qty)) throw AppError::db("integer overflow");
    }
    if (it == products.end() || !it->second.active || !has_exp) continue;
    if (gone) {
      rows.push_back({std::string(exp), std::string(column_view(st, 4)), std::string(product), value});
    } else if (exp <= d30) {
      ++f.d30_count;
      f.d30_value += value;
    }
  }
  for (const auto& [id, p] : products) {
    if (!p.active) continue;
    ++f.products;
    if (p.min_stock <= 0) continue;
    if (p.usable < p.min_stock) ++f.low_count;
    if (p.usable == 0) ++f.out_count;
  }
  std::vector<Expired<std::string>> expired;
  expired.reserve(rows.size());
  for (const Row& r : rows) expired.push_back({r.exp, r.batch_no, r.value, r.product});
  send_expired(f, expired, [&](const std::string& id) {
    auto& name = db.cached("SELECT name FROM products WHERE id = ?1");
    name.bind(1, id);
    if (!name.step()) throw AppError::db("a product went away while its batches were read");
    std::string out = name.text(0);
    name.reset();
    return out;
  });
  return f;
}

}  // namespace

StockFigures stock_figures(db::Db& db, const std::string& today, const std::string& d30) {
  if (Copy* c = current_copy(db)) {
    // Unchanged rows and dates give the same figures.
    if (!c->last || c->last_version != c->version || c->last_today != today || c->last_d30 != d30)
      keep_figures(*c, figures_of(*c, today, d30), today, d30);
    return *c->last;
  }
  return figures_from_tables(db, today, d30);
}

std::optional<std::vector<ActiveProductStock>> active_product_stock(db::Db& db, const std::string& today) {
  Copy* c = current_copy(db);
  if (!c) return std::nullopt;
  std::vector<uint32_t> order;
  std::vector<int32_t> slot_of(c->products.size(), -1);
  for (uint32_t i = 0; i < c->products.size(); ++i)
    if (c->products[i].live && c->products[i].active) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return c->products[a].rowid < c->products[b].rowid; });
  std::vector<ActiveProductStock> out(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const ProductRow& p = c->products[order[k]];
    slot_of[order[k]] = static_cast<int32_t>(k);
    out[k].rowid = p.rowid;
    out[k].id = &p.id;
    out[k].name = &p.name;
    out[k].base_unit = &p.base_unit;
    out[k].category = &p.category;
  }
  // Batches in table order, as a scan of the table sums them.
  std::vector<uint32_t> batches;
  batches.reserve(c->batches.size());
  bool sorted = true;
  for (uint32_t i = 0; i < c->batches.size(); ++i) {
    const BatchRow& b = c->batches[i];
    if (!b.live || slot_of[b.product] < 0) continue;
    if (!batches.empty() && c->batches[batches.back()].rowid > b.rowid) sorted = false;
    batches.push_back(i);
  }
  if (!sorted)
    std::sort(batches.begin(), batches.end(),
              [&](uint32_t a, uint32_t b) { return c->batches[a].rowid < c->batches[b].rowid; });
  for (uint32_t i : batches) {
    const BatchRow& b = c->batches[i];
    ActiveProductStock& p = out[static_cast<size_t>(slot_of[b.product])];
    double value = static_cast<double>(b.qty) * b.cost;
    if (__builtin_add_overflow(p.stock, b.qty, &p.stock)) p.stock_overflow = true;
    p.value += value;
    if (b.qty <= 0) continue;
    p.has_held = true;
    if (__builtin_add_overflow(p.held, b.qty, &p.held)) p.held_overflow = true;
    p.held_value += value;
    if (b.exp && *b.exp < today) p.held_expired += value;
  }
  return out;
}

StockWindow stock_window(std::chrono::system_clock::time_point t) {
  std::string today = local_date(t);
  return {today, format_date(date_or_today(today, t) + std::chrono::days(30))};
}

int64_t stock_summary_rebuilds() { return g_rebuilds.load(); }

void start_stock_copy(db::Db& db) {
  std::string path = db.main_file();
  if (path.empty() || db.in_transaction()) return;
  if (!db.caches().get<Copy>().built) db.caches().get<BackgroundRead>().start(path, read_copy);
}

void hold_stock_copy_reads(bool hold) { g_hold.set(hold); }

int stock_copy_reads_held() { return g_hold.held(); }

bool stock_copy_reading(db::Db& db) {
  return !db.main_file().empty() && db.caches().get<BackgroundRead>().running();
}

void wait_for_stock_copy(db::Db& db) {
  if (db.main_file().empty()) return;
  db.caches().get<BackgroundRead>().wait();
}

}  // namespace tillane

#include "svc/purchases/reorder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "db/change_queue.h"
#include "db/clock.h"
#include "db/connection.h"
#include "svc/products/pulled.h"
#include "svc/products/read_model.h"
#include "svc/purchases/purchase_orders.h"
#include "base/money.h"

namespace tillane {

namespace {

constexpr size_t kMaxRows = 1000;
// Past this many changed rows (or products a pull named) the copy reads everything again.
constexpr size_t kMaxChanges = 5000;

// Looks up text keys without copying the column's text.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string_view column_view(const db::Stmt& st, int col) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st.raw(), col))) : std::string_view();
}

bool low(int64_t sellable, int64_t min_stock, int64_t reorder_level) {
  return sellable < min_stock || sellable <= reorder_level;
}

bool has_levels(int64_t min_stock, int64_t reorder_level) { return min_stock > 0 || reorder_level > 0; }

void add_stock(int64_t& sum, int64_t qty) {
  if (__builtin_add_overflow(sum, qty, &sum)) throw AppError::db("integer overflow");
}

// No usual supplier first, then supplier name, name and id in byte order.
template <class C>
bool listed_before(const C& a, const C& b) {
  if (a.supplier_name != b.supplier_name) return a.supplier_name < b.supplier_name;  // none first
  if (a.name != b.name) return a.name < b.name;
  return a.id < b.id;
}

template <class C>
std::vector<std::string> first_ids(std::vector<C>& found) {
  size_t n = std::min(found.size(), kMaxRows);
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), found.end(),
                    listed_before<C>);
  std::vector<std::string> ids;
  ids.reserve(n);
  for (size_t i = 0; i < n; ++i) ids.emplace_back(found[i].id);
  return ids;
}

// The ids of the products the list holds, in its order, read from the
// tables: one pass over the batches with stock and one over the products.
std::vector<std::string> low_stock_ids_from_tables(db::Db& db) {
  std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> sellable;
  {
    auto& st = db.cached(
        "SELECT product_id, qty_on_hand FROM batches WHERE qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?1)");
    st.bind_all(today_local());
    while (st.step()) {
      std::string_view id = column_view(st, 0);
      auto it = sellable.find(id);
      if (it == sellable.end()) it = sellable.emplace(std::string(id), 0).first;
      add_stock(it->second, st.i64(1));
    }
    st.reset();
  }
  struct Candidate {
    std::string id, name;
    std::optional<std::string> supplier_name;
  };
  std::vector<Candidate> found;
  {
    auto& st = db.cached(
        "SELECT p.id, p.name, s.name, p.min_stock, p.reorder_level FROM products p "
        "LEFT JOIN suppliers s ON s.id = p.supplier_id "
        "WHERE p.id IS NOT NULL AND p.active = 1 AND (p.min_stock > 0 OR p.reorder_level > 0)");
    while (st.step()) {
      auto it = sellable.find(column_view(st, 0));
      if (low(it == sellable.end() ? 0 : it->second, st.i64(3), st.i64(4)))
        found.push_back({st.text(0), st.text(1), st.opt_text(2)});
    }
    st.reset();
  }
  return first_ids(found);
}

// The connection's copy of what decides whether a product is listed: each
// product's flag, levels, name and usual supplier, and each batch's stock
// and expiry. It follows every write through the change queue (the rows of
// products and batches past the number it last read, which each write
// through the triggers adds in its transaction) and, after another
// connection's commit (PRAGMA data_version), the products the sync worker's
// pull names for its muted rows; change rows the upload deleted before the
// copy read them are named by the log of deleted rows (db/change_queue.h).
// A restored file (the schema cookie), a deleted batch, a pull that could
// not name its products, change rows deleted by another program, or a long
// run of changes make it read everything again. Only a muted write of
// another program would go unseen. Batches are keyed by rowid, which holds
// while nobody runs VACUUM on this connection.
struct CopiedProduct {
  std::string id, name;
  std::optional<std::string> supplier_id;
  int64_t min_stock = 0, reorder_level = 0;
  bool live = false;  // a products row exists
  bool active = false;
};

struct CopiedBatch {
  uint32_t product = 0;
  bool live = false;
  int64_t qty = 0;
  std::optional<std::string> exp;
};

// Product ids to their rows in the copy: open addressing over the ids'
// hashes, so a look-up touches one small slot and the id itself.
class IdIndex {
 public:
  template <class Rows>
  std::optional<uint32_t> find(std::string_view id, size_t hash, const Rows& rows) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.row == kEmpty) return std::nullopt;
      if (s.hash == hash && rows[s.row].id == id) return s.row;
    }
  }
  // `row` holds an id not yet in the index.
  void insert(size_t hash, uint32_t row) {
    if (2 * (count_ + 1) > slots_.size()) grow(slots_.empty() ? 16 : 2 * slots_.size());
    place(hash, row);
    ++count_;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    size_t hash = 0;
    uint32_t row = kEmpty;
  };
  void place(size_t hash, uint32_t row) {
    size_t i = hash & (slots_.size() - 1);
    while (slots_[i].row != kEmpty) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {hash, row};
  }
  void grow(size_t cap) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(cap));
    for (const Slot& s : old)
      if (s.row != kEmpty) place(s.hash, s.row);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct StockCopy {
  bool built = false;
  int64_t data_version = -1, schema_version = -1, seq = 0;
  uint64_t pulled = 0;  // the last pulled products taken in
  std::vector<CopiedProduct> products;
  IdIndex product_at;
  std::vector<CopiedBatch> batches;
  std::vector<int64_t> batch_rowids;  // ascending, beside `batches`
};

std::atomic<int64_t> g_reads{0};

size_t id_hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

std::optional<uint32_t> find_product(const StockCopy& c, std::string_view id) {
  return c.product_at.find(id, id_hash(id), c.products);
}

uint32_t product_slot(StockCopy& c, std::string_view id) {
  size_t h = id_hash(id);
  if (auto at = c.product_at.find(id, h, c.products)) return *at;
  auto at = static_cast<uint32_t>(c.products.size());
  c.products.emplace_back().id = std::string(id);
  c.product_at.insert(h, at);
  return at;
}

// name, supplier_id, min_stock, reorder_level, active from column `first` on.
void read_product(CopiedProduct& p, const db::Stmt& st, int first) {
  p.live = true;
  p.name = st.text(first);
  p.supplier_id = st.opt_text(first + 1);
  p.min_stock = st.i64(first + 2);
  p.reorder_level = st.i64(first + 3);
  p.active = st.i64(first + 4) == 1;
}

// A row of rowid, product_id, exp_date, qty_on_hand into the copy; false
// for a row the copy can't place: not held yet, and not after every row it
// holds (new rows get a rowid past the others unless rows were deleted).
bool read_batch(StockCopy& c, const db::Stmt& st) {
  int64_t rowid = st.i64(0);
  auto it = std::lower_bound(c.batch_rowids.begin(), c.batch_rowids.end(), rowid);
  CopiedBatch* b = nullptr;
  if (it != c.batch_rowids.end() && *it == rowid) {
    b = &c.batches[static_cast<size_t>(it - c.batch_rowids.begin())];
  } else if (it == c.batch_rowids.end()) {
    c.batch_rowids.push_back(rowid);
    b = &c.batches.emplace_back();
  } else {
    return false;
  }
  b->product = product_slot(c, column_view(st, 1));
  b->live = true;
  b->exp = st.opt_text(2);
  b->qty = st.i64(3);
  return true;
}

void read_everything(db::Db& db, StockCopy& c) {
  ++g_reads;
  StockCopy fresh;
  fresh.data_version = db.cached_i64("PRAGMA data_version");
  fresh.schema_version = db.cached_i64("PRAGMA main.schema_version");
  fresh.seq = db.last_change_seq();
  fresh.pulled = pulled_serial_now();
  {
    auto st = db.prepare(
        "SELECT id, name, supplier_id, min_stock, reorder_level, active FROM products WHERE id IS NOT NULL");
    while (st.step()) read_product(fresh.products[product_slot(fresh, column_view(st, 0))], st, 1);
  }
  {
    // In rowid order, so the rowids come ascending.
    auto st = db.prepare(
        "SELECT rowid, product_id, exp_date, qty_on_hand FROM batches WHERE product_id IS NOT NULL ORDER BY rowid");
    while (st.step()) read_batch(fresh, st);
  }
  fresh.built = true;
  c = std::move(fresh);
}

// False when the batch is gone (the copy can't tell which of its rows it
// was) or can't be placed.
bool reread_batch(db::Db& db, StockCopy& c, const std::string& id) {
  auto& st = db.cached(
      "SELECT rowid, product_id, exp_date, qty_on_hand FROM batches WHERE id = ?1 AND product_id IS NOT NULL");
  st.bind(1, id);
  if (!st.step()) return false;
  bool placed = read_batch(c, st);
  st.reset();
  return placed;
}

void reread_product(db::Db& db, StockCopy& c, const std::string& id) {
  auto& st = db.cached("SELECT name, supplier_id, min_stock, reorder_level, active FROM products WHERE id = ?1");
  st.bind(1, id);
  if (st.step()) {
    read_product(c.products[product_slot(c, id)], st, 0);
    st.reset();
  } else if (auto at = find_product(c, id)) {
    c.products[*at].live = false;
  }
}

// Reads again the products and batches changed since the last look, as the
// change queue and the log of its deleted rows name them; false when only
// reading everything will do: a long run of changes, or numbers neither
// accounts for (rows deleted by another program).
bool catch_up(db::Db& db, StockCopy& c) {
  int64_t seq = db.last_change_seq();
  if (seq == c.seq) return true;
  auto since = db::changes_since(db, c.seq, seq, {"products", "batches"}, kMaxChanges);
  if (!since || !since->complete) return false;
  std::vector<std::pair<bool, std::string>> changed;  // (is a batch, id)
  changed.reserve(since->rows.size());
  for (auto& [tbl, id] : since->rows) changed.emplace_back(tbl == "batches", std::move(id));
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (const auto& [is_batch, id] : changed) {
    if (!is_batch) {
      reread_product(db, c, id);
    } else if (!reread_batch(db, c, id)) {
      return false;
    }
  }
  c.seq = seq;
  return true;
}

// These products' rows again, with their batches: those in the table, and
// those the copy holds for them (one may have gone or moved).
bool reread_products(db::Db& db, StockCopy& c, const std::vector<std::string>& ids) {
  std::vector<bool> named;
  for (const auto& id : ids) {
    reread_product(db, c, id);
    if (auto at = find_product(c, id)) {
      if (*at >= named.size()) named.resize(*at + 1, false);
      named[*at] = true;
    }
  }
  for (CopiedBatch& b : c.batches)
    if (b.product < named.size() && named[b.product]) b.live = false;
  auto& st = db.cached("SELECT rowid, product_id, exp_date, qty_on_hand FROM batches WHERE product_id = ?1");
  for (const auto& id : ids) {
    st.bind(1, id);
    while (st.step()) {
      if (!read_batch(c, st)) {
        st.reset();
        return false;
      }
    }
    st.reset();
  }
  return true;
}

// After another connection's commit. The sync worker's rows are muted and
// leave no change rows; its pull names the products they touched. Every
// other write leaves change rows, which catch_up reads. False when the pull
// could not name them all, or a page is still being applied.
bool catch_up_others(db::Db& db, StockCopy& c) {
  PulledSince since = pulled_products_since(c.pulled);
  if (!since.settled || !since.complete || since.ids.size() > kMaxChanges) return false;
  if (!reread_products(db, c, since.ids)) return false;
  c.pulled = since.serial;
  return true;
}

// The connection's copy brought up to date; none inside a transaction,
// where the caller reads the tables.
StockCopy* current_copy(db::Db& db) {
  if (db.in_transaction()) return nullptr;
  StockCopy* c = &db.caches().get<StockCopy>();
  try {
    bool valid = c->built && c->schema_version == db.cached_i64("PRAGMA main.schema_version");
    if (valid) {
      // Read before the rows, so a commit landing meanwhile is looked at next time.
      int64_t version = db.cached_i64("PRAGMA data_version");
      if (version != c->data_version) {
        valid = catch_up_others(db, *c);
        c->data_version = version;
      }
    }
    if (!valid || !catch_up(db, *c)) read_everything(db, *c);
  } catch (...) {
    c->built = false;  // read everything at the next call
    throw;
  }
  return c;
}

// The same ids as low_stock_ids_from_tables, from the copy.
std::vector<std::string> low_stock_ids_from_copy(db::Db& db, const StockCopy& c) {
  const std::string today = today_local();
  std::vector<int64_t> sellable(c.products.size(), 0);
  for (const CopiedBatch& b : c.batches)
    if (b.live && b.qty > 0 && (!b.exp || *b.exp >= today)) add_stock(sellable[b.product], b.qty);
  struct Candidate {
    std::string_view id, name;
    std::optional<std::string_view> supplier_name;
  };
  std::vector<Candidate> found;
  std::vector<const CopiedProduct*> listed;
  for (size_t i = 0; i < c.products.size(); ++i) {
    const CopiedProduct& p = c.products[i];
    if (p.live && p.active && has_levels(p.min_stock, p.reorder_level) && low(sellable[i], p.min_stock, p.reorder_level))
      listed.push_back(&p);
  }
  if (listed.empty()) return {};
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> supplier_names;
  {
    auto& st = db.cached("SELECT id, name FROM suppliers");
    while (st.step()) supplier_names.emplace(st.text(0), st.text(1));
  }
  found.reserve(listed.size());
  for (const CopiedProduct* p : listed) {
    std::optional<std::string_view> supplier;
    if (p->supplier_id)
      if (auto it = supplier_names.find(*p->supplier_id); it != supplier_names.end()) supplier = it->second;
    found.push_back({p->id, p->name, supplier});
  }
  return first_ids(found);
}

// The ids of the products the list holds, in its order: active, with a
// minimum or a reorder level, sellable stock below the one or at or below the
// other.
std::vector<std::string> low_stock_ids(db::Db& db) {
  if (StockCopy* c = current_copy(db)) return low_stock_ids_from_copy(db, *c);
  return low_stock_ids_from_tables(db);
}

// What a row of the list needs of its product.
struct Listed {
  std::string id, name, base_unit;
  std::optional<std::string> strength, supplier_id, supplier_name;
  int64_t min_stock = 0, reorder_level = 0, sellable = 0, sold30 = 0;
  double avg_cost = 0;
  struct Unit {
    std::string name;
    int64_t factor = 1;
  };
  std::vector<Unit> units;  // by factor, then sort
};

int checked_type(const db::Stmt& st, int col, const char* name, std::initializer_list<int> allowed) {
  int t = sqlite3_column_type(st.raw(), col);
  if (std::find(allowed.begin(), allowed.end(), t) == allowed.end())
    throw AppError::db(std::string("Invalid column type at column ") + name);
  return t;
}
std::string req_text(const db::Stmt& st, int col, const char* name) {
  checked_type(st, col, name, {SQLITE_TEXT});
  return st.text(col);
}
std::optional<std::string> opt_text(const db::Stmt& st, int col, const char* name) {
  if (checked_type(st, col, name, {SQLITE_NULL, SQLITE_TEXT}) == SQLITE_NULL) return std::nullopt;
  return st.text(col);
}
int64_t req_int(const db::Stmt& st, int col, const char* name) {
  checked_type(st, col, name, {SQLITE_INTEGER});
  return st.i64(col);
}

// The products' figures through the product read model's base query, of
// which only the columns named here are worked out; their units in one
// statement, in the order the read model lists them.
std::unordered_map<std::string, Listed> load_listed(db::Db& db, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, Listed> out;
  if (ids.empty()) return out;
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  const std::string ids_json = list.dump();
  static const std::string text =
      std::string("SELECT id, name, base_unit, strength, supplier_id, supplier_name, min_stock, reorder_level, "
                  "sellable, sold30, avg_cost FROM (") +
      kBaseProductQuery + ") x WHERE id IN (SELECT value FROM json_each(?3))";
  {
    auto& st = db.cached(text);
    st.bind_all(today_local(), date_days_ago(30), ids_json);
    while (st.step()) {
      Listed p;
      p.id = req_text(st, 0, "id");
      p.name = req_text(st, 1, "name");
      p.base_unit = req_text(st, 2, "base_unit");
      p.strength = opt_text(st, 3, "strength");
      p.supplier_id = opt_text(st, 4, "supplier_id");
      p.supplier_name = opt_text(st, 5, "supplier_name");
      p.min_stock = req_int(st, 6, "min_stock");
      p.reorder_level = req_int(st, 7, "reorder_level");
      p.sellable = req_int(st, 8, "sellable");
      p.sold30 = req_int(st, 9, "sold30");
      if (checked_type(st, 10, "avg_cost", {SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT}) != SQLITE_NULL)
        p.avg_cost = st.real(10);
      std::string key = p.id;
      out.insert_or_assign(std::move(key), std::move(p));
    }
    st.reset();
  }
  {
    // Unit names are unique within a product, so the name settles ties.
    auto& st = db.cached(
        "SELECT product_id, name, factor FROM product_units WHERE product_id IN (SELECT value FROM json_each(?1)) "
        "ORDER BY product_id, factor, sort, name");
    st.bind_all(ids_json);
    while (st.step()) {
      auto it = out.find(st.text(0));
      if (it == out.end()) continue;
      it->second.units.push_back({req_text(st, 1, "name"), req_int(st, 2, "factor")});
    }
    st.reset();
  }
  return out;
}

// The row of a product (Listed, or Product of the read model), or none when
// it has no selling unit or is no longer low.
template <class P>
std::optional<ReorderSuggestion> suggestion_of(const P& p) {
  if (p.units.empty() || !low(p.sellable, p.min_stock, p.reorder_level)) return std::nullopt;
  const auto* order = &p.units.front();
  for (const auto& u : p.units)
    if (u.factor >= order->factor) order = &u;
  int64_t shortfall = std::max<int64_t>(p.reorder_level - p.sellable, 0);
  int64_t weekly = round_half_away(static_cast<double>(p.sold30) * 0.25);
  double packs = (static_cast<double>(shortfall) + static_cast<double>(weekly)) / static_cast<double>(order->factor);
  ReorderSuggestion r;
  r.product_id = p.id;
  r.name = p.strength && !p.strength->empty() ? p.name + " " + *p.strength : p.name;
  r.supplier_id = p.supplier_id;
  r.supplier_name = p.supplier_name;
  r.sellable = p.sellable;
  r.min_stock = p.min_stock;
  r.reorder_level = p.reorder_level;
  r.sold30 = p.sold30;
  r.base_unit = p.base_unit;
  r.order_unit = order->name;
  r.order_factor = order->factor;
  r.suggested = std::max<int64_t>(round_half_away(std::ceil(packs)), 1);
  r.last_cost = round_half_away(static_cast<double>(order->factor) * p.avg_cost);
  return r;
}

// The rows of these products in the order of `ids`.
template <class P>
std::vector<ReorderSuggestion> suggestion_rows(const std::vector<std::string>& ids,
                                               const std::unordered_map<std::string, P>& loaded) {
  std::vector<ReorderSuggestion> out;
  out.reserve(ids.size());
  for (const std::string& id : ids)
    if (auto found = loaded.find(id); found != loaded.end())
      if (auto r = suggestion_of(found->second)) out.push_back(std::move(*r));
  return out;
}

ReorderPick decode_pick(const Json& v) {
  RecordReader r(v, "ReorderPick", {"productId", "qty"});
  return ReorderPick{r.text("productId"), r.integer("qty")};
}

}  // namespace

std::vector<ReorderSuggestion> reorder_suggestion_rows(db::Db& db) {
  std::vector<std::string> ids = low_stock_ids(db);
  return suggestion_rows(ids, load_listed(db, ids));
}

std::vector<ReorderSuggestion> reorder_suggestion_rows_from_tables(db::Db& db) {
  std::vector<std::string> ids = low_stock_ids_from_tables(db);
  std::unordered_map<std::string, Product> loaded;
  for (auto& p : load_products_by_ids(db, ids, false)) {
    std::string key = p.id;
    loaded.insert_or_assign(std::move(key), std::move(p));
  }
  return suggestion_rows(ids, loaded);
}

int64_t reorder_copy_reads() { return g_reads.load(); }

Json reorder_suggestion_json(const ReorderSuggestion& r) {
  Json j = Json::object();
  j["productId"] = r.product_id;
  j["name"] = r.name;
  j["supplierId"] = json_or_null(r.supplier_id);
  j["supplierName"] = json_or_null(r.supplier_name);
  j["sellable"] = r.sellable;
  j["minStock"] = r.min_stock;
  j["reorderLevel"] = r.reorder_level;
  j["sold30"] = r.sold30;
  j["baseUnit"] = r.base_unit;
  j["orderUnit"] = r.order_unit;
  j["orderFactor"] = r.order_factor;
  j["suggested"] = r.suggested;
  j["lastCost"] = r.last_cost;
  return j;
}

Json reorder_suggestions_json(const std::vector<ReorderSuggestion>& rows) {
  Json a = Json::array();
  for (const auto& r : rows) a.push_back(reorder_suggestion_json(r));
  return a;
}

std::vector<ReorderPick> decode_reorder_picks(const Json& v) {
  if (!v.is_array()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<ReorderPick> out;
  for (const auto& e : v) out.push_back(decode_pick(e));
  return out;
}

std::vector<std::string> create_reorder_orders(db::Db& db, const Session& session, const std::string& device_id,
                                               const std::vector<ReorderPick>& picks) {
  auto rows = reorder_suggestion_rows(db);
  std::map<std::string, const ReorderSuggestion*> by_product;
  for (const auto& r : rows) by_product.emplace(r.product_id, &r);

  std::map<std::string, std::vector<OrderLine>> groups;  // ascending supplier id, byte order
  std::string unsupplied;
  for (const auto& pick : picks) {
    if (pick.qty <= 0) continue;
    auto it = by_product.find(pick.product_id);
    if (it == by_product.end()) continue;
    const ReorderSuggestion& r = *it->second;
    if (!r.supplier_id) {
      unsupplied += (unsupplied.empty() ? "" : ", ") + r.name;
      continue;
    }
    groups[*r.supplier_id].push_back(OrderLine{r.product_id, r.order_unit, pick.qty, r.last_cost});
  }
  if (!unsupplied.empty()) fail_invalid("Set a usual supplier for: " + unsupplied + ".");
  if (groups.empty()) return {};

  // One transaction for all of them, so a retry after a failure makes no duplicates.
  db::Tx tx(db);
  std::vector<std::string> ids;
  for (auto& [supplier_id, lines] : groups) {
    OrderInput order;
    order.supplier_id = supplier_id;
    order.notes = "Created from low stock suggestions";
    order.status = "draft";
    order.lines = std::move(lines);
    ids.push_back(save_purchase_order_tx(db, session, device_id, order));
  }
  tx.commit();
  return ids;
}

}  // namespace tillane

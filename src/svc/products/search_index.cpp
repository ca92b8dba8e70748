#include "svc/products/search_index.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "app/log.h"
#include "db/clock.h"
#include "db/own_changes.h"
#include "base/text.h"
#include "svc/products/inventory.h"
#include "svc/products/pulled.h"
#include "svc/products/search.h"

namespace tillane {

namespace {

std::atomic<int64_t> g_rebuilds{0};

int mask_bit(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  return 36 + c % 28;
}

uint64_t text_mask(std::string_view s) {
  uint64_t m = 0;
  for (unsigned char c : s) m |= uint64_t{1} << mask_bit(c);
  return m;
}

uint64_t token_bit(std::string_view t) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : t) h = (h ^ c) * 1099511628211ull;
  return uint64_t{1} << (h & 63);
}

// One bit per text found between two consecutive double quotes.
uint64_t quoted_mask(std::string_view s) {
  uint64_t m = 0;
  size_t open = s.find('"');
  while (open != std::string_view::npos) {
    size_t close = s.find('"', open + 1);
    if (close == std::string_view::npos) break;
    m |= token_bit(s.substr(open + 1, close - open - 1));
    open = close;
  }
  return m;
}

// 128 bits, one per hashed pair of adjacent bytes.
struct PairMask {
  uint64_t lo = 0, hi = 0;
  void add(unsigned char a, unsigned char b) {
    unsigned h = (a * 31u + b * 131u) & 127u;
    (h < 64 ? lo : hi) |= uint64_t{1} << (h & 63);
  }
  void add_text(std::string_view s) {
    for (size_t i = 1; i < s.size(); ++i) add(s[i - 1], s[i]);
  }
  bool covers(const PairMask& q) const { return (lo & q.lo) == q.lo && (hi & q.hi) == q.hi; }
};

// The hash bucket of three adjacent bytes.
constexpr unsigned kTrigramBits = 16;
uint32_t trigram_bucket(unsigned char a, unsigned char b, unsigned char c) {
  uint32_t x = uint32_t{a} << 16 | uint32_t{b} << 8 | c;
  return (x * 0x9E3779B1u) >> (32 - kTrigramBits);
}

// The bucket of every run of three bytes inside a text.
template <class F>
void each_trigram(std::string_view s, F&& f) {
  for (size_t i = 2; i < s.size(); ++i)
    f(trigram_bucket(static_cast<unsigned char>(s[i - 2]), static_cast<unsigned char>(s[i - 1]),
                     static_cast<unsigned char>(s[i])));
}
void add_trigrams(std::vector<uint32_t>& out, std::string_view s) {
  each_trigram(s, [&](uint32_t b) { out.push_back(b); });
}
void sort_unique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Entries by the buckets of the three-byte runs of their texts: a search
// text's runs must all be in an entry's texts for it to match, so the
// entries of its rarest bucket hold every match. A superset: an entry keeps
// the buckets of its old texts until the next rebuild, and a bucket holds
// every run that hashes to it.
struct Trigrams {
  static constexpr size_t kBuckets = size_t{1} << kTrigramBits;
  std::vector<uint32_t> start;  // kBuckets + 1 offsets into `idx`, as rebuilt
  std::vector<uint32_t> idx;
  std::unordered_map<uint32_t, std::vector<uint32_t>> added;  // since the rebuild
  size_t size(uint32_t b) const {
    size_t n = start.empty() ? 0 : start[b + 1] - start[b];
    auto it = added.find(b);
    return n + (it == added.end() ? 0 : it->second.size());
  }
  template <class F>
  void each(uint32_t b, F&& f) const {
    if (!start.empty())
      for (uint32_t k = start[b]; k < start[b + 1]; ++k) f(idx[k]);
    if (auto it = added.find(b); it != added.end())
      for (uint32_t i : it->second) f(i);
  }
};

size_t utf8_len_at(std::string_view s, size_t i) {
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return i + len > s.size() ? 1 : len;
}

// A LIKE piece without "%": "_" stands for one character, other bytes match
// exactly (both sides already ASCII lower case). Returns the end of the match at i.
std::optional<size_t> piece_at(std::string_view piece, std::string_view text, size_t i) {
  for (size_t k = 0; k < piece.size(); ++k) {
    if (i >= text.size()) return std::nullopt;
    if (piece[k] == '_') {
      i += utf8_len_at(text, i);
    } else {
      if (piece[k] != text[i]) return std::nullopt;
      ++i;
    }
  }
  return i;
}

// Leftmost match of a piece at or after `from` on a character boundary.
std::optional<size_t> find_piece(std::string_view piece, std::string_view text, size_t from) {
  if (piece.find('_') == std::string_view::npos) {
    size_t at = text.find(piece, from);
    if (at == std::string_view::npos) return std::nullopt;
    return at + piece.size();
  }
  for (size_t i = from; i <= text.size(); i += (i < text.size() ? utf8_len_at(text, i) : 1)) {
    if (auto end = piece_at(piece, text, i)) return end;
    if (i == text.size()) break;
  }
  return std::nullopt;
}

// "%p1%p2%…%": every piece in order.
bool pieces_in_order(const std::vector<std::string>& pieces, std::string_view text) {
  size_t at = 0;
  for (const auto& p : pieces) {
    auto end = find_piece(p, text, at);
    if (!end) return false;
    at = *end;
  }
  return true;
}

// What an entry takes from its product and pharmacy rows, folded for the
// search; a page folds them once for every connection's index.
struct ProductFields {
  // name ' ' strength ' ' attributes ' ' generic, ASCII lower case (missing parts empty).
  std::string w;
  std::string mfr, sku;
  std::optional<std::string> barcode;
  uint32_t n_name = 0, n_strength = 0, n_attr = 0;
  uint32_t category = 0;  // 0: none; numbered by each index
  bool live = false, active = false, has_strength = false, has_attr = false, has_generic = false;
  bool has_mfr = false, has_sku = false, rx = false, controlled = false, weighed = false;
  std::optional<std::string> raw_sku;
  int64_t min_stock = 0;
  uint64_t mask = 0;
  PairMask pairs;
  uint64_t quoted = 0;  // quoted_mask of the attributes

  std::string_view name() const { return std::string_view(w).substr(0, n_name); }
  std::string_view name_strength() const { return std::string_view(w).substr(0, n_name + 1 + n_strength); }
  std::string_view strength() const { return std::string_view(w).substr(n_name + 1, n_strength); }
  std::string_view attr() const { return std::string_view(w).substr(n_name + 2 + n_strength, n_attr); }
  std::string_view generic() const { return std::string_view(w).substr(n_name + 3 + n_strength + n_attr); }
  // The trigram buckets of the texts a search looks in, with repeats.
  template <class F>
  void each_trigram_of_texts(F&& f) const {
    if (!live) return;
    each_trigram(w, f);
    each_trigram(mfr, f);
    each_trigram(sku, f);
  }
  // The same sorted, without repeats.
  std::vector<uint32_t> trigrams() const {
    std::vector<uint32_t> out;
    each_trigram_of_texts([&](uint32_t b) { out.push_back(b); });
    sort_unique(out);
    return out;
  }
};

struct Entry : ProductFields {
  std::string id;
  std::vector<std::string> unit_barcodes;
  int64_t sellable = 0;
  double value = 0;
  bool expiring = false;
};

}  // namespace

struct FoldedProduct {
  ProductFields fields;
  std::optional<std::string> category;  // its text: each index numbers its own
};

namespace {

// What a scan looks at first, kept densely in name order.
struct Hot {
  uint64_t mask;
  PairMask pairs;
  uint64_t quoted;
  uint32_t idx;
  bool active;
  bool in_stock;
};

// The tables the index copies from, as the update hook names them.
enum Table : uint8_t { kProducts, kUnits, kPharma, kBatches, kTableCount };

int table_of(const char* name) {
  if (std::strcmp(name, "products") == 0) return kProducts;
  if (std::strcmp(name, "product_units") == 0) return kUnits;
  if (std::strcmp(name, "pharma_products") == 0) return kPharma;
  if (std::strcmp(name, "batches") == 0) return kBatches;
  return -1;
}

// The entry each row of one table belonged to when the index last read it.
// Row ids are mostly small and dense, so most live in a vector. An owner may
// be out of date (the row since moved or went); that only makes a refresh
// read one product more than it needed to.
class RowOwners {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t get(int64_t rowid) const {
    if (rowid >= 0 && static_cast<uint64_t>(rowid) < dense_.size()) return dense_[static_cast<size_t>(rowid)];
    auto it = sparse_.find(rowid);
    return it == sparse_.end() ? kNone : it->second;
  }
  void set(int64_t rowid, uint32_t idx) {
    if (rowid >= 0 && static_cast<uint64_t>(rowid) < dense_.size() + dense_.size() / 2 + 4096) {
      auto r = static_cast<size_t>(rowid);
      if (r >= dense_.size()) dense_.resize(std::max(r + 1, dense_.size() + dense_.size() / 2), kNone);
      dense_[r] = idx;
    } else {
      sparse_[rowid] = idx;
    }
  }

 private:
  std::vector<uint32_t> dense_;
  std::unordered_map<int64_t, uint32_t> sparse_;
};

// Looks ids up by view as well as by string.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Changed rows noted by the update hook and not yet read back. Past this
// many the next read builds the index again instead.
constexpr size_t kMaxPending = 20000;

struct Index {
  bool built = false;
  int64_t data_version = -1;
  int64_t schema_version = -1;
  // The change queue's last number and this connection's count of its own
  // change rows when built, and the last pulled products taken in: another
  // connection's commit that moved the queue further than this connection's
  // kept rows was not this process's sync and makes a full rebuild.
  int64_t seq = 0;
  int64_t own_rows = 0;
  uint64_t pulled = 0;
  std::string today, cutoff;
  std::vector<Entry> entries;  // live ones have a product row; others only batches
  std::unordered_map<std::string, uint32_t, IdHash, std::equal_to<>> by_id;
  // Live entries by (name, id), those without attributes and those with them apart.
  std::vector<Hot> plain, attr;
  // Beside plain and attr, each name's first eight bytes as a number, so
  // that a search for a name's place mostly compares numbers.
  std::vector<uint64_t> keys[2];
  // Beside entries: each live entry's place in its order.
  std::vector<uint32_t> slot;
  std::unordered_multimap<std::string, uint32_t> barcodes, unit_barcodes, skus;
  std::unordered_map<std::string, uint32_t> categories;
  TabCounts counts;           // of the live entries, stock value aside
  std::vector<double> values;  // every entry's stock value, densely
  RowOwners owners[kTableCount];
  Trigrams trigrams;
  // (table, rowid) of rows this connection changed since the index was read.
  std::vector<std::pair<uint8_t, int64_t>> pending;
  bool overflowed = false;
};

// Adds (or with -1 takes away) an entry's part of the tab counts.
void count_entry(Index& ix, const Entry& e, int sign) {
  if (!e.live || !e.active) return;
  TabCounts& c = ix.counts;
  c.all += sign;
  if (e.sellable < e.min_stock) c.low += sign;
  if (e.sellable == 0) c.out += sign;
  if (e.expiring) c.expiring += sign;
  if (e.rx) c.rx += sign;
  if (e.controlled) c.controlled += sign;
}

bool name_less(const Entry& a, const Entry& b) {
  int c = a.name().compare(b.name());
  return c != 0 ? c < 0 : a.id < b.id;
}

// Runs inside SQLite for every row this connection writes, rolled back or not;
// it only notes the row, on the thread that holds the connection.
void note_change(void* arg, int op, const char* db_name, const char* table, sqlite3_int64 rowid) {
  auto* ix = static_cast<Index*>(arg);
  if (std::strcmp(db_name, "main") != 0) return;
  if (ix->overflowed) return;
  int t = table_of(table);
  if (t < 0) return;
  if (ix->pending.size() >= kMaxPending) {
    ix->overflowed = true;
    ix->pending.clear();
    return;
  }
  ix->pending.emplace_back(static_cast<uint8_t>(t), rowid);
}

// The product columns the index keeps, then the row ids of the product and pharmacy rows.
const char* const kProductRowSql =
    "SELECT p.id, p.name, p.manufacturer, p.category, p.barcode, p.sku, p.active, p.min_stock, p.attributes, "
    "ph.generic, ph.strength, COALESCE(ph.rx_required, 0), ph.controlled_schedule, p.sold_by_weight, "
    "p.rowid, ph.rowid "
    "FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id";

uint32_t category_id(Index& ix, const std::optional<std::string>& c) {
  if (!c) return 0;
  auto [it, fresh] = ix.categories.try_emplace(*c, static_cast<uint32_t>(ix.categories.size() + 1));
  return it->second;
}

const char* col(const db::Stmt& st, int i) { return reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), i)); }

// A row of kProductRowSql as a statement gives it, or as a page handed it over.
struct StmtRow {
  const db::Stmt& st;
  const char* text(int i) const { return col(st, i); }
  int64_t i64(int i) const { return st.i64(i); }
  bool null(int i) const { return st.is_null(i); }
};
struct SavedRow {
  const std::vector<CatalogueRows::Value>& v;
  const char* text(int i) const { return v[i].null ? nullptr : v[i].s.c_str(); }
  int64_t i64(int i) const { return v[i].i; }
  bool null(int i) const { return v[i].null; }
};
constexpr int kProductColumns = 16;

void append_lower(std::string& out, const char* s) {
  if (!s) return;
  for (; *s; ++s) out.push_back(*s >= 'A' && *s <= 'Z' ? static_cast<char>(*s + 32) : *s);
}

// Folds the columns of a row of kProductRowSql whose id is not null, all but
// the category, which each index numbers.
template <class Row>
void fold_product(ProductFields& e, const Row& st) {
  const char* name = st.text(1);
  const char* mfr = st.text(2);
  const char* barcode = st.text(4);
  e.barcode = barcode ? std::optional<std::string>(barcode) : std::nullopt;
  const char* sku = st.text(5);
  e.active = st.i64(6) == 1;
  e.min_stock = st.i64(7);
  const char* attr = st.text(8);
  const char* generic = st.text(9);
  const char* strength = st.text(10);
  e.rx = st.i64(11) == 1;
  const char* controlled = st.text(12);
  e.controlled = controlled && *controlled;
  e.weighed = st.i64(13) == 1;
  e.raw_sku = sku ? std::optional<std::string>(sku) : std::nullopt;
  e.has_strength = strength;
  e.has_attr = attr;
  e.has_generic = generic;
  e.has_mfr = mfr;
  e.has_sku = sku;
  e.w.clear();
  append_lower(e.w, name);
  e.n_name = static_cast<uint32_t>(e.w.size());
  e.w.push_back(' ');
  append_lower(e.w, strength);
  e.n_strength = static_cast<uint32_t>(e.w.size() - e.n_name - 1);
  e.w.push_back(' ');
  size_t attr_start = e.w.size();
  append_lower(e.w, attr);
  e.n_attr = static_cast<uint32_t>(e.w.size() - attr_start);
  e.w.push_back(' ');
  append_lower(e.w, generic);
  e.mfr.clear();
  append_lower(e.mfr, mfr);
  e.sku.clear();
  append_lower(e.sku, sku);
  e.mask = text_mask(e.w) | text_mask(e.mfr) | text_mask(e.sku);
  e.pairs = PairMask();
  e.pairs.add_text(e.w);
  e.pairs.add_text(e.mfr);
  e.pairs.add_text(e.sku);
  e.quoted = quoted_mask(e.attr());
  e.category = 0;
  e.live = true;
}

template <class Row>
FoldedProduct fold_row(const Row& st) {
  FoldedProduct f;
  fold_product(f.fields, st);
  if (const char* category = st.text(3)) f.category = category;
  return f;
}

// Fills an entry's product fields from a row of kProductRowSql whose id is not null.
template <class Row>
void fill_product(Index& ix, Entry& e, const Row& st) {
  e.id = st.text(0);
  fold_product(e, st);
  const char* category = st.text(3);
  e.category = category ? category_id(ix, std::string(category)) : 0;
}

// Notes the row ids of a kProductRowSql row as belonging to entry idx.
template <class Row>
void own_product_rows(Index& ix, const Row& st, uint32_t idx) {
  ix.owners[kProducts].set(st.i64(14), idx);
  if (!st.null(15)) ix.owners[kPharma].set(st.i64(15), idx);
}

// Adds one batch row to an entry's stock figures, as the plain tab queries
// count them; a sum that leaves 64 bits fails like the SQL SUM would.
void add_batch(Entry& e, int64_t qty, const char* exp, double cost, const std::string& today,
               const std::string& cutoff) {
  if (qty <= 0) return;
  bool sellable = !exp || std::strcmp(exp, today.c_str()) >= 0;
  if (sellable) {
    if (__builtin_add_overflow(e.sellable, qty, &e.sellable)) throw AppError::db("integer overflow");
    e.value += static_cast<double>(qty) * cost;
  }
  if (exp && std::strcmp(exp, cutoff.c_str()) <= 0) e.expiring = true;
}

Hot hot_of(const Index& ix, uint32_t idx) {
  const Entry& e = ix.entries[idx];
  return Hot{e.mask, e.pairs, e.quoted, idx, e.active, e.sellable > 0};
}


// A name's first eight bytes, big-endian and padded with zeros: names in
// byte order have keys in the same order (names hold no zero byte).
uint64_t name_key(std::string_view name) {
  uint64_t k = 0;
  for (size_t i = 0; i < 8; ++i) k = k << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return k;
}

// Where (name, id) goes in one order (0: the plain one, 1: the one with attributes).
size_t place_in(const Index& ix, int o, std::string_view name, const std::string& id) {
  const auto& order = o ? ix.attr : ix.plain;
  const auto& keys = ix.keys[o];
  auto [lo, hi] = std::equal_range(keys.begin(), keys.end(), name_key(name));
  auto at = std::lower_bound(order.begin() + (lo - keys.begin()), order.begin() + (hi - keys.begin()), name,
                             [&](const Hot& h, std::string_view x) {
                               const Entry& e = ix.entries[h.idx];
                               int c = e.name().compare(x);
                               return c != 0 ? c < 0 : e.id < id;
                             });
  return static_cast<size_t>(at - order.begin());
}

// The place of a live entry in its order.
size_t slot_of(const Index& ix, uint32_t idx) {
  const auto& order = ix.entries[idx].has_attr ? ix.attr : ix.plain;
  const uint32_t at = ix.slot[idx];
  if (at >= order.size() || order[at].idx != idx) throw AppError::db("catalogue index out of order");
  return at;
}

int64_t data_version(db::Db& db) { return db.cached_i64("PRAGMA data_version"); }

// A backup copied into the connection leaves data_version alone but bumps the schema cookie.
int64_t schema_version(db::Db& db) { return db.cached_i64("PRAGMA main.schema_version"); }

// The entry of a product id, made (without a product row) when there is none.
uint32_t entry_of(Index& ix, const std::string& id) {
  auto [it, fresh] = ix.by_id.try_emplace(id, static_cast<uint32_t>(ix.entries.size()));
  if (fresh) {
    ix.entries.emplace_back();
    ix.entries.back().id = id;
    ix.values.push_back(0.0);
    ix.slot.push_back(RowOwners::kNone);
  }
  return it->second;
}

void rebuild(db::Db& db, Index& ix, const std::string& today, const std::string& cutoff) {
  ++g_rebuilds;
  int64_t version = data_version(db);
  int64_t schema = schema_version(db);
  Index fresh;
  fresh.seq = db.last_change_seq();
  fresh.own_rows = db::own_change_rows(db);
  fresh.pulled = pulled_serial_now();
  int64_t skipped = 0;
  db.exec("BEGIN");
  try {
    {
      fresh.entries.reserve(static_cast<size_t>(db.one_i64("SELECT COUNT(*) FROM products")) + 64);
      auto st = db.prepare(kProductRowSql);
      while (st.step()) {
        // A row without an id (a muted write from the cloud) can't be shown or sold.
        if (st.is_null(0)) {
          ++skipped;
          continue;
        }
        auto idx = static_cast<uint32_t>(fresh.entries.size());
        fresh.entries.emplace_back();
        fill_product(fresh, fresh.entries.back(), StmtRow{st});
        own_product_rows(fresh, StmtRow{st}, idx);
      }
      fresh.values.assign(fresh.entries.size(), 0.0);
      fresh.by_id.reserve(fresh.entries.size() * 2);
      for (uint32_t i = 0; i < fresh.entries.size(); ++i) fresh.by_id.emplace(fresh.entries[i].id, i);
    }
    {
      // One pass over the table in storage order; grouping through the
      // product index would visit the rows at random.
      auto st = db.prepare("SELECT rowid, product_id, qty_on_hand, exp_date, cost_per_base FROM batches NOT INDEXED");
      std::string last_id;
      uint32_t last = RowOwners::kNone;
      while (st.step()) {
        const char* pid = col(st, 1);
        if (!pid) continue;
        if (last == RowOwners::kNone || last_id != pid) {
          last_id = pid;
          last = entry_of(fresh, last_id);
        }
        fresh.owners[kBatches].set(st.i64(0), last);
        add_batch(fresh.entries[last], st.i64(2), col(st, 3), st.real(4), today, cutoff);
      }
    }
    {
      // A product's units were mostly written together, so they sit side by side.
      auto st = db.prepare("SELECT rowid, product_id, barcode FROM product_units");
      std::string last_id;
      uint32_t last = RowOwners::kNone;
      bool looked_up = false;
      while (st.step()) {
        const char* pid = col(st, 1);
        if (!pid) continue;
        if (!looked_up || last_id != pid) {
          looked_up = true;
          last_id = pid;
          auto it = fresh.by_id.find(last_id);
          last = it == fresh.by_id.end() ? RowOwners::kNone : it->second;
        }
        if (last == RowOwners::kNone) continue;
        fresh.owners[kUnits].set(st.i64(0), last);
        const char* code = col(st, 2);
        if (!code || !*code) continue;
        fresh.entries[last].unit_barcodes.emplace_back(code);
        fresh.unit_barcodes.emplace(code, last);
      }
    }
    db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Said once for each new count, not at every rebuild.
  static std::atomic<int64_t> reported{0};
  if (skipped > 0 && reported.exchange(skipped) != skipped)
    logging::warn("catalogue", std::to_string(skipped) + " product row(s) without an id left out of the catalogue");
  fresh.barcodes.reserve(fresh.entries.size());
  for (uint32_t i = 0; i < fresh.entries.size(); ++i) {
    const auto& e = fresh.entries[i];
    fresh.values[i] = e.value;
    if (!e.live) continue;
    count_entry(fresh, e, 1);
    if (e.barcode) fresh.barcodes.emplace(*e.barcode, i);
    if (e.raw_sku) fresh.skus.emplace(*e.raw_sku, i);
    (e.has_attr ? fresh.attr : fresh.plain).push_back(hot_of(fresh, i));
  }
  fresh.slot.assign(fresh.entries.size(), RowOwners::kNone);
  {
    // Counted, then filled: one array for all the buckets.
    // An entry's repeated bucket is skipped through the last entry each bucket took.
    auto& tri = fresh.trigrams;
    tri.start.assign(Trigrams::kBuckets + 1, 0);
    std::vector<uint32_t> last(Trigrams::kBuckets, UINT32_MAX);
    for (uint32_t i = 0; i < fresh.entries.size(); ++i)
      fresh.entries[i].each_trigram_of_texts([&](uint32_t b) {
        if (last[b] != i) {
          last[b] = i;
          ++tri.start[b + 1];
        }
      });
    for (size_t b = 0; b < Trigrams::kBuckets; ++b) tri.start[b + 1] += tri.start[b];
    tri.idx.resize(tri.start.back());
    std::vector<uint32_t> next(tri.start.begin(), tri.start.end() - 1);
    last.assign(Trigrams::kBuckets, UINT32_MAX);
    for (uint32_t i = 0; i < fresh.entries.size(); ++i)
      fresh.entries[i].each_trigram_of_texts([&](uint32_t b) {
        if (last[b] != i) {
          last[b] = i;
          tri.idx[next[b]++] = i;
        }
      });
  }
  for (auto* order : {&fresh.plain, &fresh.attr}) {
    // Sort on (name, id) views gathered next to each other.
    std::vector<std::pair<std::string_view, uint32_t>> keys;
    keys.reserve(order->size());
    for (const Hot& h : *order) keys.emplace_back(fresh.entries[h.idx].name(), h.idx);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
      int c = a.first.compare(b.first);
      return c != 0 ? c < 0 : fresh.entries[a.second].id < fresh.entries[b.second].id;
    });
    for (size_t k = 0; k < keys.size(); ++k) {
      (*order)[k] = hot_of(fresh, keys[k].second);
      fresh.slot[keys[k].second] = static_cast<uint32_t>(k);
    }
    auto& names = fresh.keys[order == &fresh.attr];
    names.reserve(keys.size());
    for (const auto& [name, idx] : keys) names.push_back(name_key(name));
  }
  fresh.data_version = version;
  fresh.schema_version = schema;
  fresh.today = today;
  fresh.cutoff = cutoff;
  fresh.built = true;
  ix = std::move(fresh);
}

void erase_from(std::unordered_multimap<std::string, uint32_t>& m, const std::string& key, uint32_t idx) {
  auto [a, b] = m.equal_range(key);
  for (auto it = a; it != b; ++it)
    if (it->second == idx) {
      m.erase(it);
      return;
    }
}

// Moves one order (0: plain, 1: with attributes) to its new state: `gone`
// the places of the entries that leave it, `come` (place, entry) of those
// that come in, both sorted, every place as the order stood. Only the
// entries between a place left and a place taken move, each by as many
// places as entries came in before it less those that left.
void reorder(Index& ix, int o, const std::vector<size_t>& gone, const std::vector<std::pair<size_t, uint32_t>>& come) {
  auto& order = o ? ix.attr : ix.plain;
  auto& keys = ix.keys[o];
  const size_t n = order.size();
  const size_t m = n - gone.size() + come.size();
  struct Run {
    size_t from, to;
    std::ptrdiff_t by;
  };
  std::vector<Run> runs;
  std::ptrdiff_t by = 0;
  for (size_t from = 0, g = 0, c = 0; from < n;) {
    size_t stop = std::min(g < gone.size() ? gone[g] : n, c < come.size() ? come[c].first : n);
    if (stop > from && by != 0) runs.push_back({from, stop, by});
    from = stop;
    if (c < come.size() && come[c].first == stop) {
      ++by;  // it goes before the entry at its place
      ++c;
    } else if (g < gone.size() && gone[g] == stop) {
      --by;
      ++g;
      ++from;
    }
  }
  if (m > n) {
    order.resize(m);
    keys.resize(m);
  }
  auto at = [](auto& v, size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
  auto shift = [&](const Run& r) {
    if (r.by < 0) {
      std::copy(at(order, r.from), at(order, r.to), at(order, r.from) + r.by);
      std::copy(at(keys, r.from), at(keys, r.to), at(keys, r.from) + r.by);
    } else {
      std::copy_backward(at(order, r.from), at(order, r.to), at(order, r.to) + r.by);
      std::copy_backward(at(keys, r.from), at(keys, r.to), at(keys, r.to) + r.by);
    }
    for (size_t i = r.from + r.by; i < r.to + r.by; ++i) ix.slot[order[i].idx] = static_cast<uint32_t>(i);
  };
  // The runs moving back from their fronts, then those moving on from their
  // backs: each writes only over places already left.
  for (const Run& r : runs)
    if (r.by < 0) shift(r);
  for (auto r = runs.rbegin(); r != runs.rend(); ++r)
    if (r->by > 0) shift(*r);
  // Each newcomer after the entries before its place that stay and the newcomers before it.
  size_t left = 0;
  for (size_t j = 0; j < come.size(); ++j) {
    const auto [place, idx] = come[j];
    while (left < gone.size() && gone[left] < place) ++left;
    const size_t to = place - left + j;
    order[to] = hot_of(ix, idx);
    keys[to] = name_key(ix.entries[idx].name());
    ix.slot[idx] = static_cast<uint32_t>(to);
  }
  order.resize(m);
  keys.resize(m);
}

// Takes in the rows of products (sorted by id, no repeats), each beside its
// entry where the caller found it (kNone: found or made here). Entries are
// written over in place; one whose place in the name order changes leaves
// its order and comes back in at its new place.
void refresh_products(Index& ix, const std::vector<const CatalogueRows*>& rows, const std::vector<uint32_t>& found) {
  if (rows.empty()) return;
  static const FoldedProduct kNoProduct;
  static const std::vector<std::string> kNoUnits;
  const size_t n = rows.size();
  std::vector<uint32_t> idxs(n);
  // Each product's new product columns, null where its rows keep them as they are.
  std::vector<const FoldedProduct*> folded(n, nullptr);
  std::deque<FoldedProduct> local;  // folded here, where no page folded them
  for (size_t k = 0; k < n; ++k) {
    const CatalogueRows& r = *rows[k];
    idxs[k] = k < found.size() && found[k] != RowOwners::kNone ? found[k] : entry_of(ix, r.id);
    if (!(r.parts & CatalogueRows::kProduct)) continue;
    if (r.product.empty())
      folded[k] = &kNoProduct;
    else if (r.folded)
      folded[k] = r.folded.get();
    else
      folded[k] = &local.emplace_back(fold_row(SavedRow{r.product}));
  }

  // The entries are scattered: ask for what the next loops read first.
  for (uint32_t idx : idxs) {
    __builtin_prefetch(ix.entries[idx].w.data());
    __builtin_prefetch(&ix.slot[idx]);
    __builtin_prefetch(&ix.values[idx]);
  }
  for (uint32_t idx : idxs) {
    const auto& order = ix.entries[idx].has_attr ? ix.attr : ix.plain;
    if (ix.slot[idx] < order.size()) __builtin_prefetch(&order[ix.slot[idx]]);
  }
  // Every place is looked up while the orders are as sorted: where each
  // entry that leaves its place stands, and where its new name goes.
  std::vector<size_t> gone[2];
  std::vector<std::pair<size_t, uint32_t>> come[2];
  std::vector<bool> stays(n, false);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t idx = idxs[k];
    const Entry& old = ix.entries[idx];
    const ProductFields& now = folded[k] ? folded[k]->fields : old;
    stays[k] = old.live && now.live && old.has_attr == now.has_attr && old.name() == now.name();
    if (stays[k]) continue;
    if (old.live) {
      gone[old.has_attr].push_back(slot_of(ix, idx));
      ix.slot[idx] = RowOwners::kNone;
    }
    if (now.live) come[now.has_attr].emplace_back(place_in(ix, now.has_attr, now.name(), old.id), idx);
  }

  for (size_t k = 0; k < n; ++k) {
    const CatalogueRows& r = *rows[k];
    const uint32_t idx = idxs[k];
    Entry& e = ix.entries[idx];
    const ProductFields& now = folded[k] ? folded[k]->fields : e;
    // The unit barcodes it keeps: those read, or those it has while it has a product row.
    std::vector<std::string> read_units;
    if (r.parts & CatalogueRows::kUnits)
      for (const auto& u : r.units) {
        ix.owners[kUnits].set(u.rowid, idx);
        if (now.live && u.barcode && !u.barcode->empty()) read_units.push_back(*u.barcode);
      }
    const std::vector<std::string>* units = &kNoUnits;
    if (r.parts & CatalogueRows::kUnits)
      units = &read_units;
    else if (now.live)
      units = &e.unit_barcodes;
    const bool codes = e.live != now.live || e.barcode != now.barcode || e.raw_sku != now.raw_sku ||
                       e.unit_barcodes != *units;
    count_entry(ix, e, -1);
    if (codes && e.live) {
      if (e.barcode) erase_from(ix.barcodes, *e.barcode, idx);
      if (e.raw_sku) erase_from(ix.skus, *e.raw_sku, idx);
      for (const auto& c : e.unit_barcodes) erase_from(ix.unit_barcodes, c, idx);
    }
    if (folded[k]) {
      // Texts changed: the entry joins the buckets of its new runs (it
      // stays in its old ones until the next rebuild).
      if (now.live && !(e.live && e.w == now.w && e.mfr == now.mfr && e.sku == now.sku)) {
        std::vector<uint32_t> had = e.trigrams(), runs = now.trigrams();
        std::vector<uint32_t> gained;
        std::set_difference(runs.begin(), runs.end(), had.begin(), had.end(), std::back_inserter(gained));
        for (uint32_t b : gained) ix.trigrams.added[b].push_back(idx);
      }
      static_cast<ProductFields&>(e) = folded[k]->fields;
      e.category = category_id(ix, folded[k]->category);
      if (!r.product.empty()) own_product_rows(ix, SavedRow{r.product}, idx);
    }
    if (r.parts & CatalogueRows::kUnits)
      e.unit_barcodes = std::move(read_units);
    else if (!e.live)
      e.unit_barcodes.clear();
    if (r.parts & CatalogueRows::kStock) {
      e.sellable = 0;
      e.value = 0;
      e.expiring = false;
      for (const auto& b : r.batches) {
        ix.owners[kBatches].set(b.rowid, idx);
        add_batch(e, b.qty, b.exp ? b.exp->c_str() : nullptr, b.cost, ix.today, ix.cutoff);
      }
    }
    ix.values[idx] = e.value;
    if (!e.live) continue;
    count_entry(ix, e, 1);
    if (codes) {
      if (e.barcode) ix.barcodes.emplace(*e.barcode, idx);
      if (e.raw_sku) ix.skus.emplace(*e.raw_sku, idx);
      for (const auto& c : e.unit_barcodes) ix.unit_barcodes.emplace(c, idx);
    }
  }

  // Those that keep their place are written over where they stand; the others move.
  for (size_t k = 0; k < n; ++k)
    if (stays[k]) (ix.entries[idxs[k]].has_attr ? ix.attr : ix.plain)[slot_of(ix, idxs[k])] = hot_of(ix, idxs[k]);
  for (int o = 0; o < 2; ++o) {
    if (gone[o].empty() && come[o].empty()) continue;
    std::sort(gone[o].begin(), gone[o].end());
    std::sort(come[o].begin(), come[o].end(), [&](const auto& x, const auto& y) {
      return x.first != y.first ? x.first < y.first : name_less(ix.entries[x.second], ix.entries[y.second]);
    });
    reorder(ix, o, gone[o], come[o]);
  }
}

// The product a row belongs to now, or none when the row is gone.
std::optional<std::string> owner_now(db::Db& db, uint8_t table, int64_t rowid) {
  static const char* const kOwnerSql[kTableCount] = {
      "SELECT id FROM products WHERE rowid = ?1",
      "SELECT product_id FROM product_units WHERE rowid = ?1",
      "SELECT product_id FROM pharma_products WHERE rowid = ?1",
      "SELECT product_id FROM batches WHERE rowid = ?1",
  };
  auto& st = db.cached(kOwnerSql[table]);
  st.bind_all(rowid);
  std::optional<std::string> out;
  if (st.step()) out = st.opt_text(0);
  st.reset();
  return out;
}

// The products whose rows changed: each row's owner before and after.
std::vector<std::string> changed_products(db::Db& db, Index& ix) {
  std::sort(ix.pending.begin(), ix.pending.end());
  ix.pending.erase(std::unique(ix.pending.begin(), ix.pending.end()), ix.pending.end());
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) out.push_back(id);
  };
  for (const auto& [table, rowid] : ix.pending) {
    uint32_t before = ix.owners[table].get(rowid);
    if (before != RowOwners::kNone) add(ix.entries[before].id);
    if (auto now = owner_now(db, table, rowid)) add(*now);
  }
  return out;
}

// The entry of each product, where it has one (else kNone): mostly found
// through the owner of one of its handed-over rows, a look-up in an array.
// The entries are scattered over a large table, so each pass first asks
// for the memory the next one reads.
std::vector<uint32_t> find_entries(const Index& ix,
                                   const std::vector<std::pair<std::string_view, const CatalogueRows*>>& products) {
  std::vector<uint32_t> at(products.size(), RowOwners::kNone);
  for (size_t k = 0; k < products.size(); ++k) {
    const CatalogueRows* r = products[k].second;
    if (r && (r->parts & CatalogueRows::kProduct) && r->product.size() == kProductColumns)
      at[k] = ix.owners[kProducts].get(r->product[14].i);
    else if (r && (r->parts & CatalogueRows::kStock) && !r->batches.empty())
      at[k] = ix.owners[kBatches].get(r->batches.front().rowid);
    if (at[k] < ix.entries.size()) __builtin_prefetch(&ix.entries[at[k]].id);
  }
  for (size_t k = 0; k < products.size(); ++k)
    if (at[k] < ix.entries.size()) __builtin_prefetch(ix.entries[at[k]].id.data());
  for (size_t k = 0; k < products.size(); ++k) {
    if (at[k] < ix.entries.size() && ix.entries[at[k]].id == products[k].first) continue;
    auto it = ix.by_id.find(products[k].first);
    at[k] = it == ix.by_id.end() ? RowOwners::kNone : it->second;
  }
  return at;
}

Index* current_index_or_throw(db::Db& db, const std::string& cutoff);

// The connection's index, brought up to date; none inside a transaction, or
// when it can't be brought up to date (the callers then read the tables).
Index* current_index(db::Db& db, const std::string& cutoff) {
  try {
    return current_index_or_throw(db, cutoff);
  } catch (const AppError&) {
    db.caches().get<Index>().built = false;  // rebuild at the next read
    return nullptr;
  }
}

Index* current_index_or_throw(db::Db& db, const std::string& cutoff) {
  if (db.in_transaction()) return nullptr;
  // The connection keeps its index and drops it as it closes.
  Index* ix = &db.caches().get<Index>();
  // Setting the hook again tells whether anything else took it over meanwhile.
  bool hooked = sqlite3_update_hook(db.raw(), note_change, ix) == ix;
  std::string today = today_local();
  bool valid = hooked && ix->built && !ix->overflowed && ix->today == today && ix->cutoff == cutoff &&
               ix->schema_version == schema_version(db);
  std::vector<std::string> pulled;
  std::vector<std::shared_ptr<const CatalogueRows>> pulled_rows;
  int64_t version = valid ? data_version(db) : -1;
  if (valid && version != ix->data_version) {
    // Another connection committed. This process's sync pulls muted and
    // names what it touched; anything else moved the change queue.
    int64_t seq = db.last_change_seq();
    PulledSince since = pulled_products_since(ix->pulled, true);
    if (seq - ix->seq != db::own_change_rows(db) - ix->own_rows || !since.complete) {
      valid = false;
    } else if (since.settled) {
      pulled = std::move(since.ids);
      pulled_rows = std::move(since.rows);
      ix->pulled = since.serial;
      ix->data_version = version;
    }
    // A page still in flight: the next read looks again.
  }
  if (!valid) {
    rebuild(db, *ix, today, cutoff);
    return ix;
  }
  if (ix->pending.empty() && pulled.empty()) return ix;
  // One read transaction for all of it: one snapshot, one lock.
  db.exec("BEGIN");
  try {
    // Each product's latest rows a page handed over, or none where they are
    // to be read: a page that could not hand them over, or this
    // connection's own writes, which may be later than any page.
    std::vector<std::pair<std::string_view, const CatalogueRows*>> take;
    take.reserve(pulled.size());
    for (size_t k = 0; k < pulled.size(); ++k)
      if (k < pulled_rows.size() && pulled_rows[k])
        take.emplace_back(pulled_rows[k]->id, pulled_rows[k].get());
      else
        take.emplace_back(pulled[k], nullptr);
    std::vector<std::string> own = changed_products(db, *ix);
    for (const auto& id : own) take.emplace_back(id, nullptr);
    // By id, in the order given: several pages' rows of one product make
    // one, each part from the last page that read it.
    std::stable_sort(take.begin(), take.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::deque<CatalogueRows> merged;
    std::vector<std::pair<std::string_view, const CatalogueRows*>> latest;
    for (size_t from = 0, to = 0; from < take.size(); from = to) {
      while (to < take.size() && take[to].first == take[from].first) ++to;
      const CatalogueRows* r = take[from].second;
      for (size_t k = from + 1; k < to && r; ++k) {
        const CatalogueRows* next = take[k].second;
        if (!next) {
          r = nullptr;
        } else if ((next->parts & CatalogueRows::kAll) == CatalogueRows::kAll) {
          r = next;
        } else {
          CatalogueRows& m = !merged.empty() && r == &merged.back() ? merged.back() : merged.emplace_back(*r);
          if (next->parts & CatalogueRows::kProduct) {
            m.product = next->product;
            m.folded = next->folded;
          }
          if (next->parts & CatalogueRows::kStock) m.batches = next->batches;
          if (next->parts & CatalogueRows::kUnits) m.units = next->units;
          m.parts |= next->parts;
          r = &m;
        }
      }
      latest.emplace_back(take[from].first, r);
    }
    take = std::move(latest);
    std::vector<uint32_t> found = find_entries(*ix, take);
    for (size_t k = 0; k < take.size(); ++k) {
      // A product that comes to life with its units unread: an index keeps no units of one without.
      const CatalogueRows* r = take[k].second;
      if (r && (r->parts & CatalogueRows::kProduct) && !(r->parts & CatalogueRows::kUnits) && !r->product.empty() &&
          (found[k] == RowOwners::kNone || !ix->entries[found[k]].live))
        take[k].second = nullptr;
    }
    if (take.size() > 5000) {
      db.exec("COMMIT");
      rebuild(db, *ix, today, cutoff);
      return ix;
    }
    std::vector<std::string> unread;
    for (const auto& [id, rows] : take)
      if (!rows) unread.emplace_back(id);
    std::vector<CatalogueRows> read = read_catalogue_rows(db, unread);
    std::vector<const CatalogueRows*> rows;
    rows.reserve(take.size());
    size_t next = 0;
    for (const auto& [id, r] : take) rows.push_back(r ? r : &read[next++]);
    refresh_products(*ix, rows, found);
    ix->pending.clear();
    db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return ix;
}

// The compiled search text.
struct Query {
  std::string core;                 // ?3 without its "%", lower case
  std::vector<std::string> words;   // ?6 pieces, lower case
  std::string prefix;               // ?5 without its "%", lower case
  std::string attr_piece;           // ?7 without its "%", lower case
  std::string exact;                // ?4
  uint64_t mask = 0;
  // Adjacent literal bytes of the words: any text match holds them all.
  PairMask pairs;
  bool prefix_has_wildcard = false;
  // The attribute word's bit when it can be tested through quoted_mask.
  std::optional<uint64_t> word_bit;
  // The trigram buckets of the words; empty when the text holds "_", which
  // makes the words and the whole text differ.
  std::vector<uint32_t> trigrams;

  // The bucket with the fewest entries, or none without a run of three bytes.
  std::optional<uint32_t> rarest(const Trigrams& t) const {
    std::optional<uint32_t> best;
    for (uint32_t b : trigrams)
      if (!best || t.size(b) < t.size(*best)) best = b;
    return best;
  }
};

Query compile(const std::string& t) {
  Query q;
  SearchPatterns p = search_patterns(t);
  q.core = lower_ascii(p.contains.substr(1, p.contains.size() - 2));
  q.exact = p.exact;
  q.prefix = lower_ascii(p.prefix.substr(0, p.prefix.size() - 1));
  q.prefix_has_wildcard = q.prefix.find('_') != std::string::npos;
  q.attr_piece = lower_ascii(p.attr_word.substr(1, p.attr_word.size() - 2));
  std::string word = q.attr_piece.substr(1, q.attr_piece.size() - 2);
  if (word.find_first_of("_\"") == std::string::npos) q.word_bit = token_bit(word);
  std::string w = p.words.substr(1);  // "a%b%" → pieces
  size_t start = 0;
  while (start < w.size()) {
    size_t end = w.find('%', start);
    if (end == std::string::npos) end = w.size();
    if (end > start) q.words.push_back(lower_ascii(w.substr(start, end - start)));
    start = end + 1;
  }
  for (const auto& piece : q.words) {
    for (unsigned char c : piece)
      if (c != '_') q.mask |= uint64_t{1} << mask_bit(c);
    for (size_t i = 1; i < piece.size(); ++i)
      if (piece[i - 1] != '_' && piece[i] != '_') q.pairs.add(piece[i - 1], piece[i]);
  }
  // Without "_" each word lies inside the whole text, so a match holds every
  // word's runs in one of the texts searched.
  if (t.find('_') == std::string::npos) {
    for (const auto& piece : q.words) add_trigrams(q.trigrams, piece);
    sort_unique(q.trigrams);
  }
  return q;
}

bool contains(std::string_view hay, const std::string& needle) { return hay.find(needle) != std::string_view::npos; }

bool text_match(const Entry& e, const Query& q) {
  if ((e.mask & q.mask) != q.mask) return false;
  if (contains(e.name_strength(), q.core)) return true;
  if (e.has_generic && contains(e.generic(), q.core)) return true;
  if (e.has_mfr && contains(e.mfr, q.core)) return true;
  if (e.has_sku && contains(e.sku, q.core)) return true;
  if (e.has_attr && contains(e.attr(), q.core)) return true;
  return pieces_in_order(q.words, e.w);
}

bool prefix_match(const Entry& e, const Query& q) {
  if (!q.prefix_has_wildcard) return e.name().starts_with(q.prefix);
  auto end = piece_at(q.prefix, e.name(), 0);
  return end.has_value();
}

// 1: holds the last word as a quoted value, 0: does not, -1: no attributes.
int attr_rank(const Entry& e, const Query& q) {
  if (!e.has_attr) return -1;
  if (q.word_bit && !(e.quoted & *q.word_bit)) return 0;
  return find_piece(q.attr_piece, e.attr(), 0) ? 1 : 0;
}

}  // namespace

int64_t catalogue_rebuild_count() { return g_rebuilds.load(); }

void fold_catalogue_rows(CatalogueRows& r) {
  if (!(r.parts & CatalogueRows::kProduct) || r.product.size() != kProductColumns) return;
  r.folded = std::make_shared<const FoldedProduct>(fold_row(SavedRow{r.product}));
}

std::vector<CatalogueRows> read_catalogue_rows(db::Db& db, const std::vector<std::string>& ids,
                                               const std::vector<uint8_t>& parts) {
  std::vector<CatalogueRows> out(ids.size());
  if (ids.empty()) return out;
  for (size_t k = 0; k < ids.size(); ++k) {
    out[k].id = ids[k];
    if (k < parts.size()) out[k].parts = parts[k];
  }
  auto slot = [&](const char* id) -> CatalogueRows* {
    if (!id) return nullptr;
    auto it = std::lower_bound(ids.begin(), ids.end(), std::string_view(id),
                               [](const std::string& a, std::string_view b) { return a < b; });
    return it != ids.end() && *it == id ? &out[static_cast<size_t>(it - ids.begin())] : nullptr;
  };
  auto each = [&](const char* sql, uint8_t part, auto&& take) {
    Json list = Json::array();
    for (const auto& r : out)
      if (r.parts & part) list.push_back(r.id);
    if (list.empty()) return;
    auto& st = db.cached(sql);
    st.bind_all(list.dump());
    try {
      while (st.step())
        if (CatalogueRows* r = slot(col(st, 0))) take(*r, st);
    } catch (...) {
      st.reset();
      throw;
    }
    st.reset();
  };
  // The texts live as long as the program, so the connection keeps them prepared.
  static const std::string products = std::string(kProductRowSql) + " WHERE p.id IN (SELECT value FROM json_each(?1))";
  each(products.c_str(), CatalogueRows::kProduct, [](CatalogueRows& r, const db::Stmt& st) {
    r.product.resize(kProductColumns);
    for (int i = 0; i < kProductColumns; ++i) {
      auto& v = r.product[static_cast<size_t>(i)];
      v.null = st.is_null(i);
      if (v.null) continue;
      v.i = st.i64(i);
      if (const char* t = col(st, i)) v.s = t;
    }
  });
  each("SELECT product_id, rowid, qty_on_hand, exp_date, cost_per_base FROM batches "
       "WHERE product_id IN (SELECT value FROM json_each(?1))",
       CatalogueRows::kStock, [](CatalogueRows& r, const db::Stmt& st) {
         const char* exp = col(st, 3);
         r.batches.push_back(CatalogueRows::Batch{st.i64(1), st.i64(2),
                                                  exp ? std::optional<std::string>(exp) : std::nullopt, st.real(4)});
       });
  each("SELECT product_id, rowid, barcode FROM product_units WHERE product_id IN (SELECT value FROM json_each(?1))",
       CatalogueRows::kUnits, [](CatalogueRows& r, const db::Stmt& st) {
         const char* code = col(st, 2);
         r.units.push_back(CatalogueRows::Unit{st.i64(1), code ? std::optional<std::string>(code) : std::nullopt});
       });
  return out;
}

std::optional<std::vector<std::string>> catalogue_search(db::Db& db, const std::string& t, int64_t limit) {
  Index* ix = current_index(db, expiring_cutoff());
  if (!ix) return std::nullopt;
  Query q = compile(t);
  std::vector<uint32_t> hits;  // exact barcode matches
  {
    auto [a, b] = ix->barcodes.equal_range(q.exact);
    for (auto it = a; it != b; ++it) hits.push_back(it->second);
    auto [c, d] = ix->unit_barcodes.equal_range(q.exact);
    for (auto it = c; it != d; ++it) hits.push_back(it->second);
  }
  // Only the entries of the text's rarest trigram bucket can match it (or
  // be named first for their prefix); an empty one and no barcode: nothing.
  std::vector<bool> maybe;
  if (auto rarest = q.rarest(ix->trigrams)) {
    if (hits.empty() && ix->trigrams.size(*rarest) == 0) return std::vector<std::string>{};
    maybe.assign(ix->entries.size(), false);
    ix->trigrams.each(*rarest, [&](uint32_t i) { maybe[i] = true; });
  }
  auto matches = [&](const Hot& h) {
    if (!h.active) return false;
    if (!hits.empty() && std::find(hits.begin(), hits.end(), h.idx) != hits.end()) return true;
    if (!maybe.empty() && !maybe[h.idx]) return false;
    if ((h.mask & q.mask) != q.mask || !h.pairs.covers(q.pairs)) return false;
    return text_match(ix->entries[h.idx], q);
  };
  const size_t cap = static_cast<size_t>(limit);
  std::vector<std::string> out;
  auto full = [&] { return out.size() >= cap; };
  auto emit = [&](uint32_t idx) {
    if (!full()) out.push_back(ix->entries[idx].id);
  };

  // Names with the prefix form one run of each name order.
  auto prefix_run = [&](const std::vector<Hot>& order) -> std::pair<size_t, size_t> {
    if (q.prefix_has_wildcard) return {0, 0};
    const std::string_view p(q.prefix);
    auto first = std::lower_bound(order.begin(), order.end(), p,
                                  [&](const Hot& h, std::string_view x) { return ix->entries[h.idx].name() < x; });
    auto last = std::partition_point(first, order.end(),
                                     [&](const Hot& h) { return ix->entries[h.idx].name().starts_with(p); });
    return {static_cast<size_t>(first - order.begin()), static_cast<size_t>(last - order.begin())};
  };
  // Walks one order for one rank group: prefixed names first, then the others.
  auto walk = [&](const std::vector<Hot>& order, bool in_stock, auto&& in_group) {
    if (!q.prefix_has_wildcard) {
      auto [lo, hi] = prefix_run(order);
      // A name with the prefix contains the search text, so it matches.
      for (size_t i = lo; i < hi && !full(); ++i)
        if (order[i].active && order[i].in_stock == in_stock && in_group(order[i])) emit(order[i].idx);
      for (size_t i = 0; i < order.size() && !full(); ++i) {
        if (i == lo && hi > lo) {
          i = hi - 1;
          continue;
        }
        if (order[i].in_stock == in_stock && matches(order[i]) && in_group(order[i])) emit(order[i].idx);
      }
    } else {
      for (bool prefixed : {true, false})
        for (size_t i = 0; i < order.size() && !full(); ++i)
          if (order[i].in_stock == in_stock && matches(order[i]) && in_group(order[i]) &&
              prefix_match(ix->entries[order[i].idx], q) == prefixed)
            emit(order[i].idx);
    }
  };
  auto holds_word = [&](const Hot& h) {
    if (q.word_bit && !(h.quoted & *q.word_bit)) return false;
    return attr_rank(ix->entries[h.idx], q) == 1;
  };
  auto lacks_word = [&](const Hot& h) { return !holds_word(h); };
  auto any = [](const Hot&) { return true; };
  for (bool in_stock : {true, false}) {
    walk(ix->attr, in_stock, holds_word);
    walk(ix->attr, in_stock, lacks_word);
    walk(ix->plain, in_stock, any);
    if (full()) break;
  }
  return out;
}

std::optional<CataloguePage> catalogue_list(db::Db& db, const std::string& trimmed_q, const std::string& tab,
                                            const std::optional<std::string>& category, int64_t limit,
                                            int64_t offset, const std::string& cutoff) {
  Index* ix = current_index(db, cutoff);
  if (!ix) return std::nullopt;
  CataloguePage page;
  TabCounts& c = page.counts;
  c = ix->counts;
  c.stock_value = 0;
  for (double v : ix->values) c.stock_value += v;

  std::optional<uint32_t> want_category;
  if (category && !category->empty()) {
    auto it = ix->categories.find(*category);
    want_category = it == ix->categories.end() ? UINT32_MAX : it->second;
  }
  const std::string pattern = contains_pattern(trimmed_q);
  const std::string core = lower_ascii(std::string_view(pattern).substr(1, pattern.size() - 2));
  auto keep = [&](const Entry& e) {
    if (!e.active) return false;
    if (!trimmed_q.empty()) {
      bool hit = contains(e.name(), core) || (e.has_generic && contains(e.generic(), core)) ||
                 (e.has_mfr && contains(e.mfr, core)) || (e.has_sku && contains(e.sku, core)) ||
                 (e.barcode && *e.barcode == trimmed_q);
      if (!hit) return false;
    }
    if (want_category && e.category != *want_category) return false;
    if (tab == "low") return e.sellable < e.min_stock;
    if (tab == "out") return e.sellable == 0;
    if (tab == "rx") return e.rx;
    if (tab == "controlled") return e.controlled;
    if (tab == "expiring") return e.expiring;
    return true;
  };
  int64_t skipped = 0;
  // Both orders merged by name.
  size_t a = 0, b = 0;
  const auto& plain = ix->plain;
  const auto& attr = ix->attr;
  while ((a < plain.size() || b < attr.size()) && static_cast<int64_t>(page.ids.size()) < limit) {
    bool from_plain = b >= attr.size() ||
                      (a < plain.size() && name_less(ix->entries[plain[a].idx], ix->entries[attr[b].idx]));
    const Entry& e = ix->entries[from_plain ? plain[a++].idx : attr[b++].idx];
    if (!keep(e)) continue;
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    page.ids.push_back(e.id);
  }
  return page;
}

std::vector<Product> load_products_in_order(db::Db& db, const std::vector<std::string>& ids, bool with_batches) {
  auto rows = load_products_by_ids(db, ids, with_batches);
  std::unordered_map<std::string, size_t> pos;
  for (size_t i = 0; i < ids.size(); ++i) pos.emplace(ids[i], i);
  std::sort(rows.begin(), rows.end(), [&](const Product& a, const Product& b) { return pos[a.id] < pos[b.id]; });
  return rows;
}

std::optional<std::optional<std::string>> catalogue_weighed_product(db::Db& db, const std::string& code,
                                                                    const std::string& short_code) {
  Index* ix = current_index(db, expiring_cutoff());
  if (!ix) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string* c : {&code, &short_code})
    for (auto* m : {&ix->skus, &ix->barcodes}) {
      auto [a, b] = m->equal_range(*c);
      for (auto it = a; it != b; ++it) {
        const Entry& e = ix->entries[it->second];
        if (e.live && e.active && e.weighed && (!found || e.id < *found)) found = e.id;
      }
    }
  return found;
}

}  // namespace tillane

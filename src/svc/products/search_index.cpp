#include "svc/products/search_index.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include "db/clock.h"
#include "svc/products/inventory.h"
#include "svc/products/search.h"

namespace tillane {

namespace {

std::atomic<int64_t> g_rebuilds{0};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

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

struct Entry {
  std::string id;
  // name ' ' strength ' ' attributes ' ' generic, ASCII lower case (missing parts empty).
  std::string w;
  std::string mfr, sku;
  std::optional<std::string> barcode;
  std::vector<std::string> unit_barcodes;
  uint32_t n_name = 0, n_strength = 0, n_attr = 0;
  uint32_t category = 0;  // 0: none
  bool live = false, active = false, has_strength = false, has_attr = false, has_generic = false;
  bool has_mfr = false, has_sku = false, rx = false, controlled = false, expiring = false, weighed = false;
  std::optional<std::string> raw_sku;
  int64_t min_stock = 0, sellable = 0;
  double value = 0;
  uint64_t mask = 0;

  std::string_view name() const { return std::string_view(w).substr(0, n_name); }
  std::string_view name_strength() const { return std::string_view(w).substr(0, n_name + 1 + n_strength); }
  std::string_view strength() const { return std::string_view(w).substr(n_name + 1, n_strength); }
  std::string_view attr() const { return std::string_view(w).substr(n_name + 2 + n_strength, n_attr); }
  std::string_view generic() const { return std::string_view(w).substr(n_name + 3 + n_strength + n_attr); }
};

struct Index {
  std::string token;
  int64_t data_version = -1;
  int64_t schema_version = -1;
  std::string today, cutoff;
  std::vector<Entry> entries;
  std::unordered_map<std::string, uint32_t> by_id;
  std::vector<uint32_t> order;  // live entries by (name, id)
  std::unordered_multimap<std::string, uint32_t> barcodes, unit_barcodes, skus;
  std::unordered_map<std::string, uint32_t> categories;
  std::unordered_map<std::string, double> orphan_value;  // batches whose product row is missing
};

bool name_less(const Entry& a, const Entry& b) {
  int c = a.name().compare(b.name());
  return c != 0 ? c < 0 : a.id < b.id;
}

std::mutex g_mu;
std::unordered_map<sqlite3*, std::unique_ptr<Index>> g_indexes;

void forget_connection(void* key) {
  std::lock_guard g(g_mu);
  g_indexes.erase(static_cast<sqlite3*>(key));
}

void noop_function(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

const char* const kTempSchema = R"sql(
CREATE TEMP TABLE IF NOT EXISTS tillane_catalogue_dirty (product_id TEXT PRIMARY KEY);
CREATE TEMP TABLE IF NOT EXISTS tillane_catalogue_state (token TEXT NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_p_ins AFTER INSERT ON main.products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_p_upd AFTER UPDATE ON main.products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.id);
        INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_p_del AFTER DELETE ON main.products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_u_ins AFTER INSERT ON main.product_units
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_u_upd AFTER UPDATE ON main.product_units
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id);
        INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_u_del AFTER DELETE ON main.product_units
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_ph_ins AFTER INSERT ON main.pharma_products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_ph_upd AFTER UPDATE ON main.pharma_products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id);
        INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_ph_del AFTER DELETE ON main.pharma_products
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_b_ins AFTER INSERT ON main.batches
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_b_upd AFTER UPDATE ON main.batches
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id);
        INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (NEW.product_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS tillane_catalogue_b_del AFTER DELETE ON main.batches
  BEGIN INSERT OR IGNORE INTO tillane_catalogue_dirty VALUES (OLD.product_id); END;
)sql";
constexpr int kTempTriggers = 12;

const char* const kProductRowSql =
    "SELECT p.id, p.name, p.manufacturer, p.category, p.barcode, p.sku, p.active, p.min_stock, p.attributes, "
    "ph.generic, ph.strength, COALESCE(ph.rx_required, 0), ph.controlled_schedule, p.sold_by_weight "
    "FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id";


uint32_t category_id(Index& ix, const std::optional<std::string>& c) {
  if (!c) return 0;
  auto [it, fresh] = ix.categories.try_emplace(*c, static_cast<uint32_t>(ix.categories.size() + 1));
  return it->second;
}

// Fills an entry's product fields from a row of kProductRowSql.
void fill_product(Index& ix, Entry& e, const db::Stmt& st) {
  e.id = st.text(0);
  std::string name = lower(st.text(1));
  auto mfr = st.opt_text(2);
  e.category = category_id(ix, st.opt_text(3));
  e.barcode = st.opt_text(4);
  auto sku = st.opt_text(5);
  e.active = st.i64(6) == 1;
  e.min_stock = st.i64(7);
  auto attr = st.opt_text(8);
  auto generic = st.opt_text(9);
  auto strength = st.opt_text(10);
  e.rx = st.i64(11) == 1;
  auto controlled = st.opt_text(12);
  e.controlled = controlled && !controlled->empty();
  e.weighed = st.i64(13) == 1;
  e.raw_sku = sku;
  e.has_strength = strength.has_value();
  e.has_attr = attr.has_value();
  e.has_generic = generic.has_value();
  e.has_mfr = mfr.has_value();
  e.has_sku = sku.has_value();
  std::string s = strength ? lower(*strength) : std::string();
  std::string a = attr ? lower(*attr) : std::string();
  std::string g = generic ? lower(*generic) : std::string();
  e.n_name = static_cast<uint32_t>(name.size());
  e.n_strength = static_cast<uint32_t>(s.size());
  e.n_attr = static_cast<uint32_t>(a.size());
  e.w = name + ' ' + s + ' ' + a + ' ' + g;
  e.mfr = mfr ? lower(*mfr) : std::string();
  e.sku = sku ? lower(*sku) : std::string();
  e.mask = text_mask(e.w) | text_mask(e.mfr) | text_mask(e.sku);
  e.live = true;
}

void set_stock(Entry& e, const db::Stmt& st) {
  e.sellable = st.i64(1);
  e.expiring = st.i64(2) != 0;
  e.value = st.real(3);
}

int64_t data_version(db::Db& db) {
  auto& st = db.cached("PRAGMA data_version");
  if (!st.step()) throw AppError::no_rows();
  int64_t v = st.i64(0);
  st.reset();
  return v;
}

// A backup copied into the connection leaves data_version alone but bumps the schema cookie.
int64_t schema_version(db::Db& db) {
  auto& st = db.cached("PRAGMA main.schema_version");
  if (!st.step()) throw AppError::no_rows();
  int64_t v = st.i64(0);
  st.reset();
  return v;
}

void rebuild(db::Db& db, Index& ix, const std::string& today, const std::string& cutoff) {
  ++g_rebuilds;
  db.exec(kTempSchema);
  int64_t version = data_version(db);
  int64_t schema = schema_version(db);
  Index fresh;
  {
    std::random_device rd;
    fresh.token = std::to_string(rd()) + "-" + std::to_string(rd());
  }
  db.exec("BEGIN");
  try {
    {
      auto st = db.prepare(kProductRowSql);
      while (st.step()) {
        Entry e;
        fill_product(fresh, e, st);
        fresh.by_id.emplace(e.id, static_cast<uint32_t>(fresh.entries.size()));
        fresh.entries.push_back(std::move(e));
      }
    }
    {
      // One pass over the table in storage order; grouping through the
      // product index would visit the rows at random.
      auto st = db.prepare(
          "SELECT product_id, qty_on_hand, exp_date, cost_per_base FROM batches NOT INDEXED WHERE qty_on_hand > 0");
      std::string last_id;
      Entry* last = nullptr;
      double* orphan = nullptr;
      while (st.step()) {
        const char* pid = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), 0));
        if (!pid) continue;
        if (last_id != pid) {
          last_id = pid;
          auto it = fresh.by_id.find(last_id);
          last = it == fresh.by_id.end() ? nullptr : &fresh.entries[it->second];
          orphan = last ? nullptr : &fresh.orphan_value[last_id];
        }
        int64_t qty = st.i64(1);
        bool dated = !st.is_null(2);
        std::string exp = dated ? st.text(2) : std::string();
        bool sellable = !dated || exp >= today;
        double value = sellable ? static_cast<double>(qty) * st.real(3) : 0.0;
        if (last) {
          if (sellable) {
            last->sellable += qty;
            last->value += value;
          }
          if (dated && exp <= cutoff) last->expiring = true;
        } else if (orphan) {
          *orphan += value;
        }
      }
    }
    {
      auto st = db.prepare("SELECT product_id, barcode FROM product_units WHERE barcode IS NOT NULL");
      while (st.step()) {
        auto it = fresh.by_id.find(st.text(0));
        if (it == fresh.by_id.end()) continue;
        std::string code = st.text(1);
        fresh.entries[it->second].unit_barcodes.push_back(code);
        fresh.unit_barcodes.emplace(std::move(code), it->second);
      }
    }
    db.exec("DELETE FROM temp.tillane_catalogue_dirty; DELETE FROM temp.tillane_catalogue_state;");
    db.run("INSERT INTO temp.tillane_catalogue_state (token) VALUES (?1)", fresh.token);
    db.exec("COMMIT");
  } catch (...) {
    if (db.in_transaction()) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  for (uint32_t i = 0; i < fresh.entries.size(); ++i) {
    const auto& e = fresh.entries[i];
    if (e.barcode) fresh.barcodes.emplace(*e.barcode, i);
    if (e.raw_sku) fresh.skus.emplace(*e.raw_sku, i);
    fresh.order.push_back(i);
  }
  std::sort(fresh.order.begin(), fresh.order.end(),
            [&](uint32_t a, uint32_t b) { return name_less(fresh.entries[a], fresh.entries[b]); });
  fresh.data_version = version;
  fresh.schema_version = schema;
  fresh.today = today;
  fresh.cutoff = cutoff;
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

// Reads one product again after this connection changed it.
void refresh(db::Db& db, Index& ix, const std::string& id) {
  uint32_t idx;
  auto found = ix.by_id.find(id);
  if (found != ix.by_id.end()) {
    idx = found->second;
    Entry& old = ix.entries[idx];
    if (old.live) {
      auto pos = std::lower_bound(ix.order.begin(), ix.order.end(), idx, [&](uint32_t a, uint32_t b) {
        return name_less(ix.entries[a], ix.entries[b]);
      });
      if (pos != ix.order.end() && *pos == idx) ix.order.erase(pos);
    }
    if (old.barcode) erase_from(ix.barcodes, *old.barcode, idx);
    if (old.raw_sku) erase_from(ix.skus, *old.raw_sku, idx);
    for (const auto& c : old.unit_barcodes) erase_from(ix.unit_barcodes, c, idx);
    old = Entry();
  } else {
    idx = static_cast<uint32_t>(ix.entries.size());
    ix.entries.emplace_back();
    ix.by_id.emplace(id, idx);
  }
  Entry& e = ix.entries[idx];
  e.id = id;
  {
    auto& st = db.cached(
        "SELECT p.id, p.name, p.manufacturer, p.category, p.barcode, p.sku, p.active, p.min_stock, p.attributes, "
        "ph.generic, ph.strength, COALESCE(ph.rx_required, 0), ph.controlled_schedule, p.sold_by_weight "
        "FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id WHERE p.id = ?1");
    st.bind_all(id);
    if (st.step()) fill_product(ix, e, st);
    st.reset();
  }
  {
    auto& st = db.cached(
        "SELECT product_id, "
        "COALESCE(SUM(CASE WHEN qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?1) THEN qty_on_hand END), 0), "
        "COALESCE(MAX(qty_on_hand > 0 AND exp_date <= ?2), 0), "
        "COALESCE(SUM(CASE WHEN qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?1) "
        "THEN qty_on_hand * cost_per_base END), 0.0) FROM batches WHERE product_id = ?3");
    st.bind_all(ix.today, ix.cutoff, id);
    if (st.step() && !st.is_null(0)) {
      if (e.live)
        set_stock(e, st);
      else
        ix.orphan_value[id] = st.real(3);
    } else {
      ix.orphan_value.erase(id);
    }
    st.reset();
  }
  if (!e.live) return;
  ix.orphan_value.erase(id);
  {
    auto& st = db.cached("SELECT barcode FROM product_units WHERE product_id = ?1 AND barcode IS NOT NULL");
    st.bind_all(id);
    while (st.step()) e.unit_barcodes.push_back(st.text(0));
    st.reset();
  }
  if (e.barcode) ix.barcodes.emplace(*e.barcode, idx);
  if (e.raw_sku) ix.skus.emplace(*e.raw_sku, idx);
  for (const auto& c : e.unit_barcodes) ix.unit_barcodes.emplace(c, idx);
  auto pos = std::lower_bound(ix.order.begin(), ix.order.end(), idx, [&](uint32_t a, uint32_t b) {
    return name_less(ix.entries[a], ix.entries[b]);
  });
  ix.order.insert(pos, idx);
}

// The connection's index, brought up to date; none inside a transaction.
Index* current_index(db::Db& db, const std::string& cutoff) {
  if (db.in_transaction()) return nullptr;
  Index* ix;
  {
    std::lock_guard g(g_mu);
    auto& slot = g_indexes[db.raw()];
    if (!slot) {
      slot = std::make_unique<Index>();
      // The function's destructor runs when the connection closes and drops the index.
      if (sqlite3_create_function_v2(db.raw(), "tillane_catalogue_index", 0, SQLITE_UTF8, db.raw(), noop_function,
                                     nullptr, nullptr, forget_connection) != SQLITE_OK) {
        g_indexes.erase(db.raw());
        return nullptr;
      }
    }
    ix = slot.get();
  }
  std::string today = today_local();
  bool valid = !ix->token.empty() && ix->today == today && ix->cutoff == cutoff &&
               ix->data_version == data_version(db) && ix->schema_version == schema_version(db);
  if (valid) {
    try {
      auto& st = db.cached(
          "SELECT (SELECT token FROM temp.tillane_catalogue_state), (SELECT COUNT(*) FROM temp.sqlite_master "
          "WHERE type = 'trigger' AND name LIKE 'tillane_catalogue_%')");
      st.step();
      valid = st.opt_text(0) == ix->token && st.i64(1) == kTempTriggers;
      st.reset();
    } catch (const AppError&) {
      valid = false;
    }
  }
  if (!valid) {
    rebuild(db, *ix, today, cutoff);
    return ix;
  }
  std::vector<std::string> dirty;
  {
    auto& st = db.cached("SELECT product_id FROM temp.tillane_catalogue_dirty");
    while (st.step()) dirty.push_back(st.text(0));
    st.reset();
  }
  if (dirty.empty()) return ix;
  if (dirty.size() > 5000) {
    rebuild(db, *ix, today, cutoff);
    return ix;
  }
  for (const auto& id : dirty) refresh(db, *ix, id);
  db.exec("DELETE FROM temp.tillane_catalogue_dirty");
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
  bool prefix_has_wildcard = false;
};

Query compile(const std::string& t) {
  Query q;
  SearchPatterns p = search_patterns(t);
  q.core = lower(p.contains.substr(1, p.contains.size() - 2));
  q.exact = p.exact;
  q.prefix = lower(p.prefix.substr(0, p.prefix.size() - 1));
  q.prefix_has_wildcard = q.prefix.find('_') != std::string::npos;
  q.attr_piece = lower(p.attr_word.substr(1, p.attr_word.size() - 2));
  std::string w = p.words.substr(1);  // "a%b%" → pieces
  size_t start = 0;
  while (start < w.size()) {
    size_t end = w.find('%', start);
    if (end == std::string::npos) end = w.size();
    if (end > start) q.words.push_back(lower(w.substr(start, end - start)));
    start = end + 1;
  }
  for (const auto& piece : q.words)
    for (unsigned char c : piece)
      if (c != '_') q.mask |= uint64_t{1} << mask_bit(c);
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
  return find_piece(q.attr_piece, e.attr(), 0) ? 1 : 0;
}

}  // namespace

int64_t catalogue_rebuild_count() { return g_rebuilds.load(); }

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
  auto is_match = [&](uint32_t idx) {
    const Entry& e = ix->entries[idx];
    if (!e.active) return false;
    if (!hits.empty() && std::find(hits.begin(), hits.end(), idx) != hits.end()) return true;
    return text_match(e, q);
  };

  // Names that start with the prefix form one run of the name order.
  size_t lo = 0, hi = 0;
  if (!q.prefix_has_wildcard) {
    auto key_less = [&](uint32_t a, const std::string& p) { return ix->entries[a].name() < std::string_view(p); };
    lo = std::lower_bound(ix->order.begin(), ix->order.end(), q.prefix, key_less) - ix->order.begin();
    hi = lo;
    while (hi < ix->order.size() && ix->entries[ix->order[hi]].name().starts_with(q.prefix)) ++hi;
  }

  std::vector<std::string> out;
  auto full = [&] { return static_cast<int64_t>(out.size()) >= limit; };
  for (int in_stock : {1, 0}) {
    for (int attr : {1, 0, -1}) {
      auto group = [&](uint32_t idx) {
        const Entry& e = ix->entries[idx];
        return e.active && (e.sellable > 0) == (in_stock == 1) && (attr == -1 ? !e.has_attr : e.has_attr) &&
               attr_rank(e, q) == attr;
      };
      if (!q.prefix_has_wildcard) {
        // Names with the prefix: they match the contains pattern already.
        for (size_t i = lo; i < hi && !full(); ++i)
          if (group(ix->order[i])) out.push_back(ix->entries[ix->order[i]].id);
        for (size_t i = 0; i < ix->order.size() && !full(); ++i) {
          if (i == lo && hi > lo) {
            i = hi - 1;
            continue;
          }
          uint32_t idx = ix->order[i];
          if (group(idx) && is_match(idx)) out.push_back(ix->entries[idx].id);
        }
      } else {
        for (int pref : {1, 0}) {
          for (size_t i = 0; i < ix->order.size() && !full(); ++i) {
            uint32_t idx = ix->order[i];
            if (group(idx) && prefix_match(ix->entries[idx], q) == (pref == 1) && is_match(idx))
              out.push_back(ix->entries[idx].id);
          }
        }
      }
      if (full()) return out;
    }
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
  for (const auto& e : ix->entries) {
    if (!e.live) continue;
    c.stock_value += e.value;
    if (!e.active) continue;
    ++c.all;
    if (e.sellable < e.min_stock) ++c.low;
    if (e.sellable == 0) ++c.out;
    if (e.expiring) ++c.expiring;
    if (e.rx) ++c.rx;
    if (e.controlled) ++c.controlled;
  }
  for (const auto& [id, v] : ix->orphan_value) c.stock_value += v;

  std::optional<uint32_t> want_category;
  if (category && !category->empty()) {
    auto it = ix->categories.find(*category);
    want_category = it == ix->categories.end() ? UINT32_MAX : it->second;
  }
  std::string core;
  for (char ch : trimmed_q)
    if (ch != '%' && ch != '_') core.push_back(ch);
  core = lower(core);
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
  for (uint32_t idx : ix->order) {
    if (static_cast<int64_t>(page.ids.size()) >= limit) break;
    const Entry& e = ix->entries[idx];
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
  if (ids.empty()) return {};
  std::string cond = "id IN (";
  for (size_t i = 0; i < ids.size(); ++i) cond += (i ? ", ?" : "?") + std::to_string(i + 3);
  cond += ")";
  auto rows = load_product_summaries(db, cond, ids, "name", static_cast<int64_t>(ids.size()), 0, with_batches);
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

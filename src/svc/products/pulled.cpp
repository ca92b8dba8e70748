#include "svc/products/pulled.h"

#include <algorithm>
#include <optional>

#include "svc/products/search_index.h"

namespace tillane {

namespace {

// Past this many names the oldest are dropped.
constexpr size_t kKept = 50000;
// Rows are kept for the newest names only; a reader further behind reads.
constexpr uint64_t kKeptRows = 5000;
// A page naming more products hands over no rows: its readers rebuild.
constexpr size_t kMostRead = 5000;

PulledLog& products_log() {
  static PulledLog log;
  return log;
}

// The product of a units, pharmacy, batch or movement row already stored.
std::optional<std::string> stored_owner(db::Db& db, const std::string& tbl, const std::string& key) {
  const char* sql = nullptr;
  if (tbl == "product_units") sql = "SELECT product_id FROM product_units WHERE id = ?1";
  if (tbl == "batches") sql = "SELECT product_id FROM batches WHERE id = ?1";
  if (tbl == "stock_movements") sql = "SELECT product_id FROM stock_movements WHERE id = ?1";
  if (!sql) return std::nullopt;
  auto& st = db.cached(sql);
  st.bind(1, key);
  std::optional<std::string> out;
  if (st.step()) out = st.opt_text(0);
  st.reset();
  return out;
}

}  // namespace

PulledProducts::PulledProducts() { products_log().begin(); }

PulledProducts::~PulledProducts() { products_log().publish(std::move(ids_), unknown_, std::move(rows_)); }

void PulledProducts::commit(db::Db& db, db::Tx& tx) {
  // Each product once, with every part its rows touched.
  std::vector<std::pair<std::string, uint8_t>> noted;
  for (size_t k = 0; k < ids_.size(); ++k) noted.emplace_back(ids_[k], parts_[k]);
  std::sort(noted.begin(), noted.end());
  std::vector<std::string> ids;
  std::vector<uint8_t> parts;
  for (auto& [id, part] : noted) {
    if (!ids.empty() && ids.back() == id) {
      parts.back() |= part;
      continue;
    }
    ids.push_back(id);
    parts.push_back(part);
  }
  std::vector<CatalogueRows> read;
  // A savepoint's commit is not the end: the outer transaction may yet roll back.
  if (!unknown_ && !tx.nested() && ids.size() <= kMostRead) {
    try {
      read = read_catalogue_rows(db, ids, parts);
    } catch (const AppError&) {
      read.clear();  // the readers read them
    }
  }
  tx.commit();
  if (read.empty()) return;
  // Folded once here, outside the write lock, rather than by every index.
  std::vector<std::shared_ptr<const CatalogueRows>> rows;
  rows.reserve(read.size());
  for (auto& r : read) {
    fold_catalogue_rows(r);
    rows.push_back(std::make_shared<const CatalogueRows>(std::move(r)));
  }
  ids_ = std::move(ids);
  rows_ = std::move(rows);
}

void PulledProducts::note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row) {
  if (tbl == "products" || tbl == "pharma_products") {
    ids_.push_back(key);
    parts_.push_back(CatalogueRows::kProduct);
    return;
  }
  uint8_t part = tbl == "product_units" ? CatalogueRows::kUnits : CatalogueRows::kStock;
  if (tbl != "product_units" && tbl != "batches" && tbl != "stock_movements") return;
  // The row's product now and, for a row moved or deleted, before.
  if (row) {
    auto p = row->find("product_id");
    if (p != row->end() && p->is_string()) {
      ids_.push_back(p->get<std::string>());
      parts_.push_back(part);
    }
  }
  try {
    if (auto before = stored_owner(db, tbl, key)) {
      ids_.push_back(*before);
      parts_.push_back(part);
    }
  } catch (const AppError&) {
    unknown_ = true;
  }
}

void PulledLog::begin() {
  std::lock_guard g(mu_);
  ++in_flight_;
}

void PulledLog::publish(std::vector<std::string> ids, bool unknown,
                        std::vector<std::shared_ptr<const CatalogueRows>> rows) {
  std::lock_guard g(mu_);
  if (unknown) ids.assign(1, std::string());
  if (rows.size() != ids.size()) rows.clear();
  for (size_t k = 0; k < ids.size(); ++k) {
    names_.push_back(std::move(ids[k]));
    rows_.push_back(rows.empty() ? nullptr : std::move(rows[k]));
    ++serial_;
  }
  while (names_.size() > kKept) {
    names_.pop_front();
    rows_.pop_front();
    ++oldest_;
  }
  for (rows_from_ = std::max(rows_from_, oldest_); serial_ >= rows_from_ + kKeptRows; ++rows_from_)
    rows_[rows_from_ - oldest_].reset();
  --in_flight_;
}

PulledSince PulledLog::since(uint64_t serial, bool with_rows) {
  std::lock_guard g(mu_);
  PulledSince out;
  out.settled = in_flight_ == 0;
  out.serial = serial_;
  if (serial + 1 < oldest_) {
    out.complete = false;
    return out;
  }
  const size_t n = static_cast<size_t>(serial_ - serial);
  out.ids.reserve(n);
  if (with_rows) out.rows.reserve(n);
  bool any_rows = false;
  for (uint64_t s = serial + 1; s <= serial_; ++s) {
    const std::string& id = names_[s - oldest_];
    if (id.empty()) {
      out.complete = false;
      out.ids.clear();
      out.rows.clear();
      return out;
    }
    const auto& rows = rows_[s - oldest_];
    if (with_rows) out.rows.push_back(rows);
    out.ids.push_back(with_rows && rows ? std::string() : id);
    any_rows = any_rows || (with_rows && rows);
  }
  if (!any_rows) out.rows.clear();
  return out;
}

uint64_t PulledLog::serial_now() {
  std::lock_guard g(mu_);
  return serial_;
}

PulledSince pulled_products_since(uint64_t serial, bool with_rows) { return products_log().since(serial, with_rows); }

uint64_t pulled_serial_now() { return products_log().serial_now(); }

}  // namespace tillane

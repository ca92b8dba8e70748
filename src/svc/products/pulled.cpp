#include "svc/products/pulled.h"

#include <optional>

namespace tillane {

namespace {

// Past this many names the oldest are dropped.
constexpr size_t kKept = 50000;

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

PulledProducts::~PulledProducts() { products_log().publish(std::move(ids_), unknown_); }

void PulledProducts::note(db::Db& db, const std::string& tbl, const std::string& key, const Json* row) {
  if (tbl == "products" || tbl == "pharma_products") {
    ids_.push_back(key);
    return;
  }
  if (tbl != "product_units" && tbl != "batches" && tbl != "stock_movements") return;
  // The row's product now and, for a row moved or deleted, before.
  if (row) {
    auto p = row->find("product_id");
    if (p != row->end() && p->is_string()) ids_.push_back(p->get<std::string>());
  }
  try {
    if (auto before = stored_owner(db, tbl, key)) ids_.push_back(*before);
  } catch (const AppError&) {
    unknown_ = true;
  }
}

void PulledLog::begin() {
  std::lock_guard g(mu_);
  ++in_flight_;
}

void PulledLog::publish(std::vector<std::string> ids, bool unknown) {
  std::lock_guard g(mu_);
  if (unknown) ids.assign(1, std::string());
  for (auto& id : ids) {
    names_.push_back(std::move(id));
    ++serial_;
  }
  while (names_.size() > kKept) {
    names_.pop_front();
    ++oldest_;
  }
  --in_flight_;
}

PulledSince PulledLog::since(uint64_t serial) {
  std::lock_guard g(mu_);
  PulledSince out;
  out.settled = in_flight_ == 0;
  out.serial = serial_;
  if (serial + 1 < oldest_) {
    out.complete = false;
    return out;
  }
  for (uint64_t s = serial + 1; s <= serial_; ++s) {
    const std::string& id = names_[s - oldest_];
    if (id.empty()) {
      out.complete = false;
      out.ids.clear();
      return out;
    }
    out.ids.push_back(id);
  }
  return out;
}

uint64_t PulledLog::serial_now() {
  std::lock_guard g(mu_);
  return serial_;
}

PulledSince pulled_products_since(uint64_t serial) { return products_log().since(serial); }

uint64_t pulled_serial_now() { return products_log().serial_now(); }

}  // namespace tillane

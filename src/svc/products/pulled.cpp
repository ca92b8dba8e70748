#include "svc/products/pulled.h"

#include <deque>
#include <mutex>
#include <optional>

namespace tillane {

namespace {

// Past this many names the oldest are dropped; a reader further behind reads everything.
constexpr size_t kKept = 50000;

struct Registry {
  std::mutex mu;
  uint64_t serial = 0;  // of the last published name
  uint64_t oldest = 1;  // the serial of names[0]
  std::deque<std::string> names;  // an empty name stands for "everything"
  int in_flight = 0;
};

Registry& registry() {
  static Registry r;
  return r;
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

PulledProducts::PulledProducts() {
  std::lock_guard g(registry().mu);
  ++registry().in_flight;
}

PulledProducts::~PulledProducts() {
  Registry& r = registry();
  std::lock_guard g(r.mu);
  if (unknown_) ids_.assign(1, std::string());
  for (auto& id : ids_) {
    r.names.push_back(std::move(id));
    ++r.serial;
  }
  while (r.names.size() > kKept) {
    r.names.pop_front();
    ++r.oldest;
  }
  --r.in_flight;
}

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

PulledSince pulled_products_since(uint64_t serial) {
  Registry& r = registry();
  std::lock_guard g(r.mu);
  PulledSince out;
  out.settled = r.in_flight == 0;
  out.serial = r.serial;
  if (serial + 1 < r.oldest) {
    out.complete = false;
    return out;
  }
  for (uint64_t s = serial + 1; s <= r.serial; ++s) {
    const std::string& id = r.names[s - r.oldest];
    if (id.empty()) {
      out.complete = false;
      out.ids.clear();
      return out;
    }
    out.ids.push_back(id);
  }
  return out;
}

uint64_t pulled_serial_now() {
  Registry& r = registry();
  std::lock_guard g(r.mu);
  return r.serial;
}

}  // namespace tillane

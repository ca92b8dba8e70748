// Which batches a sale line is taken from, and the refill count of a
// prescription after a sale. Both run on the caller's connection inside the
// sale's transaction; the caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tillane {

struct BatchShare {
  std::string batch_id;
  int64_t qty = 0;  // base units, at least 1
  double cost_per_base = 0;
};

// The chosen batch first when it is usable, then first expiry first out,
// undated batches last, oldest created first among equals. Expired and empty
// batches are never used. Invalid "NOT_ENOUGH:{usable stock}" when short.
// Writes nothing.
std::vector<BatchShare> pick_batches_fefo(db::Db& db, const std::string& product_id, int64_t needed,
                                          const std::optional<std::string>& chosen_batch,
                                          const std::string& today);

// Recounts the prescription's refills from its completed sales (the first
// dispensing is not a refill) and completes it once they pass the allowance.
void update_prescription_refills(db::Db& db, const std::string& prescription_id);

}  // namespace tillane

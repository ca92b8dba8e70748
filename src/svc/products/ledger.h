// The stock ledger: batches of a product and the append-only list of stock
// movements. These are the only writers of batches.qty_on_hand. They run on
// the caller's connection inside the caller's transaction, without their own
// permission check or lock; the caller holds the database mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tillane {

// Name-based UUID version 5 (OID name space) of "tillane-batch|{product}|{batch_no}".
std::string batch_uuid_v5(std::string_view product_id, std::string_view batch_no);

// Digits grouped by thousands for messages: 1000000000 → "1,000,000,000".
std::string grouped(int64_t n);

// Finds the product's batch by number or creates it with stock 0. The incoming
// quantity only weights the cost average; no stock is moved here. A cost that
// is not finite or beyond kMaxCost is refused with Invalid.
std::string find_or_create_batch(db::Db& db, const std::string& product_id, const std::string& batch_no,
                                 const std::optional<std::string>& mfg_date,
                                 const std::optional<std::string>& exp_date, int64_t incoming_qty,
                                 double cost_per_base);

// Appends one movement and adds its quantity to the batch's stock on hand.
// A quantity of 0 writes nothing. Refused with Invalid, before anything is
// written: a quantity or a resulting stock on hand outside ±kMaxQuantity, and
// a cost outside the cost bounds. The movement takes `id` when given (a
// movement several computers must write as one row), else a new id.
void record_stock_movement(db::Db& db, const std::string& product_id, const std::string& batch_id, int64_t qty,
                           std::string_view kind, const std::optional<std::string>& ref_type,
                           const std::optional<std::string>& ref_id, double cost_per_base,
                           const std::optional<std::string>& note, const std::optional<std::string>& user_id,
                           std::string_view device_id, const std::optional<std::string>& id = std::nullopt);

// Sets a batch's stock on hand to the sum of its movements.
void rebuild_batch_stock(db::Db& db, const std::string& batch_id);

}  // namespace tillane

// Stock transfers between branches: sending stock out of this computer's
// batches, confirming on the receiving branch that it arrived (into the same
// batch ids), and the sender taking back a transfer still in transit. Each
// checks `transfer_stock` first and writes its rows, movements and audit entry
// in one transaction (a savepoint inside a caller's). The caller holds the
// database mutex and wakes the sync worker after the commit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

struct TransferLineInput {
  std::string product_id;
  std::string batch_id;
  int64_t qty_base = 0;
};

struct TransferInput {
  std::string to_branch_id;
  std::vector<TransferLineInput> lines;
  std::optional<std::string> note;
};

// Reads the `input` record; throws DecodeError on a bad shape.
TransferInput decode_transfer_input(const Json& v);

// The id of line `index` of a transfer sent with `count` lines. A receiving
// computer tells from the ids alone whether every line has arrived.
std::string transfer_line_id(const std::string& transfer_id, size_t index, size_t count);

// The id of a stock movement of one transfer line that every computer of a
// branch writes as one row: `kind` "receipt", "cancel", and "undo-receipt" /
// "undo-cancel" for taking back a decision the cloud did not keep.
std::string transfer_movement_id(std::string_view kind, std::string_view line_id);

// Sends the lines to another branch; returns the new transfer's id.
std::string create_transfer(db::Db& db, const Session& session, const std::string& device_id,
                            const TransferInput& input);

// Puts an incoming transfer's stock into this computer's batches. Refused
// until the transfer's lines and batches have all arrived here.
void receive_transfer(db::Db& db, const Session& session, const std::string& device_id, const std::string& id);

// Puts the stock of a transfer this branch sent back into its batches.
void cancel_transfer(db::Db& db, const Session& session, const std::string& device_id, const std::string& id);

}  // namespace tillane

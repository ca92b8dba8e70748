#include "svc/purchases/transfers.h"

#include <set>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "svc/products/ledger.h"
#include "svc/purchases/transfer_record.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

TransferLineInput decode_transfer_line(const Json& v) {
  RecordReader r(v, "TransferLineInput", {"productId", "batchId", "qtyBase"});
  return TransferLineInput{r.text("productId"), r.text("batchId"), r.integer("qtyBase")};
}

struct StoredLine {
  std::string id;
  std::string product_id;
  std::string batch_id;
  int64_t qty_base = 0;
  double cost_per_base = 0;
};

std::vector<StoredLine> stored_lines(db::Db& db, const std::string& transfer_id) {
  auto& st = db.cached("SELECT id, product_id, batch_id, qty_base, cost_per_base FROM transfer_lines "
                       "WHERE transfer_id = ?1");
  st.bind_all(transfer_id);
  std::vector<StoredLine> out;
  while (st.step()) out.push_back(StoredLine{st.text(0), st.text(1), st.text(2), st.i64(3), st.real(4)});
  st.reset();
  return out;
}

// True when the lines held here are all the lines the transfer was sent with.
bool all_lines_here(const std::string& transfer_id, const std::vector<StoredLine>& lines) {
  std::set<std::string> expected;
  for (size_t i = 0; i < lines.size(); ++i) expected.insert(transfer_line_id(transfer_id, i, lines.size()));
  for (const auto& l : lines)
    if (!expected.contains(l.id)) return false;
  return true;
}

const char* const kNoLinesYet = "The items of this transfer haven't arrived on this computer yet. Try again in a minute.";
const char* const kNotFullyHere =
    "This transfer hasn't fully arrived on this computer yet. Try again after the next sync.";

[[noreturn]] void fail_closed(std::string status) {
  for (char& c : status)
    if (c == '_') c = ' ';
  fail_invalid("This transfer is already " + status + ".");
}

}  // namespace

TransferInput decode_transfer_input(const Json& v) {
  RecordReader r(v, "TransferInput", {"toBranchId", "lines", "note"});
  TransferInput in;
  in.to_branch_id = r.text("toBranchId");
  r.required("lines");
  in.lines = r.list("lines", decode_transfer_line);
  in.note = r.opt_text("note");
  return in;
}

std::string transfer_line_id(const std::string& transfer_id, size_t index, size_t count) {
  return name_uuid_v5("tillane-transfer-line|" + transfer_id + "|" + std::to_string(index) + "|" +
                      std::to_string(count));
}

std::string transfer_movement_id(std::string_view kind, std::string_view line_id) {
  return name_uuid_v5("tillane-transfer-" + std::string(kind) + "|" + std::string(line_id));
}

std::string create_transfer(db::Db& db, const Session& session, const std::string& device_id,
                            const TransferInput& in) {
  require_perm(session, Perm::transfer_stock, "transfer stock");
  std::string here = current_branch_id(db);
  if (in.to_branch_id == here) fail_invalid("Choose another branch to send the stock to.");
  if (in.lines.empty()) fail_invalid("Add at least one item.");
  if (!text_within(in.note, kMaxNoteLength)) fail_invalid(too_long("The note", kMaxNoteLength));

  db::Tx tx(db);
  auto dest = db.opt_text("SELECT name FROM branches WHERE id = ?1", in.to_branch_id);
  if (!dest) fail_invalid("That branch isn't known on this computer yet.");
  std::string id = new_id();
  std::string number = next_doc_number(db, "TR", "transfer");
  std::string now = now_rfc3339();
  db.run("INSERT INTO transfers(id, number, from_branch_id, to_branch_id, status, note, value, created_by, "
         "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'in_transit', ?5, 0, ?6, ?7, ?7)",
         id, number, here, in.to_branch_id, trim_opt(in.note), session.user_id, now);

  const std::string note = "To " + *dest;
  double value = 0.0;
  for (size_t i = 0; i < in.lines.size(); ++i) {
    const TransferLineInput& l = in.lines[i];
    if (l.qty_base <= 0) fail_invalid("Quantities must be more than zero.");
    auto& b = db.cached(
        "SELECT b.qty_on_hand, b.cost_per_base, b.batch_no, p.name FROM batches b JOIN products p "
        "ON p.id = b.product_id WHERE b.id = ?1 AND b.product_id = ?2");
    b.bind_all(l.batch_id, l.product_id);
    if (!b.step()) {
      b.reset();
      throw AppError::no_rows();
    }
    int64_t on_hand = b.i64(0);
    double cost = b.real(1);
    std::string batch_no = b.text(2);
    std::string name = b.text(3);
    b.reset();
    if (l.qty_base > on_hand)
      fail_invalid(name + " batch " + batch_no + " only has " + std::to_string(on_hand) + " in stock here.");
    db.cached("INSERT INTO transfer_lines(id, transfer_id, product_id, batch_id, qty_base, cost_per_base) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(transfer_line_id(id, i, in.lines.size()), id, l.product_id, l.batch_id, l.qty_base, cost)
        .run();
    record_stock_movement(db, l.product_id, l.batch_id, -l.qty_base, "transfer_out", std::string("transfer"), id,
                          cost, note, session.user_id, device_id);
    value += static_cast<double>(l.qty_base) * cost;
  }
  db.run("UPDATE transfers SET value = ?1 WHERE id = ?2", value, id);
  write_audit(db, session, device_id, "transfer_out", "transfer", id,
              "Sent transfer " + number + " to " + *dest + " · " + std::to_string(in.lines.size()) + " items");
  tx.commit();
  return id;
}

void receive_transfer(db::Db& db, const Session& session, const std::string& device_id, const std::string& id) {
  require_perm(session, Perm::transfer_stock, "receive transfers");
  std::string here = current_branch_id(db);

  db::Tx tx(db);
  auto& t = db.cached(
      "SELECT t.number, t.to_branch_id, t.status, COALESCE(b.name, 'another branch') FROM transfers t "
      "LEFT JOIN branches b ON b.id = t.from_branch_id WHERE t.id = ?1");
  t.bind_all(id);
  if (!t.step()) {
    t.reset();
    throw AppError::no_rows();
  }
  std::string number = t.text(0);
  std::string to_branch = t.text(1);
  std::string status = t.text(2);
  std::string from_name = t.text(3);
  t.reset();
  if (to_branch != here) fail_invalid("This transfer is for another branch.");
  if (status != "in_transit") fail_closed(status);

  auto lines = stored_lines(db, id);
  if (lines.empty()) fail_invalid(kNoLinesYet);
  if (!all_lines_here(id, lines)) fail_invalid(kNotFullyHere);
  for (const auto& l : lines)
    if (!db.opt_i64("SELECT 1 FROM batches WHERE id = ?1", l.batch_id))
      fail_invalid("Some items of this transfer haven't arrived on this computer yet. Try again in a minute.");

  // Every computer of the branch writes a line's receipt under one id, so a
  // transfer received on two of them still counts once. A receipt already
  // pulled from another computer is here with its stock.
  const std::string note = "From " + from_name;
  for (const auto& l : lines) {
    std::string movement_id = transfer_movement_id("receipt", l.id);
    if (db.opt_i64("SELECT 1 FROM stock_movements WHERE id = ?1", movement_id)) continue;
    record_stock_movement(db, l.product_id, l.batch_id, l.qty_base, "transfer_in", std::string("transfer"), id,
                          l.cost_per_base, note, session.user_id, device_id, movement_id);
  }
  db.run("UPDATE transfers SET status = 'received', received_by = ?1, received_at = ?2, updated_at = ?2 "
         "WHERE id = ?3",
         session.user_id, now_rfc3339(), id);
  write_audit(db, session, device_id, "transfer_in", "transfer", id,
              "Received transfer " + number + " from " + from_name);
  tx.commit();
}

void cancel_transfer(db::Db& db, const Session& session, const std::string& device_id, const std::string& id) {
  require_perm(session, Perm::transfer_stock, "cancel transfers");
  std::string here = current_branch_id(db);

  db::Tx tx(db);
  auto& t = db.cached("SELECT number, from_branch_id, status FROM transfers WHERE id = ?1");
  t.bind_all(id);
  if (!t.step()) {
    t.reset();
    throw AppError::no_rows();
  }
  std::string number = t.text(0);
  std::string from_branch = t.text(1);
  std::string status = t.text(2);
  t.reset();
  if (from_branch != here) fail_invalid("Only the branch that sent it can cancel a transfer.");
  if (status != "in_transit") fail_closed(status);

  // Another computer of the sending branch may hold only some of the lines,
  // or none yet: cancelling then would put back nothing of what was sent.
  auto lines = stored_lines(db, id);
  if (lines.empty()) fail_invalid(kNoLinesYet);
  if (!all_lines_here(id, lines)) fail_invalid(kNotFullyHere);
  // As with receipts: one cancel movement per line, whichever computer of
  // the sending branch wrote it.
  for (const auto& l : lines) {
    std::string movement_id = transfer_movement_id("cancel", l.id);
    if (db.opt_i64("SELECT 1 FROM stock_movements WHERE id = ?1", movement_id)) continue;
    record_stock_movement(db, l.product_id, l.batch_id, l.qty_base, "transfer_in", std::string("transfer"), id,
                          l.cost_per_base, std::string("Transfer cancelled"), session.user_id, device_id, movement_id);
  }
  db.run("UPDATE transfers SET status = 'cancelled', updated_at = ?1 WHERE id = ?2", now_rfc3339(), id);
  write_audit(db, session, device_id, "transfer_cancel", "transfer", id,
              "Cancelled transfer " + number + "; stock returned");
  tx.commit();
}

}  // namespace tillane

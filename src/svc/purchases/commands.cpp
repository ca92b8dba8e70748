// The supplier, purchase, reorder and transfer commands: decode the
// arguments, copy the session, check the permission, lock the database, call
// the service, encode. The transfer commands wake the sync worker after their
// commit, while they still hold the database.
#include "svc/purchases/commands.h"
#include "svc/purchases/purchase_orders.h"
#include "svc/purchases/purchase_record.h"
#include "svc/purchases/receive.h"
#include "svc/purchases/reorder.h"
#include "svc/purchases/supplier_ledger.h"
#include "svc/purchases/supplier_record.h"
#include "svc/purchases/supplier_save.h"
#include "svc/purchases/transfer_record.h"
#include "svc/purchases/transfers.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_purchase_commands(CommandTable& table) {
  table.add("list_suppliers", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return suppliers_json(list_suppliers(*db));
  });

  table.add("get_supplier", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return get_supplier(*db, id);
  });

  table.add("save_supplier", [](AppState& state, const Args& a) -> Json {
    SupplierInput in = a.record("input", decode_supplier_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    return save_supplier_tx(*db, s, state.device_id, in);
  });

  table.add("pay_supplier", [](AppState& state, const Args& a) -> Json {
    SupplierPaymentInput in{a.text("supplierId"), a.integer("amount"), a.text("method"), a.opt_text("note")};
    Session s = require_session(state);
    require_perm(s, Perm::suppliers, "pay suppliers");
    check_supplier_payment_amount(in.amount);
    auto db = state.lock_db();
    return pay_supplier_tx(*db, s, state.device_id, in);
  });

  table.add("list_purchases", [](AppState& state, const Args& a) -> Json {
    auto status = a.opt_text("status");
    auto q = a.opt_text("q");
    auto supplier_id = a.opt_text("supplierId");
    require_session(state);
    auto db = state.lock_db();
    return purchase_rows_json(list_purchases(*db, status, q, supplier_id));
  });

  table.add("get_purchase", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return get_purchase(*db, id);
  });

  table.add("save_purchase_order", [](AppState& state, const Args& a) -> Json {
    OrderInput in = a.record("input", decode_order_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    return save_purchase_order_tx(*db, s, state.device_id, in);
  });

  table.add("cancel_purchase", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    require_perm(s, Perm::receive_purchases, "cancel purchase orders");
    auto db = state.lock_db();
    cancel_purchase(*db, s, state.device_id, id);
    return nullptr;
  });

  table.add("receive_purchase", [](AppState& state, const Args& a) -> Json {
    ReceiveInput in = a.record("input", decode_receive_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    return receive_purchase(*db, s, state.device_id, in);
  });

  table.add("reorder_suggestions", [](AppState& state, const Args&) -> Json {
    require_session(state);
    std::vector<ReorderSuggestion> rows;
    {
      auto db = state.lock_db();
      rows = reorder_suggestion_rows(*db);
    }
    return reorder_suggestions_json(rows);
  });

  table.add("create_reorder_orders", [](AppState& state, const Args& a) -> Json {
    auto picks = a.record("picks", decode_reorder_picks);
    Session s = require_session(state);
    auto db = state.lock_db();
    return create_reorder_orders(*db, s, state.device_id, picks);
  });

  table.add("list_transfers", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return list_transfers(*db, current_branch_id(*db));
  });

  table.add("get_transfer", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return get_transfer(*db, current_branch_id(*db), id);
  });

  table.add("list_branches", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return list_branches(*db, current_branch_id(*db));
  });

  table.add("create_transfer_cmd", [](AppState& state, const Args& a) -> Json {
    TransferInput in = a.record("input", decode_transfer_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    std::string id = create_transfer(*db, s, state.device_id, in);
    request_sync(*state.sync_wake);
    return id;
  });

  table.add("receive_transfer_cmd", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    auto db = state.lock_db();
    receive_transfer(*db, s, state.device_id, id);
    request_sync(*state.sync_wake);
    return nullptr;
  });

  table.add("cancel_transfer_cmd", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    auto db = state.lock_db();
    cancel_transfer(*db, s, state.device_id, id);
    request_sync(*state.sync_wake);
    return nullptr;
  });
}

}  // namespace tillane

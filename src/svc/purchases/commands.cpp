// The supplier and purchase commands: decode the arguments, copy the
// session, check the permission, lock the database, call the service, encode.
#include "app/commands.h"
#include "svc/purchases/purchase_orders.h"
#include "svc/purchases/purchase_record.h"
#include "svc/purchases/receive.h"
#include "svc/purchases/supplier_ledger.h"
#include "svc/purchases/supplier_record.h"
#include "svc/purchases/supplier_save.h"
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
    require_perm(s, "suppliers", "pay suppliers");
    check_supplier_payment_amount(in.amount);
    auto db = state.lock_db();
    return pay_supplier_tx(*db, s, state.device_id, in);
  });

  table.add("list_purchases", [](AppState& state, const Args& a) -> Json {
    auto status = a.opt_text("status");
    auto q = a.opt_text("q");
    require_session(state);
    auto db = state.lock_db();
    return purchase_rows_json(list_purchases(*db, status, q));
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
    require_perm(s, "receive_purchases", "cancel purchase orders");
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
}

}  // namespace tillane

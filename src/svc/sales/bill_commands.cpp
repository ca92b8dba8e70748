// Sales history, held bills, cleared carts and returns: decode the arguments,
// copy the session, lock the database, check the permission where there is
// one, call the service, encode.
#include "svc/sales/commands.h"
#include "svc/sales/held.h"
#include "svc/sales/history.h"
#include "svc/sales/return_input.h"
#include "svc/sales/returns.h"
#include "svc/setup/approvals.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_bill_commands(CommandTable& table) {
  table.add("list_sales", [](AppState& state, const Args& a) -> Json {
    SalesFilter f = a.record("filter", decode_sales_filter);
    require_session(state);
    auto db = state.lock_db();
    return list_sales(*db, f);
  });

  table.add("hold_sale", [](AppState& state, const Args& a) -> Json {
    std::string label = a.text("label");
    auto customer_id = a.opt_text("customerId");
    Json payload = a.value("payload");
    Session s = require_session(state);
    auto db = state.lock_db();
    return hold_sale(*db, s, label, customer_id, payload);
  });

  table.add("list_held", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return list_held(*db);
  });

  table.add("delete_held", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    delete_held(*db, id);
    return nullptr;
  });

  table.add("log_cleared_sale", [](AppState& state, const Args& a) -> Json {
    int64_t items = a.integer("items");
    int64_t total = a.integer("total");
    Session s = require_session(state);
    auto db = state.lock_db();
    log_cleared_sale(*db, s, state.device_id, items, total);
    return nullptr;
  });

  table.add("create_return_cmd", [](AppState& state, const Args& a) -> Json {
    ReturnInput in = a.record("input", decode_return_input);
    Session s = require_session(state);
    check_approval_ahead(state, in.approval);
    auto db = state.lock_db();
    auto approver = require_or_approve(state, *db, s, Perm::refund, "refund a sale", in.approval);
    return return_result_json(create_return(*db, s, state.device_id, in, approver));
  });
}

}  // namespace tillane

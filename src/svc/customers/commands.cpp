// The customer commands: decode the arguments, copy the session, check the
// permission, lock the database, call the service, encode.
#include "svc/customers/commands.h"
#include "svc/customers/customer_ledger.h"
#include "svc/customers/customer_page.h"
#include "svc/customers/customer_save.h"
#include "svc/customers/customer_search.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_customer_commands(CommandTable& table) {
  table.add("search_customers", [](AppState& state, const Args& a) -> Json {
    std::string q = a.text("q");
    require_session(state);
    auto db = state.lock_db();
    return customers_json(search_customers(*db, q));
  });

  table.add("list_customers", [](AppState& state, const Args& a) -> Json {
    std::string filter = a.text("filter");
    auto q = a.opt_text("q");
    require_session(state);
    auto db = state.lock_db();
    return customers_json(list_customers(*db, filter, q));
  });

  table.add("save_customer", [](AppState& state, const Args& a) -> Json {
    CustomerInput in = a.record("input", decode_customer_input);
    Session s = require_session(state);
    auto db = state.lock_db();
    return customer_json(save_customer_tx(*db, s, state.device_id, in));
  });

  table.add("receive_customer_payment", [](AppState& state, const Args& a) -> Json {
    PaymentInput in{a.text("customerId"), a.integer("amount"), a.text("method"), a.opt_text("note")};
    Session s = require_session(state);
    require_perm(s, Perm::sell, "take payments");
    check_payment_amount(in.amount);
    auto db = state.lock_db();
    return receive_customer_payment(*db, s, state.device_id, in);
  });

  table.add("get_customer", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return get_customer(*db, id);
  });
}

}  // namespace tillane

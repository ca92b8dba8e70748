// The sale and bill lookup commands: decode, copy the session, lock the
// database, call the service, encode.
#include "svc/sales/commands.h"
#include "base/text.h"
#include "svc/sales/sale_posting.h"
#include "svc/sales/sale_record.h"
#include "svc/setup/approvals.h"

namespace tillane {

void register_sale_commands(CommandTable& table) {
  table.add("complete_sale_cmd", [](AppState& state, const Args& a) -> Json {
    SaleInput in = a.record("input", decode_sale_input);
    Session s = require_session(state);
    check_approval_ahead(state, in.approval);
    check_approval_ahead(state, in.controlled_approval);
    auto db = state.lock_db();
    Json answer;
    complete_sale(state, *db, s, in, &answer);
    return answer;
  });

  table.add("get_sale", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    auto db = state.lock_db();
    return sale_json(load_sale_detail(*db, trim(id), s));
  });

  table.add("last_sale", [](AppState& state, const Args&) -> Json {
    Session s = require_session(state);
    auto db = state.lock_db();
    auto& st = db->cached("SELECT id FROM sales WHERE device_id = ?1 ORDER BY created_at DESC LIMIT 1");
    st.bind_all(state.device_id);
    if (!st.step()) return nullptr;
    std::string id = st.text(0);
    st.reset();
    return sale_json(load_sale_detail(*db, id, s));
  });
}

}  // namespace tillane

// The prescription and doctor commands: decode the arguments, copy the
// session, check the permission, lock the database, call the service, encode.
#include "svc/rx/commands.h"
#include "svc/rx/doctors.h"
#include "svc/rx/images.h"
#include "svc/rx/prescription_save.h"
#include "svc/rx/prescription_record.h"
#include "svc/setup/permissions.h"

namespace tillane {

void register_rx_commands(CommandTable& table) {
  table.add("list_prescriptions", [](AppState& state, const Args& a) -> Json {
    std::string filter = a.text("filter");
    auto q = a.opt_text("q");
    auto customer_id = a.opt_text("customerId");
    require_session(state);
    auto db = state.lock_db();
    return prescriptions_json(list_prescriptions(*db, filter, q, customer_id));
  });

  table.add("get_prescription", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return prescription_json(get_prescription(*db, id));
  });

  table.add("close_prescription", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    Session s = require_session(state);
    require_perm(s, Perm::sell, "close prescriptions");
    auto db = state.lock_db();
    close_prescription(*db, s, state.device_id, id);
    return nullptr;
  });

  table.add("save_prescription", [](AppState& state, const Args& a) -> Json {
    RxInput in = a.record("input", decode_rx_input);
    Session s = require_session(state);
    require_perm(s, Perm::sell, "record prescriptions");
    check_rx_input(in);
    auto db = state.lock_db();
    return save_prescription(*db, s, state.device_id, state.data_dir, in);
  });

  table.add("prescription_image", [](AppState& state, const Args& a) -> Json {
    std::string id = a.text("id");
    require_session(state);
    auto db = state.lock_db();
    return json_or_null(prescription_image(*db, state.data_dir, id));
  });

  table.add("list_doctors", [](AppState& state, const Args&) -> Json {
    require_session(state);
    auto db = state.lock_db();
    return doctors_json(list_doctors(*db));
  });

  table.add("save_doctor", [](AppState& state, const Args& a) -> Json {
    Doctor d = a.record("input", decode_doctor);
    Session s = require_session(state);
    require_perm(s, Perm::sell, "add doctors");
    check_doctor(d);
    auto db = state.lock_db();
    return save_doctor(*db, d);
  });
}

}  // namespace tillane

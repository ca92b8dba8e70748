// Receipt printing, printers and the cash drawer. Each command builds its job
// while it holds the database (if it needs it at all) and sends it only after
// releasing the connection, so a slow printer never holds up the till.
#include "app/session.h"
#include "svc/printing/commands.h"
#include "db/clock.h"
#include "svc/printing/receipt.h"
#include "svc/printing/spooler.h"

namespace tillane {

namespace {

void send(const PrintJob& job) { system_spooler().spool_raw(job.printer, job.bytes, job.doc_name); }

}  // namespace

void register_printing_commands(CommandTable& table) {
  table.add_stateless("list_printers", [](const Args&) -> Json {
    Json names = Json::array();
    for (auto& n : system_spooler().list_printers()) names.push_back(std::move(n));
    return names;
  });

  table.add("print_receipt", [](AppState& state, const Args& a) -> Json {
    std::string sale_id = a.text("saleId");
    bool open_drawer = a.opt_bool("openDrawer").value_or(false);
    Session s = require_session(state);
    PrintJob job;
    {
      auto db = state.lock_db();
      job = receipt_job(*db, s, sale_id, open_drawer);
    }
    send(job);
    return nullptr;
  });

  table.add("test_print", [](AppState& state, const Args& a) -> Json {
    std::string printer = a.text("printer");
    require_session(state);
    send(test_print_job(std::move(printer), now()));
    return nullptr;
  });

  table.add("open_cash_drawer", [](AppState& state, const Args&) -> Json {
    require_session(state);
    PrintJob job;
    {
      auto db = state.lock_db();
      job = drawer_job(*db);
    }
    send(job);
    return nullptr;
  });
}

}  // namespace tillane

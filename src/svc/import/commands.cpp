// The import commands: decode the arguments, copy the session, check the
// import's permission, call the service, encode. The preview and the run are
// task commands on the worker pool; the run takes the database connection
// one batch of rows at a time.
#include "app/session.h"
#include "svc/import/commands.h"
#include "svc/import/import_run.h"

namespace tillane {

namespace {

bool decode_update_prices(const Json& v) {
  if (v.is_null()) return false;
  if (!v.is_object()) throw DecodeError("invalid type: " + describe_json(v) + ", expected struct ImportOptions");
  auto it = v.find("updatePrices");
  if (it == v.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw DecodeError("invalid type: " + describe_json(*it) + ", expected a boolean");
  return it->get<bool>();
}

}  // namespace

void register_import_commands(CommandTable& table) {
  table.add(
      "import_preview",
      [](AppState& state, const Args& a) -> Json {
        std::string kind = a.text("kind");
        std::string path = a.text("path");
        Session s = require_session(state);
        return import_preview_json(import_preview(s, kind, path));
      },
      RunMode::Task);

  table.add(
      "import_run",
      [](AppState& state, const Args& a) -> Json {
        std::string kind = a.text("kind");
        std::string path = a.text("path");
        ColumnMapping mapping = a.record("mapping", decode_column_mapping);
        bool update_prices = false;
        Json options;  // may be absent or null
        try {
          options = a.value("options");
        } catch (const ArgRefusal&) {
        }
        if (!options.is_null()) update_prices = a.record("options", decode_update_prices);
        Session s = require_session(state);
        return import_result_json(run_import(state, s, kind, path, mapping, update_prices));
      },
      RunMode::Task);

  // Polled by the import dialog while a run goes on; touches no database.
  table.add_stateless("import_progress", [](const Args&) -> Json {
    ImportProgressNow p = import_progress_now();
    return Json{{"running", p.running}, {"done", p.done}, {"total", p.total}};
  });

  table.add("import_template", [](AppState& state, const Args& a) -> Json {
    std::string kind = a.text("kind");
    std::string path = a.text("path");
    require_session(state);
    write_import_template(kind, path, state.data_dir);
    return nullptr;
  });
}

}  // namespace tillane

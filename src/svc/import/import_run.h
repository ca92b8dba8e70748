// The two steps of an import as the commands run them: the preview (the
// file's headers, first rows, row count and proposed mapping) and the run,
// which imports the rows in batches, taking the database connection for one
// batch at a time so the till can sell meanwhile. Also the templates.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "svc/import/column_mapping.h"
#include "svc/import/import_result.h"

namespace tillane {

struct ImportPreview {
  std::vector<std::string> headers;
  ImportTable rows;  // data rows 1 to 8
  int64_t total = 0;
  ColumnMapping mapping;
};
Json import_preview_json(const ImportPreview& p);

// Data rows in one batch: one transaction and one hold of the connection.
inline constexpr size_t kImportBatchRows = 200;

// The permission an import of `kind` needs, checked before the file is
// opened; nothing for an unknown kind (refused once the file is read).
void require_import_permission(const Session& session, std::string_view kind);

// Reads the file and proposes a mapping; never touches the database.
ImportPreview import_preview(const Session& session, const std::string& kind, const std::string& path);

// Rows done so far of all data rows, after each batch.
using ImportProgress = std::function<void(size_t done, size_t total)>;

// The body of import_run: reads the file, then imports batch by batch and
// writes the summary audit entry; wakes the sync worker after a success.
ImportResult run_import(AppState& state, const Session& session, const std::string& kind, const std::string& path,
                        const ColumnMapping& mapping, bool update_prices, const ImportProgress& progress = {});

// The progress of the import runs of this process, for the dialog's bar:
// rows done of all data rows of the runs going on now (none: 0 of 0).
// Safe from any thread.
struct ImportProgressNow {
  bool running = false;
  size_t done = 0;
  size_t total = 0;
};
ImportProgressNow import_progress_now();

// The template file's whole content: byte-order mark and LF-ended lines.
std::string import_template_text(std::string_view kind);
// Writes the template to a regular file or a new one, never through a link:
// a temporary file beside it, then renamed over it. A target inside the data
// folder's tmp (emptied by Tillane) is refused.
void write_import_template(const std::string& kind, const std::string& path,
                           const std::filesystem::path& data_dir = {});

}  // namespace tillane

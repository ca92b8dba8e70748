#include "svc/import/import_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "db/chosen_path.h"
#include "db/clock.h"
#include "svc/import/customer_import.h"
#include "svc/import/product_import.h"
#include "svc/setup/permissions.h"

namespace tillane {

Json import_preview_json(const ImportPreview& p) {
  Json rows = Json::array();
  for (const auto& r : p.rows) rows.push_back(r);
  return Json{{"headers", p.headers}, {"rows", std::move(rows)}, {"total", p.total},
              {"mapping", column_mapping_json(p.mapping)}};
}

void require_import_permission(const Session& session, std::string_view kind) {
  if (kind == "products") require_perm(session, Perm::edit_products, "import products");
  if (kind == "customers") require_perm(session, Perm::customers, "import customers");
}

ImportPreview import_preview(const Session& session, const std::string& kind, const std::string& path) {
  require_import_permission(session, kind);
  ImportTable table = read_import_table(path);
  if (table.empty()) fail_invalid("The file is empty.");
  ImportPreview p;
  p.headers = table[0];
  std::vector<std::string> normalized;
  normalized.reserve(p.headers.size());
  for (const auto& h : p.headers) normalized.push_back(normalize_header(h));
  p.mapping = auto_map_columns(kind, normalized);
  for (size_t i = 1; i < table.size() && i <= 8; ++i) p.rows.push_back(table[i]);
  p.total = static_cast<int64_t>(table.size()) - 1;
  return p;
}

namespace {

// Every run adds its rows to the board while it lasts.
struct ProgressBoard {
  std::mutex mu;
  size_t runs = 0, done = 0, total = 0;
};
ProgressBoard& board() {
  static ProgressBoard b;
  return b;
}

class OnBoard {
 public:
  explicit OnBoard(size_t total) : total_(total) {
    std::lock_guard g(board().mu);
    ++board().runs;
    board().total += total_;
  }
  void advance(size_t done) {
    std::lock_guard g(board().mu);
    board().done += done - done_;
    done_ = done;
  }
  ~OnBoard() {
    std::lock_guard g(board().mu);
    auto& b = board();
    --b.runs;
    b.done -= done_;
    b.total -= total_;
  }

 private:
  size_t total_, done_ = 0;
};

// Set before the batch's transaction begins: SQLite chooses where the
// transaction's nested rollback pages go when the write starts.
class TempStoreInMemory {
 public:
  explicit TempStoreInMemory(db::Db& db) : db_(db), before_(db.one_i64("PRAGMA temp_store")) {
    // SQLite refuses the change while the connection reads or writes; the
    // batch then runs as before, only slower.
    try {
      db_.exec("PRAGMA temp_store=MEMORY");
      changed_ = true;
    } catch (const AppError&) {
    }
  }
  TempStoreInMemory(const TempStoreInMemory&) = delete;
  TempStoreInMemory& operator=(const TempStoreInMemory&) = delete;
  ~TempStoreInMemory() {
    if (!changed_) return;
    try {
      db_.exec("PRAGMA temp_store=" + std::to_string(before_));
    } catch (...) {
    }
  }

 private:
  db::Db& db_;
  int64_t before_;
  bool changed_ = false;
};

}  // namespace

ImportProgressNow import_progress_now() {
  std::lock_guard g(board().mu);
  return {board().runs > 0, board().done, board().total};
}

ImportResult run_import(AppState& state, const Session& session, const std::string& kind, const std::string& path,
                        const ColumnMapping& mapping, bool update_prices, const ImportProgress& progress) {
  require_import_permission(session, kind);
  ImportTable table = read_import_table(path);
  if (kind != "products" && kind != "customers") fail_invalid("Unknown import type.");
  std::unique_ptr<RowImporter> imp;
  {
    auto db = state.lock_db();
    imp = kind == "products" ? product_importer(*db, session, state.device_id, mapping, update_prices)
                             : customer_importer(session, state.device_id, mapping);
  }
  ImportResult out;
  const size_t total = table.empty() ? 0 : table.size() - 1;
  OnBoard on_board(total);
  for (size_t start = 1; start < table.size(); start += kImportBatchRows) {
    size_t end = std::min(table.size(), start + kImportBatchRows);
    {
      auto db = state.lock_db();
      // Each row's nested transaction keeps the pages it changes for its own
      // rollback; in a file that is gigabytes of writes for a large import,
      // so the run keeps them in memory and sets the connection back after.
      TempStoreInMemory in_memory(*db);
      db::Tx tx(*db);
      try {
        imp->begin_batch(*db);
        for (size_t i = start; i < end; ++i) imp->row(*db, table[i], i, out);
      } catch (...) {
        // Rows before the failing one stay imported, as without batches.
        try {
          tx.commit();
        } catch (...) {
        }
        throw;
      }
      tx.commit();
    }
    on_board.advance(end - 1);
    if (progress) progress(end - 1, total);
  }
  {
    auto db = state.lock_db();
    imp->finish(*db, out);
  }
  request_sync(*state.sync_wake);
  return out;
}

std::string import_template_text(std::string_view kind) {
  std::string body;
  if (kind == "products") {
    body =
        "Name,Generic,Strength,Form,Manufacturer,Category,Barcode,Unit,Pack unit,Pack size,Price,Cost,Stock,Batch,"
        "Expiry,Rx,Min stock,Rack\n"
        "Panadol,Paracetamol,500mg,Tablet,GSK,Analgesics,8964000110012,Tablet,Strip,10,32,25,40,PN2291,30/06/2027,no,"
        "10,A1\n"
        "Augmentin,Amoxicillin + Clavulanic acid,625mg,Tablet,GSK,Antibiotics,,Tablet,Pack,6,610,520,12,AG5531,"
        "06/2027,yes,4,B2\n";
  } else if (kind == "customers") {
    body = "Name,Phone,Balance,Credit,Allergies,Notes\nAyesha Siddiqui,0300-1234567,1250,yes,Penicillin,Regular\n";
  } else {
    fail_invalid("Unknown import type.");
  }
  return "\xEF\xBB\xBF" + body;
}

void write_import_template(const std::string& kind, const std::string& path, const std::filesystem::path& data_dir) {
  std::string text = import_template_text(kind);
  ReplacingFile out = ReplacingFile::create(path, data_dir.empty() ? data_dir : data_dir / "tmp");
  out.write(text);
  out.commit();
}

}  // namespace tillane

#include "sync/cloud_status.h"

#include "db/settings.h"
#include "sync/cloud_config.h"

namespace tillane::sync {

namespace {
// A setting as a value, or null when it is missing, empty or unreadable.
Json setting_or_null(db::Db& db, std::string_view key) {
  try {
    auto v = get_setting(db, key);
    if (v && !v->empty()) return *v;
  } catch (const AppError&) {
  }
  return nullptr;
}
}  // namespace

Json build_cloud_status(db::Db& db, std::string_view device_id) {
  int64_t pending = db.one_i64("SELECT COUNT(*) FROM (SELECT 1 FROM sync_changes GROUP BY tbl, row_key)");
  int64_t conflicts = db.one_i64("SELECT COUNT(*) FROM sync_conflicts");
  // Backups of other computers arrive with the synced audit log; only this
  // computer's own count here.
  auto last_backup =
      db.opt_text("SELECT MAX(created_at) FROM audit_log WHERE action = 'backup' AND device_id = ?1", device_id);

  Json token = setting_or_null(db, "cloud.device_token");
  Json j = Json::object();
  j["connected"] = !token.is_null();
  j["email"] = setting_or_null(db, "cloud.email");
  j["businessName"] = setting_or_null(db, "cloud.business_name");
  j["branchName"] = setting_or_null(db, "branch.name");
  j["prefix"] = setting_or_null(db, "invoice.prefix");
  j["pending"] = pending;
  j["conflicts"] = conflicts;
  j["lastSync"] = setting_or_null(db, "cloud.last_sync");
  j["lastPull"] = setting_or_null(db, "cloud.last_pull");
  j["lastError"] = setting_or_null(db, "cloud.last_error");
  j["lastBackup"] = last_backup ? Json(*last_backup) : Json(nullptr);
  Json portal = setting_or_null(db, "cloud.portal_url");
  j["portalUrl"] = portal.is_null() ? Json(cloud_config().portal_url) : portal;
  return j;
}

Json list_conflicts(db::Db& db) {
  auto st = db.prepare("SELECT tbl, row_key, error, created_at FROM sync_conflicts ORDER BY id DESC LIMIT ?1");
  st.bind(1, kConflictsListed);
  Json rows = Json::array();
  while (st.step()) {
    Json r = Json::object();
    r["tbl"] = st.text(0);
    r["rowKey"] = st.text(1);
    r["error"] = st.text(2);
    r["createdAt"] = st.text(3);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace tillane::sync

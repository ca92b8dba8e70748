#include "svc/setup/settings_change.h"

#include <algorithm>
#include <array>

#include "app/session.h"
#include "db/chosen_path.h"
#include "db/clock.h"
#include "db/settings.h"
#include "base/text.h"

namespace tillane {

namespace {
constexpr std::array<std::string_view, 17> kChangeable = {
    "business.name",   "business.address",    "business.phone",     "business.license_no",
    "business.ntn",    "branch.name",         "device.name",        "invoice.prefix",
    "pos.round_total", "pos.cashier_discount_limit", "pos.auto_print", "receipt.footer",
    "receipt.show_batch", "receipt.width",    "printer.receipt",    "security.lock_minutes",
    "backup.dir",
};
}  // namespace

bool is_changeable_setting(std::string_view key) {
  return std::find(kChangeable.begin(), kChangeable.end(), key) != kChangeable.end();
}

void update_settings(db::Db& db, const Session& s, const std::string& device_id,
                     const std::map<std::string, std::string>& values, const std::filesystem::path& data_dir) {
  db::Tx tx(db);
  for (const auto& [key, value] : values) {
    if (!is_changeable_setting(key)) fail_invalid("Unknown setting " + key + ".");
    // Blank means the default folder; any other value must be able to hold copies.
    if (key == "backup.dir" && !trim(value).empty()) {
      check_folder_target(value, data_dir.empty() ? data_dir : data_dir / "tmp");
    }
    std::string old = get_setting_or(db, key, "");
    if (old == value) continue;
    set_setting(db, key, value);
    if (key == "branch.name")
      db.run("UPDATE branches SET name = ?1, updated_at = ?2 WHERE id = ?3", trim(value), now_rfc3339(),
             get_setting_or(db, "branch.id", ""));
    write_audit(db, s, device_id, "setting", "settings", key, "Changed " + key, Json{{"from", old}, {"to", value}});
  }
  tx.commit();
}

}  // namespace tillane

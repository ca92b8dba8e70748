#include "svc/setup/approvals.h"

#include <algorithm>
#include <map>
#include <vector>

#include "svc/setup/lockout.h"
#include "svc/setup/pins.h"
#include "svc/setup/sessions.h"

namespace tillane {

Approval decode_approval(const Json& v) {
  RecordReader r(v, "Approval", {"userId", "pin"});
  return Approval{r.text("userId"), r.text("pin")};
}

namespace {
constexpr const char* kApproverHash = "SELECT pin_hash FROM users WHERE id = ?1 AND active = 1";
}

void check_approval_ahead(AppState& state, std::optional<Approval>& approval) {
  if (!approval) return;
  approval->checked.reset();
  std::optional<std::string> hash = state.lock_db()->opt_text(kApproverHash, approval->user_id);
  if (!hash) return;  // the check under the lock refuses it
  bool right = verify_pin(*hash, approval->pin);
  approval->checked = PinVerdict{approval->pin, std::move(*hash), right};
}

std::optional<std::string> require_or_approve(AppState& state, db::Db& db, const Session& s,
                                              Perm key, std::string_view action,
                                              const std::optional<Approval>& approval) {
  if (can(s, key)) return std::nullopt;
  if (!approval) {
    if (perm_level(s, key) == PermLevel::approval)
      throw AppError::approval_required("A manager's PIN is needed to " + std::string(action) + ".");
    throw AppError::approval_required("Your role can't " + std::string(action) +
                                      ". A manager can approve it with their PIN.");
  }
  return verify_approver_pin(state, db, *approval, key).name;
}

Approver verify_approver_pin(AppState& state, db::Db& db, const Approval& approval, Perm key) {
  check_pin_lockout(state, approval.user_id);
  auto hash = db.opt_text(kApproverHash, approval.user_id);
  if (!hash) fail_invalid("Choose who is approving.");
  const auto& ahead = approval.checked;
  bool right = ahead && ahead->pin == approval.pin && ahead->hash == *hash ? ahead->right
                                                                           : verify_pin(*hash, approval.pin);
  if (note_pin_result(state, approval.user_id, right)) fail_invalid("Wrong PIN for the approving staff member.");
  Session approver = load_session(db, approval.user_id);
  if (!can(approver, key)) fail_invalid(approver.name + " can't approve this. Ask a manager or the owner.");
  return Approver{approver.user_id, approver.name};
}

Json list_approvers(db::Db& db, Perm key) {
  struct Row {
    std::string id, name, role, perms;
  };
  std::vector<Row> rows;
  auto st = db.prepare(
      "SELECT u.id, u.name, r.name, r.permissions FROM users u JOIN roles r ON r.id = u.role_id "
      "WHERE u.active = 1 ORDER BY u.name");
  while (st.step()) rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
  std::stable_partition(rows.begin(), rows.end(), [](const Row& r) { return r.role != "Owner"; });
  // Staff share a handful of roles: read each role's map once.
  std::map<std::string, bool, std::less<>> allows;
  Json out = Json::array();
  for (const auto& r : rows) {
    if (r.role != "Owner") {
      auto [it, fresh] = allows.try_emplace(r.perms, false);
      if (fresh) {
        auto perms = parse_permission_map(r.perms, r.role);
        if (!perms) fail_invalid(perms.error());
        it->second = perms->level(key) == PermLevel::allow;
      }
      if (!it->second) continue;
    }
    out.push_back(Json::array({r.id, r.name + " \u00b7 " + r.role}));
  }
  return out;
}

}  // namespace tillane

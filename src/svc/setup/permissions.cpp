#include "svc/setup/permissions.h"

namespace tillane {

const std::array<PermissionInfo, 18> kPermissions = {{
    {"sell", "Selling", "Sell"},
    {"discount_over_limit", "Selling", "Give discount above the cashier limit"},
    {"change_price", "Selling", "Change price at the counter"},
    {"refund", "Selling", "Refund / return"},
    {"void_sale", "Selling", "Void a completed bill"},
    {"approve_controlled", "Selling", "Approve controlled medicines"},
    {"edit_products", "Stock", "Edit products & prices"},
    {"receive_purchases", "Stock", "Receive purchases"},
    {"adjust_stock", "Stock", "Adjust stock"},
    {"transfer_stock", "Stock", "Transfer between branches"},
    {"view_profit", "Money & data", "See profit and cost prices"},
    {"reports", "Money & data", "Reports"},
    {"customers", "Money & data", "Customers & credit"},
    {"suppliers", "Money & data", "Suppliers & payments"},
    {"expenses", "Money & data", "Expenses"},
    {"manage_team", "Admin", "Employees & roles"},
    {"settings", "Admin", "Settings & backup"},
    {"audit_log", "Admin", "Audit log"},
}};

const std::array<SystemRole, 7> kSystemRoles = {{
    {"Owner", "aaaaaaaaaaaaaaaaaa"},
    {"Manager", "aaaap-aaaaaaaaa-pa"},
    {"Pharmacist", "aapa-a-a---aa-----"},
    {"Cashier", "ap-p--------a-----"},
    {"Inventory Manager", "------aaaa-a-a----"},
    {"Accountant", "----------aaaaa--a"},
    {"Warehouse", "-------apa--------"},
}};

std::map<std::string, std::string> build_permission_map(std::string_view code) {
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < kPermissions.size() && i < code.size(); ++i)
    m[kPermissions[i].key] = code[i] == 'a' ? "allow" : code[i] == 'p' ? "approval" : "deny";
  return m;
}

std::string perm_level(const Session& s, std::string_view key) {
  if (s.role_name == "Owner") return "allow";
  auto it = s.permissions.find(std::string(key));
  return it == s.permissions.end() ? "deny" : it->second;
}

bool can(const Session& s, std::string_view key) { return perm_level(s, key) == "allow"; }

void require_perm(const Session& s, std::string_view key, std::string_view action) {
  std::string level = perm_level(s, key);
  if (level == "allow") return;
  if (level == "approval")
    throw AppError::approval_required("A manager's PIN is needed to " + std::string(action) + ".");
  throw AppError::forbidden("Your role can't " + std::string(action) +
                            ". Ask the owner to change your permissions.");
}

Session require_session(AppState& state) {
  auto s = state.session_copy();
  if (!s) throw AppError::no_session();
  return *s;
}

void set_session(AppState& state, std::optional<Session> s) { state.replace_session(std::move(s)); }

}  // namespace tillane

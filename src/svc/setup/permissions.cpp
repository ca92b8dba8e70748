#include "svc/setup/permissions.h"

#include <algorithm>
#include <map>

namespace tillane {

const std::array<PermissionInfo, kPermCount> kPermissions = {{
    {Perm::sell, "sell", "Selling", "Sell"},
    {Perm::discount_over_limit, "discount_over_limit", "Selling", "Give discount above the cashier limit"},
    {Perm::change_price, "change_price", "Selling", "Change price at the counter"},
    {Perm::refund, "refund", "Selling", "Refund / return"},
    {Perm::void_sale, "void_sale", "Selling", "Void a completed bill"},
    {Perm::approve_controlled, "approve_controlled", "Selling", "Approve controlled medicines"},
    {Perm::edit_products, "edit_products", "Stock", "Edit products & prices"},
    {Perm::receive_purchases, "receive_purchases", "Stock", "Receive purchases"},
    {Perm::adjust_stock, "adjust_stock", "Stock", "Adjust stock"},
    {Perm::transfer_stock, "transfer_stock", "Stock", "Transfer between branches"},
    {Perm::view_profit, "view_profit", "Money & data", "See profit and cost prices"},
    {Perm::reports, "reports", "Money & data", "Reports"},
    {Perm::customers, "customers", "Money & data", "Customers & credit"},
    {Perm::suppliers, "suppliers", "Money & data", "Suppliers & payments"},
    {Perm::expenses, "expenses", "Money & data", "Expenses"},
    {Perm::manage_team, "manage_team", "Admin", "Employees & roles"},
    {Perm::settings, "settings", "Admin", "Settings & backup"},
    {Perm::audit_log, "audit_log", "Admin", "Audit log"},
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

namespace {
constexpr const char* kLevelTexts[] = {"allow", "approval", "deny"};
}

std::string_view perm_key(Perm p) { return kPermissions[static_cast<size_t>(p)].key; }

std::string_view level_text(PermLevel l) { return kLevelTexts[static_cast<size_t>(l)]; }

std::optional<Perm> parse_perm(std::string_view key) {
  for (const auto& p : kPermissions)
    if (key == p.key) return p.perm;
  return std::nullopt;
}

std::optional<PermLevel> parse_perm_level(std::string_view text) {
  for (auto l : {PermLevel::allow, PermLevel::approval, PermLevel::deny})
    if (text == level_text(l)) return l;
  return std::nullopt;
}

Perm require_perm_key(std::string_view key) {
  auto p = parse_perm(key);
  if (!p) fail_invalid("Unknown permission.");
  return *p;
}

PermMap build_permission_map(std::string_view code) {
  PermMap m;
  for (size_t i = 0; i < kPermissions.size() && i < code.size(); ++i)
    m.set(kPermissions[i].perm,
          code[i] == 'a' ? PermLevel::allow : code[i] == 'p' ? PermLevel::approval : PermLevel::deny);
  return m;
}

std::expected<PermMap, std::string> parse_permission_map(std::string_view text, std::string_view role) {
  const std::string fix = " Ask the owner to save the role again.";
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object())
    return std::unexpected("The permissions of the role " + std::string(role) + " can't be read." + fix);
  PermMap m;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto key = parse_perm(it.key());
    auto level = it.value().is_string() ? parse_perm_level(it.value().get<std::string>()) : std::nullopt;
    if (!key || !level)
      return std::unexpected("The role " + std::string(role) + " has an unknown permission (" +
                             it.key() + ": " + it.value().dump() + ")." + fix);
    m.set(*key, *level);
  }
  return m;
}

Json permission_map_json(const PermMap& m) {
  std::map<std::string, std::string> texts;
  for (const auto& p : kPermissions)
    if (m.names(p.perm)) texts[p.key] = std::string(level_text(m.level(p.perm)));
  return Json(texts);
}

PermLevel perm_level(const Session& s, Perm key) {
  if (s.role_name == "Owner") return PermLevel::allow;
  return s.permissions.level(key);
}

bool can(const Session& s, Perm key) { return perm_level(s, key) == PermLevel::allow; }

void require_perm(const Session& s, Perm key, std::string_view action) {
  switch (perm_level(s, key)) {
    case PermLevel::allow:
      return;
    case PermLevel::approval:
      throw AppError::approval_required("A manager's PIN is needed to " + std::string(action) + ".");
    case PermLevel::deny:
      break;
  }
  throw AppError::forbidden("Your role can't " + std::string(action) +
                            ". Ask the owner to change your permissions.");
}

}  // namespace tillane

// The permission catalogue, the system roles, the texts of keys and levels,
// and the checks every command makes on its own copy of the session. Pure
// functions of their arguments; no locking. The role named exactly "Owner"
// passes every key.
//
// Keys and levels are values (app/permission.h) everywhere but at the edges:
// a role's stored JSON map and the texts the interface sends or reads. Those
// are parsed here; an unknown key or level there is an error, never a
// silent refusal.
#pragma once
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/permission.h"
#include "app/session.h"
#include "base/json.h"

namespace tillane {

struct PermissionInfo {
  Perm perm;
  const char* key;
  const char* group;
  const char* label;
};
// The eighteen permissions in catalogue order (kPermissions[i].perm is Perm(i)).
extern const std::array<PermissionInfo, kPermCount> kPermissions;

struct SystemRole {
  const char* name;
  const char* code;  // one letter per catalogue key: 'a' allow, 'p' approval, else deny
};
// The seven roles made at set-up, in order.
extern const std::array<SystemRole, 7> kSystemRoles;

// The stored and interface texts: "sell", "allow".
std::string_view perm_key(Perm p);
std::string_view level_text(PermLevel l);
// The value of an exact (case-sensitive) text, or nullopt.
std::optional<Perm> parse_perm(std::string_view key);
std::optional<PermLevel> parse_perm_level(std::string_view text);
// A key sent by the interface; Invalid "Unknown permission." otherwise.
Perm require_perm_key(std::string_view key);

// Pairs the catalogue with the code's letters, stopping at the shorter.
PermMap build_permission_map(std::string_view code);

// A role's stored permissions text: a JSON object of key to level text. Text
// that is not such an object, a key outside the catalogue or a level other
// than the three texts gives the message to show, naming the role.
std::expected<PermMap, std::string> parse_permission_map(std::string_view text, std::string_view role);
// The keys the map names, each with its level text, in the order they are
// stored (by key text).
Json permission_map_json(const PermMap& m);

PermLevel perm_level(const Session& s, Perm key);
bool can(const Session& s, Perm key);
// Passes on allow; ApprovalRequired on approval; Forbidden on deny.
void require_perm(const Session& s, Perm key, std::string_view action);

}  // namespace tillane

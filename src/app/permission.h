// The eighteen permission keys and the three levels a role gives each, as
// values, and a role's map of them. Plain values with no locking; a Session
// carries one map. Their texts appear only where roles are stored and where
// the interface reads or sends them: svc/setup/permissions.h parses and
// writes them, with the catalogue and the checks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tillane {

// In catalogue order.
enum class Perm : uint8_t {
  sell,
  discount_over_limit,
  change_price,
  refund,
  void_sale,
  approve_controlled,
  edit_products,
  receive_purchases,
  adjust_stock,
  transfer_stock,
  view_profit,
  reports,
  customers,
  suppliers,
  expenses,
  manage_team,
  settings,
  audit_log,
};
inline constexpr size_t kPermCount = 18;

enum class PermLevel : uint8_t { allow, approval, deny };

// The level a role gives each key. A key the map does not name reads as deny
// but is kept apart, so the map is written back with the keys it was read with.
class PermMap {
 public:
  PermLevel level(Perm p) const { return levels_[index(p)].value_or(PermLevel::deny); }
  bool names(Perm p) const { return levels_[index(p)].has_value(); }
  void set(Perm p, PermLevel l) { levels_[index(p)] = l; }
  bool operator==(const PermMap&) const = default;

 private:
  static size_t index(Perm p) { return static_cast<size_t>(p); }
  std::array<std::optional<PermLevel>, kPermCount> levels_{};
};

}  // namespace tillane

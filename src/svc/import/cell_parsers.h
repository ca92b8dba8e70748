// The parsers the import runs apply to mapped cells: money in paisa, plain
// quantities, yes/no flags and expiry dates. Pure functions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tillane {

// Digits, "-" and "." kept, read as a decimal, times 100, rounded half away
// from zero (clamped to 64 bits); none when nothing readable is left.
std::optional<int64_t> parse_number_cell(std::string_view text);
// The same reading without scaling or rounding.
std::optional<double> parse_quantity_cell(std::string_view text);
// True for "1", "x", "y", "rx", "yes", "true" and the check mark (any case, trimmed).
bool parse_flag_cell(std::string_view text);

// The expiry of a row as "YYYY-MM-DD": a full date in one of the usual
// orders, or month and year meaning the month's last day.
struct ExpiryCell {
  std::optional<std::string> date;
  bool unreadable = false;  // text given that is no date
};
ExpiryCell parse_expiry_cell(std::string_view text);

}  // namespace tillane

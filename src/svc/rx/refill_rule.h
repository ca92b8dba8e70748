// The refill-due rule of a prescription: from its status, supplies used and
// allowed, the time of its last dispensing and its longest course. A pure
// function of its inputs and today's local date; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tillane {

struct RefillState {
  bool due = false;
  std::optional<std::string> next_due;  // "YYYY-MM-DD"
};

// `today` is the local date "YYYY-MM-DD". A course so long that the due date
// leaves the calendar reads as not due, with no next date.
RefillState refill_state(const std::string& status, int64_t dispensed, int64_t refills_allowed,
                         const std::optional<std::string>& last_dispensed, int64_t longest_days,
                         const std::string& today);

}  // namespace tillane

#include "svc/rx/refill_rule.h"

#include "base/dates.h"

namespace tillane {

RefillState refill_state(const std::string& status, int64_t dispensed, int64_t refills_allowed,
                         const std::optional<std::string>& last_dispensed, int64_t longest_days,
                         const std::string& today) {
  RefillState out;
  if (status != "active" || dispensed < 1 || dispensed > refills_allowed || !last_dispensed) return out;
  auto secs = parse_rfc3339_seconds(*last_dispensed);
  if (!secs) return out;
  int64_t n = longest_days < 1 ? 1 : longest_days;
  // The local calendar date of the last supply, at the zone's offset then.
  auto last_day = local_time(std::chrono::sys_seconds(std::chrono::seconds(*secs))).date();
  auto due = add_days(last_day, n);
  auto today_day = parse_date(today);
  if (!due || !today_day) return out;  // a due date past 9999-12-31 leaves the calendar
  out.next_due = format_date(*due);
  out.due = *today_day >= *due - std::chrono::days(2);
  return out;
}

}  // namespace tillane

#include "svc/rx/refill_rule.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/dates.h"
#include "support/fixture.h"

namespace tillane::testing {
namespace {

TEST(RefillRule, DueDatesAtTheLocalDateOfTheLastSupply) {
  ZoneFor zone("Asia/Karachi");  // UTC+5
  struct Case {
    const char* rule;
    std::string status;
    int64_t dispensed, allowed;
    std::optional<std::string> last;
    int64_t days;
    std::string today;
    bool due;
    std::optional<std::string> next;
  };
  const std::string evening = "2024-03-01T20:00:00.000Z";  // 01:00 on 2 March in Karachi
  const int64_t huge = std::numeric_limits<int64_t>::max();
  const std::vector<Case> cases = {
      {"never dispensed", "active", 0, 3, std::nullopt, 30, "2024-03-30", false, std::nullopt},
      {"only supply used", "active", 1, 0, evening, 30, "2024-03-30", false, std::nullopt},
      {"a supply remains", "active", 2, 2, evening, 30, "2024-03-30", true, "2024-04-01"},
      {"none remains", "active", 3, 2, evening, 30, "2024-03-30", false, std::nullopt},
      {"two days before", "active", 1, 1, evening, 30, "2024-03-30", true, "2024-04-01"},
      {"three days before", "active", 1, 1, evening, 30, "2024-03-29", false, "2024-04-01"},
      {"one day course", "active", 1, 1, evening, 1, "2024-03-02", true, "2024-03-03"},
      {"no lines", "active", 1, 1, evening, 0, "2024-03-02", true, "2024-03-03"},
      {"completed", "completed", 1, 5, evening, 1, "2024-04-01", false, std::nullopt},
      {"cancelled", "cancelled", 1, 5, evening, 1, "2024-04-01", false, std::nullopt},
      {"unreadable time", "active", 1, 1, "yesterday", 1, "2024-04-01", false, std::nullopt},
      {"offset and blank", "active", 1, 1, "2024-03-01 23:30:00+05:00", 10, "2024-03-01", false, "2024-03-11"},
      {"lower-case t, no fraction", "active", 1, 1, "2024-03-01t18:59:59Z", 10, "2024-03-09", true, "2024-03-11"},
      {"course beyond the calendar", "active", 1, 1, evening, huge, "2024-03-02", false, std::nullopt},
      {"course to the last day", "active", 1, 1, "9999-12-29T00:00:00Z", 2, "9999-12-29", true, "9999-12-31"},
      {"course one past the last day", "active", 1, 1, "9999-12-29T00:00:00Z", 3, "9999-12-29", false, std::nullopt},
  };
  for (const auto& c : cases) {
    RefillState r = refill_state(c.status, c.dispensed, c.allowed, c.last, c.days, c.today);
    EXPECT_EQ(r.due, c.due) << c.rule;
    EXPECT_EQ(r.next_due, c.next) << c.rule;
  }
}

TEST(RefillRule, ReadsOnlyRfc3339DateTimes) {
  for (const char* bad : {"2024-03-01", "2024-03-01T20:00:00", "2024-02-30T00:00:00Z", "2024-03-01T24:00:00Z",
                          "2024-03-01T20:00:00.Z", "2024-03-01T20:00:00+0500", "2024-03-01T20:00:00Zjunk", ""})
    EXPECT_FALSE(parse_rfc3339_seconds(bad).has_value()) << bad;
  EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T05:00:00.999+05:00"), 0);
  EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T00:00:00-01:30"), 5400);
}

}  // namespace
}  // namespace tillane::testing

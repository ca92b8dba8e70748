#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fixture.h"
#include "svc/reports/report_queries.h"

namespace tillane::testing {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

sys_days day(int y, unsigned m, unsigned d) { return sys_days{std::chrono::year{y} / m / d}; }

TEST(ReportQueries, CellsKeepTheirStorageClass) {
  db::Db db = fresh_db();
  db.exec(R"sql(CREATE TABLE t (k INTEGER, v);
INSERT INTO t VALUES (1, 7), (2, 12345.5), (3, 9e999), (4, -9e999), (5, 'text'), (6, NULL), (7, x'00ff'),
                     (8, 9223372036854775807);)sql");
  Json rows = query_rows(db, "SELECT v, k, 'never read' FROM t WHERE k BETWEEN ?1 AND ?2 ORDER BY k", {"value", "key"},
                         {"1", "8"});
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<Json> expect = {7, 12345.5, nullptr, nullptr, "text", nullptr, nullptr, int64_t{9223372036854775807}};
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(rows[i], (Json{{"value", expect[i]}, {"key", int64_t(i + 1)}})) << i;
    EXPECT_EQ(rows[i]["value"].is_number_integer(), expect[i].is_number_integer()) << i;
  }
  // Sums read NULL as zero, and an integer sum as a real for real sums.
  EXPECT_EQ(query_sum(db, "SELECT SUM(v) FROM t WHERE k > ?1", {"100"}), 0);
  EXPECT_EQ(query_real(db, "SELECT SUM(v) FROM t WHERE k > ?1", {"100"}), 0.0);
  EXPECT_EQ(query_real(db, "SELECT v FROM t WHERE k = ?1", {"1"}), 7.0);
  EXPECT_EQ(query_sum(db, "SELECT v FROM t WHERE k = ?1", {"1"}), 7);
}

TEST(ReportQueries, AValueCountThatDiffersFromTheParametersIsRefused) {
  db::Db db = fresh_db();
  const std::vector<std::vector<std::string>> wrong = {{}, {"2025-03-01"}, {"a", "b", "c"}};
  for (const auto& values : wrong) {
    EXPECT_THROW(query_rows(db, "SELECT ?1, ?2", {"a", "b"}, values), AppError) << values.size();
    EXPECT_THROW(query_sum(db, "SELECT ?1 + ?2", values), AppError) << values.size();
  }
  // The statement is usable again afterwards.
  EXPECT_EQ(query_sum(db, "SELECT ?1 + ?2", {"2", "3"}), 5);
  // A single-value query without a row fails.
  EXPECT_THROW(query_sum(db, "SELECT 1 WHERE ?1 = 'x'", {"y"}), AppError);
}

TEST(ReportQueries, RoundingHalvesAwayFromZeroWithSaturation) {
  const std::vector<std::pair<double, int64_t>> cases = {
      {2.5, 3},
      {-2.5, -3},
      {0.5, 1},
      {-0.5, -1},
      {1789.2, 1789},
      {0.49999, 0},
      {std::nan(""), 0},
      {1e30, std::numeric_limits<int64_t>::max()},
      {-1e30, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
  };
  for (auto [v, want] : cases) EXPECT_EQ(round_saturate(v), want) << v;
}

TEST(ReportQueries, DateOperations) {
  EXPECT_EQ(previous_weeks_dates(day(2025, 3, 31)),
            (std::vector<std::string>{"2025-03-24", "2025-03-17", "2025-03-10", "2025-03-03"}));
  EXPECT_EQ(previous_weeks_dates(day(2024, 3, 20)),
            (std::vector<std::string>{"2024-03-13", "2024-03-06", "2024-02-28", "2024-02-21"}));
  const std::vector<std::tuple<sys_days, int64_t, std::string>> plus = {
      {day(2025, 2, 10), 2592000, "2025-03-12"},
      {day(2025, 2, 10), 604800, "2025-02-17"},
      {day(2025, 2, 10), 86399, "2025-02-10"},
      {day(2024, 12, 31), 86400, "2025-01-01"},
  };
  for (const auto& [d, secs, want] : plus) EXPECT_EQ(format_date(date_plus_seconds(d, secs)), want) << secs;

  ZoneFor zone("Asia/Karachi");
  // 00:30 in Karachi is still the day before in UTC.
  auto half_past_midnight = utc(2025, 3, 1, 19, 30, 0);
  EXPECT_EQ(format_date(date_or_today("not a date", half_past_midnight)), "2025-03-02");
  EXPECT_EQ(format_date(date_or_today("2025-02-30", half_past_midnight)), "2025-03-02");
  EXPECT_EQ(format_date(date_or_today("2025-01-15", half_past_midnight)), "2025-01-15");
  EXPECT_EQ(month_of_date("2025-03-10"), "2025-03");
}

TEST(ReportQueries, DayRangesFollowLocalMidnights) {
  ZoneFor zone("Asia/Karachi");
  DayRange r = day_range("2025-03-02", "2025-03-02");
  EXPECT_TRUE(r.exact);
  EXPECT_EQ(r.lo, "2025-03-01T19:00:00.000Z");
  EXPECT_EQ(r.hi, "2025-03-02T19:00:00.000Z");
  // Texts that are not dates are compared as given.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"2025-03-02", "tomorrow"}, {"2025-02-30", "2025-03-01"}, {"", ""}}) {
    DayRange open = day_range(from, to);
    EXPECT_FALSE(open.exact) << from << " " << to;
    EXPECT_EQ(open.lo, "");
    EXPECT_EQ(open.values().front(), from);
  }
}

}  // namespace
}  // namespace tillane::testing

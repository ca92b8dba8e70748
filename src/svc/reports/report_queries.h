// The read machinery shared by the report and dashboard commands: running a
// query with its bound texts and turning each row into a JSON object under
// fixed keys, single-value sums that read NULL as zero, the local business
// day ranges every date filter follows, the totals of a range and the small
// date operations of the dashboard. Nothing here writes; every call runs on
// the connection the calling command holds locked and keeps no state.
#pragma once
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dates.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

using Keys = std::initializer_list<std::string_view>;

// The rows of a query as objects under `keys` (the i-th key names the i-th
// column): INTEGER stays an integer, a finite REAL a number, TEXT a string;
// NULL, BLOB and non-finite reals become null. The number of values must be
// the SQL's parameter count, else Db before any row is read.
Json query_rows(db::Db& db, std::string_view sql, Keys keys, const std::vector<std::string>& values);
// The first column of the one row as an integer (NULL: 0); Db on no row.
int64_t query_sum(db::Db& db, std::string_view sql, const std::vector<std::string>& values);
// The first column of the one row as a real (NULL: 0.0); Db on no row.
double query_real(db::Db& db, std::string_view sql, const std::vector<std::string>& values);

// A text cell without copying it; valid until the statement steps again.
std::string_view column_view(const db::Stmt& st, int col);

// A hash for maps keyed by id text that can be looked up with a view.
struct IdTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using IdMap = std::unordered_map<std::string, V, IdTextHash, std::equal_to<>>;

// The entry of `key`, made when missing, found without copying the key.
template <class V>
V& entry(IdMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), V{}).first;
  return it->second;
}

// A real rounded half away from zero and saturated into 64 bits (NaN: 0).
int64_t round_saturate(double v);
// A real as JSON: null when it is not finite.
Json finite_or_null(double v);

// The local days from..to, both included, and the created_at bounds that
// cover them. For two real dates the bounds are the UTC instants of the two
// local midnights and decide alone; otherwise they are open and the local
// date of created_at is compared with the texts as given.
struct DayRange {
  std::string from, to;
  std::string lo, hi;  // created_at >= lo AND created_at < hi
  bool exact = false;
  // ?1 from, ?2 to, ?3 lo, ?4 hi, ?5 "1" when exact else "0": the values
  // that the filter of created_in takes.
  std::vector<std::string> values() const;
};
DayRange day_range(const std::string& from, const std::string& to);

// The SQL condition on `alias`.created_at for a DayRange's five values.
std::string created_in(std::string_view alias);

// Sales, returns, cost and profit of the local days of a range, with the
// counts and discounts read in the same passes: completed bills, their line
// and bill discounts, and the sale returns made.
struct PeriodTotals {
  int64_t sales = 0;
  int64_t returns = 0;
  double cost = 0.0;
  int64_t profit = 0;
  double profit_unrounded = 0.0;
  int64_t bills = 0;
  int64_t discounts = 0;
  int64_t return_count = 0;
};
PeriodTotals period_totals(db::Db& db, const DayRange& range);

// The sale returns of a range: their count, refunds, and the cost of the
// goods back at their batch's cost per base unit today.
struct ReturnTotals {
  int64_t count = 0;
  int64_t refunds = 0;
  double cost = 0.0;
};
ReturnTotals return_totals(db::Db& db, const DayRange& range);
// Sales and their cost with the returns: cost, profit and its rounding.
PeriodTotals combine_totals(int64_t sales, double cost_of_sales, const ReturnTotals& back);

// Date operations on "YYYY-MM-DD" texts and calendar days.
std::chrono::sys_days weeks_ago_date(std::chrono::sys_days day, int weeks);
std::vector<std::string> previous_weeks_dates(std::chrono::sys_days day);
std::chrono::sys_days date_plus_seconds(std::chrono::sys_days day, int64_t seconds);
// The date in the text, or the calendar date of `now` on the local clock.
std::chrono::sys_days date_or_today(const std::string& text, std::chrono::system_clock::time_point now);
std::string month_of_date(const std::string& date);

}  // namespace tillane

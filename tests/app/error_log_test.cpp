#include "app/error_log.h"

#include <gtest/gtest.h>

#include "db/clock.h"
#include "support/fixture.h"
#include "app/command_table.h"

namespace tillane {

namespace {
using namespace std::chrono;
using testing::utc;

struct ErrorLogFixture : ::testing::Test {
  db::Db db = testing::fresh_db();
  void TearDown() override { set_clock_for_tests(std::nullopt); }
  int64_t rows() { return db.one_i64("SELECT COUNT(*) FROM error_log"); }
  std::string last(const char* col) {
    return db.opt_text(std::string("SELECT ") + col + " FROM error_log ORDER BY rowid DESC LIMIT 1")
        .value_or("<null>");
  }
  std::optional<std::string> last_detail() {
    auto st = db.prepare("SELECT detail FROM error_log ORDER BY rowid DESC LIMIT 1");
    EXPECT_TRUE(st.step());
    return st.opt_text(0);
  }
};

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}
}  // namespace

TEST_F(ErrorLogFixture, WritesTheRowWithVersionDeviceAndTime) {
  set_clock_for_tests(utc(2026, 5, 4, 8, 30, 0, 250));
  EXPECT_TRUE(record_error(db, "dev-1", "sync", "Sync failed: 500", std::nullopt));
  EXPECT_EQ(last("source"), "sync");
  EXPECT_EQ(last("message"), "Sync failed: 500");
  EXPECT_EQ(last_detail(), std::nullopt);
  EXPECT_EQ(last("app_version"), "0.6.0");
  EXPECT_EQ(last("device_id"), "dev-1");
  EXPECT_EQ(last("created_at"), "2026-05-04T08:30:00.250Z");
  EXPECT_EQ(last("id").size(), 36u);
}

TEST_F(ErrorLogFixture, CutsMessageAndDetailByCharacters) {
  struct Case {
    const char* name;
    std::string message, detail;
    size_t message_bytes, detail_bytes;
  } cases[] = {
      {"ASCII", repeat("m", 600), repeat("d", 4500), 500, 4000},
      {"two-byte characters", repeat("\u00e9", 600), repeat("\u00e9", 4001), 1000, 8000},
      {"Urdu and emoji", repeat("\u0627", 499) + "\U0001F600\U0001F600", repeat("\U0001F600", 4000), 998 + 4,
       16000},
      {"short texts kept whole", "short", "", 5, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(record_error(db, "dev-1", "app", c.message, c.detail)) << c.name;
    EXPECT_EQ(last("message"), c.message.substr(0, c.message_bytes)) << c.name;
    EXPECT_EQ(last_detail(), c.detail.substr(0, c.detail_bytes)) << c.name;
    db.exec("DELETE FROM error_log");
  }
}

TEST_F(ErrorLogFixture, EmptyDetailIsStoredAsEmptyText) {
  EXPECT_TRUE(record_error(db, "dev-1", "screen", "Boom", std::string()));
  EXPECT_EQ(last_detail(), "");
}

TEST_F(ErrorLogFixture, RepeatWithinSixHundredSecondsIsDropped) {
  auto t0 = utc(2026, 5, 4, 8, 0, 0);
  set_clock_for_tests(t0);
  EXPECT_TRUE(record_error(db, "dev-1", "app", "Printer offline", std::nullopt));
  set_clock_for_tests(t0 + seconds(599));
  EXPECT_FALSE(record_error(db, "dev-1", "screen", "Printer offline", "other detail"));
  set_clock_for_tests(t0 + seconds(600));
  EXPECT_FALSE(record_error(db, "dev-1", "app", "Printer offline", std::nullopt));
  // Letter case makes another message.
  EXPECT_TRUE(record_error(db, "dev-1", "app", "printer offline", std::nullopt));
  set_clock_for_tests(t0 + seconds(600) + milliseconds(1));
  EXPECT_TRUE(record_error(db, "dev-1", "app", "Printer offline", std::nullopt));
  EXPECT_EQ(rows(), 3);
}

TEST_F(ErrorLogFixture, MessagesThatDifferOnlyAfterTheCutAreTheSame) {
  std::string head = repeat("x", 500);
  EXPECT_TRUE(record_error(db, "dev-1", "app", head + "first", std::nullopt));
  EXPECT_FALSE(record_error(db, "dev-1", "app", head + "second", std::nullopt));
  EXPECT_EQ(rows(), 1);
}

TEST_F(ErrorLogFixture, AtMostTwoHundredRowsPerUtcDay) {
  set_clock_for_tests(utc(2026, 5, 4, 23, 0, 0));
  // A row from yesterday does not count.
  db.run("INSERT INTO error_log VALUES ('old', 'app', 'old', NULL, '0.6.0', 'd', '2026-05-03T23:59:59.999Z')");
  for (int i = 1; i <= 200; ++i)
    ASSERT_TRUE(record_error(db, "dev-1", "app", "failure " + std::to_string(i), std::nullopt)) << i;
  EXPECT_FALSE(record_error(db, "dev-1", "app", "failure 201", std::nullopt));
  set_clock_for_tests(utc(2026, 5, 4, 23, 59, 59, 999));
  EXPECT_FALSE(record_error(db, "dev-1", "app", "failure 202", std::nullopt));
  set_clock_for_tests(utc(2026, 5, 5, 0, 0, 0));
  EXPECT_TRUE(record_error(db, "dev-1", "app", "failure 203", std::nullopt));
  EXPECT_EQ(rows(), 202);
}

TEST_F(ErrorLogFixture, FailureIsADbError) {
  db.exec("DROP TABLE error_log");
  try {
    record_error(db, "dev-1", "app", "x", std::nullopt);
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "Database error: no such table: error_log");
  }
}

namespace {
struct ReportErrorFixture : ::testing::Test {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state =
      std::make_shared<AppState>("dev-9", "", "", std::make_shared<SyncWake>(), testing::fresh_db());
  void SetUp() override {
    registry.set(state);
    register_error_commands(table);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> rows() {
    auto db = state->lock_db();
    auto st = db->prepare("SELECT source, detail FROM error_log ORDER BY rowid");
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    while (st.step()) out.emplace_back(st.text(0), st.opt_text(1));
    return out;
  }
};
}  // namespace

TEST_F(ReportErrorFixture, OnlyExactlyScreenIsStoredAsScreen) {
  struct Case {
    const char* source;
    const char* stored;
  } cases[] = {{"screen", "screen"}, {"Screen", "app"}, {"SCREEN", "app"}, {"screen ", "app"},
               {"sync", "app"},      {"app", "app"},     {"", "app"},       {"boot", "app"}};
  int n = 0;
  for (const auto& c : cases) {
    Reply r = table.call("report_error",
                         Json{{"source", c.source}, {"message", "m" + std::to_string(n++)}, {"detail", "at x"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_null());
    EXPECT_EQ(rows().back().first, c.stored) << '"' << c.source << '"';
  }
}

TEST_F(ReportErrorFixture, NeedsNoSessionAndAnswersNullWhenSuppressed) {
  ASSERT_FALSE(state->session_copy());
  Json args{{"source", "screen"}, {"message", "Load failed"}};
  EXPECT_TRUE(table.call("report_error", args).value.is_null());
  Reply again = table.call("report_error", args);
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].second, std::nullopt);  // no detail: NULL
  EXPECT_EQ(state->lock_db()->one_i64("SELECT COUNT(*) FROM error_log WHERE device_id = 'dev-9'"), 1);
}

TEST_F(ReportErrorFixture, ArgumentsAreRequiredExceptDetail) {
  Reply r = table.call("report_error", Json{{"source", "screen"}});
  EXPECT_EQ(r.value, "invalid args `message` for command `report_error`: command report_error missing required key "
                     "message");
  Reply t = table.call("report_error", Json{{"source", 1}, {"message", "x"}});
  EXPECT_EQ(t.value, "invalid args `source` for command `report_error`: invalid type: integer `1`, expected a string");
  Reply d = table.call("report_error", Json{{"source", "app"}, {"message", "x"}, {"detail", nullptr}});
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ReportErrorFixture, DatabaseFailureIsTheRecord) {
  state->lock_db()->exec("DROP TABLE error_log");
  Reply r = table.call("report_error", Json{{"source", "app"}, {"message", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"code":"db","message":"Database error: no such table: error_log"})");
}

}  // namespace tillane

#include "app/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "app/session.h"
#include "support/fixture.h"

namespace tillane {

namespace {
using namespace std::chrono_literals;

// A table over a fresh state with a few commands that show the dispatch rules.
struct TableFixture : ::testing::Test {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state = testing::fresh_state();
  std::atomic<int> ran{0};

  void SetUp() override {
    registry.set(state);
    table.add("open_shift", [this](AppState& s, const Args& a) -> Json {
      int64_t cash = a.integer("openingCash");
      Session session = require_session(s);
      ++ran;
      return Json{{"cash", cash}, {"user", session.name}};
    });
    table.add("logout", [this](AppState&, const Args&) -> Json {
      ++ran;
      return nullptr;
    });
    table.add("close_shift", [](AppState&, const Args& a) -> Json {
      Json out = Json::object();
      out["countedCash"] = a.integer("countedCash");
      auto notes = a.opt_text("notes");
      out["notes"] = notes ? Json(*notes) : Json(nullptr);
      return out;
    });
    table.add("fails", [](AppState&, const Args&) -> Json { throw AppError::invalid("STOCK:Only 3 left."); });
    table.add("bad_text", [](AppState&, const Args&) -> Json { return Json(std::string("caf\xe9")); });
    table.add("reads_bad_json", [](AppState&, const Args&) -> Json {
      Json stored = parse_strict("{\"a\":1,\"a\":2}");
      return stored;
    });
    table.add_stateless("list_printers", [](const Args&) -> Json { return Json::array(); });
  }

  // Sends a request through handle; the answer arrives in the future.
  std::future<Reply> ask(const std::string& name, Json args) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto f = answer->get_future();
    table.handle(name, std::move(args), [answer](Reply r) { answer->set_value(std::move(r)); });
    return f;
  }
};

std::string text_of(const Reply& r) { return r.value.is_string() ? r.value.get<std::string>() : r.value.dump(); }
}  // namespace

TEST_F(TableFixture, NamesMatchByteForByte) {
  for (const char* name : {"Logout", "logout ", " logout", "logou", "logoutt", "LOGOUT", "log_out", ""}) {
    Reply r = table.call(name, Json::object());
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(text_of(r), std::string("Command ") + name + " not found");
  }
  std::string with_nul("logout\0", 7);
  EXPECT_EQ(text_of(table.call(with_nul, Json::object())), "Command " + with_nul + " not found");
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(table.call("logout", Json::object()).ok);
  EXPECT_EQ(ran, 1);
}

TEST_F(TableFixture, UnknownNameAnsweredAtOnceThroughHandle) {
  std::promise<Reply> p;
  table.handle("get_settingz", Json::object(), [&](Reply r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(text_of(f.get()), "Command get_settingz not found");
}

TEST_F(TableFixture, ArgumentRefusalComesBeforeTheSessionCheck) {
  struct Case {
    const char* name;
    Json args;
    const char* text;
  } cases[] = {
      {"empty object", Json::object(),
       "invalid args `openingCash` for command `open_shift`: command open_shift missing required key openingCash"},
      {"string", Json{{"openingCash", "100"}},
       "invalid args `openingCash` for command `open_shift`: invalid type: string \"100\", expected i64"},
      {"fraction", parse_strict(R"({"openingCash":100.0})"),
       "invalid args `openingCash` for command `open_shift`: invalid type: floating point `100.0`, expected i64"},
      {"exponent", parse_strict(R"({"openingCash":1e2})"),
       "invalid args `openingCash` for command `open_shift`: invalid type: floating point `100.0`, expected i64"},
  };
  for (const auto& c : cases) {
    Reply r = table.call("open_shift", c.args);
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.value.is_string()) << c.name << ": a plain text, not a record";
    EXPECT_EQ(r.value.get<std::string>(), c.text) << c.name;
  }
  // Good arguments and nobody signed in: the record.
  Reply r = table.call("open_shift", Json{{"openingCash", -500}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"code":"no_session","message":"Please sign in again."})");
  EXPECT_EQ(ran, 0);
}

TEST_F(TableFixture, RunsWithGoodArgumentsAndIgnoresUnknownMembers) {
  state->replace_session(Session{"u1", "Ayesha", "r1", "Cashier", {}, std::nullopt});
  Reply r = table.call("open_shift", Json{{"openingCash", -500}, {"extra", Json::array({1, 2})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.dump(), R"({"cash":-500,"user":"Ayesha"})");
  EXPECT_TRUE(table.call("logout", Json{{"anything", 1}}).ok);
}

TEST_F(TableFixture, OptionalArgumentsMayBeMissingOrNull) {
  Reply a = table.call("close_shift", Json{{"countedCash", 100}});
  Reply b = table.call("close_shift", Json{{"countedCash", 100}, {"notes", nullptr}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value.dump(), R"({"countedCash":100,"notes":null})");
  EXPECT_EQ(b.value.dump(), a.value.dump());
}

TEST_F(TableFixture, EmptyResultIsNullAndErrorsAreCodeThenMessage) {
  Reply r = table.call("logout", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(encode_reply(r).body, "null");

  Reply f = table.call("fails", Json::object());
  EXPECT_FALSE(f.ok);
  EncodedReply e = encode_reply(f);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.body, R"({"code":"invalid","message":"STOCK:Only 3 left."})");
}

TEST_F(TableFixture, ResultThatCannotBeWrittenBecomesAFailureText) {
  Reply r = table.call("bad_text", Json::object());
  ASSERT_TRUE(r.ok);
  EncodedReply e = encode_reply(r);
  EXPECT_FALSE(e.ok);
  Json body = parse_strict(e.body);
  ASSERT_TRUE(body.is_string());
  EXPECT_NE(body.get<std::string>().find("UTF-8"), std::string::npos) << e.body;
}

TEST_F(TableFixture, JsonReadByACommandItselfFailsAsDataError) {
  Reply r = table.call("reads_bad_json", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["code"], "json");
  EXPECT_EQ(r.value["message"].get<std::string>().rfind("Data error: duplicate field", 0), 0u);
}

TEST(CommandTable, StatelessCommandsRunBeforeSetUp) {
  StateRegistry registry;  // never set
  CommandTable table(registry);
  table.add_stateless("list_printers", [](const Args&) -> Json { return Json::array(); });
  Reply r = table.call("list_printers", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), "[]");
}

TEST(CommandTable, EarlyCommandsWaitForTheState) {
  StateRegistry registry;
  CommandTable table(registry);
  table.add("current_session", [](AppState& s, const Args&) -> Json { return s.device_id; });
  std::promise<Reply> p;
  table.handle("current_session", Json::object(), [&](Reply r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  EXPECT_EQ(f.wait_for(50ms), std::future_status::timeout);
  registry.set(testing::fresh_state("dev-1"));
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().value, "dev-1");
}

TEST_F(TableFixture, ARequestAfterTheLaneStoppedIsAnsweredOnceAndRunsNothing) {
  table.lane().stop();
  std::vector<Reply> replies;
  table.handle("logout", Json::object(), [&](Reply r) { replies.push_back(std::move(r)); });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(text_of(replies[0]), stopping_text("logout"));
  EXPECT_EQ(ran, 0);
}

TEST_F(TableFixture, MainCommandsRunOneAtATimeInArrivalOrder) {
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> active{0};
  std::atomic<int> overlap{0};
  table.add("step", [&](AppState&, const Args& a) -> Json {
    if (++active > 1) ++overlap;
    std::this_thread::sleep_for(1ms);
    {
      std::lock_guard g(mu);
      order.push_back(static_cast<int>(a.integer("n")));
    }
    --active;
    return nullptr;
  });
  constexpr int kCount = 40;
  std::latch done(kCount);
  for (int n = 0; n < kCount; ++n) table.handle("step", Json{{"n", n}}, [&](Reply) { done.count_down(); });
  done.wait();
  EXPECT_EQ(overlap, 0);
  std::vector<int> expected(kCount);
  for (int n = 0; n < kCount; ++n) expected[n] = n;
  EXPECT_EQ(order, expected);
}

TEST_F(TableFixture, TasksRunConcurrentlyAndDoNotHoldUpMainCommands) {
  // Two tasks that say "together" only when both run at the same time.
  std::atomic<int> inside{0};
  testing::Gate release;  // opened on every path, so the pool can always stop
  table.add(
      "import_run",
      [&](AppState&, const Args& a) -> Json {
        a.text("path");
        ++inside;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (inside < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        release.wait();
        return inside >= 2 ? "together" : "alone";
      },
      RunMode::Task);
  table.add("current_session", [](AppState& s, const Args&) -> Json { return nullptr; });

  auto f1 = ask("import_run", Json{{"path", "a.csv"}});
  auto f2 = ask("import_run", Json{{"path", "b.csv"}});
  // On every path: let the tasks end and take their answers before the gate
  // and the counter go, so a failed assertion never hangs the suite.
  testing::AtScopeEnd finish([&] {
    release.open();
    for (auto* f : {&f1, &f2})
      if (f->valid()) f->wait_for(20s);
  });
  auto m = ask("current_session", Json::object());
  // The main command answers while both tasks are still running.
  ASSERT_EQ(m.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(m.get().ok);
  EXPECT_EQ(f1.wait_for(0s), std::future_status::timeout);
  release.open();
  ASSERT_EQ(f1.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(f1.get().value, "together");
  EXPECT_EQ(f2.get().value, "together");
}

TEST_F(TableFixture, TaskArgumentsAreRefusedFromTheTask) {
  bool body_ran = false;
  table.add(
      "import_preview",
      [&](AppState&, const Args& a) -> Json {
        a.text("kind");
        a.text("path");
        body_ran = true;
        return nullptr;
      },
      RunMode::Task);
  std::promise<Reply> p;
  table.handle("import_preview", Json{{"kind", "products"}}, [&](Reply r) { p.set_value(std::move(r)); });
  auto f = p.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().value,
            "invalid args `path` for command `import_preview`: command import_preview missing required key path");
  EXPECT_FALSE(body_ran);
}

TEST_F(TableFixture, TaskHoldingTheDatabaseMakesOnlyDatabaseCommandsWait) {
  std::promise<void> holding;
  testing::Gate release;  // opened on every path, so the pool can always stop
  table.add(
      "import_run",
      [&](AppState& s, const Args&) -> Json {
        auto db = s.lock_db();  // held for the whole import
        holding.set_value();
        release.wait();
        return nullptr;
      },
      RunMode::Task);
  table.add("current_session", [](AppState& s, const Args&) -> Json { return s.session_copy().has_value(); });
  table.add("get_settings", [](AppState& s, const Args&) -> Json {
    auto db = s.lock_db();
    return db->one_i64("SELECT 7");
  });
  auto ft = ask("import_run", Json::object());
  // On every path: release the import and take its answer before the gate
  // goes, so a failed assertion never hangs the suite.
  testing::AtScopeEnd finish([&] {
    release.open();
    if (ft.valid()) ft.wait_for(20s);
  });
  ASSERT_EQ(holding.get_future().wait_for(10s), std::future_status::ready);
  auto fs = ask("current_session", Json::object());
  ASSERT_EQ(fs.wait_for(10s), std::future_status::ready);  // needs no database
  EXPECT_EQ(fs.get().value, false);
  auto fg = ask("get_settings", Json::object());
  EXPECT_EQ(fg.wait_for(30ms), std::future_status::timeout);
  release.open();
  ASSERT_EQ(fg.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(fg.get().value, 7);
  ASSERT_EQ(ft.wait_for(10s), std::future_status::ready);
}

}  // namespace tillane

namespace tillane {

TEST(CommandLane, AJobThatThrowsDoesNotStopTheLane) {
  CommandLane lane;
  std::promise<void> second;
  ASSERT_TRUE(lane.post([] { throw std::runtime_error("reply handler failed"); }));
  ASSERT_TRUE(lane.post([&] { second.set_value(); }));
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace tillane

// The records of the sync functions: what the push and the pull send, and how
// strictly a pulled page is read.
#include "sync/wire.h"

#include <gtest/gtest.h>

namespace tillane::sync {
namespace {

TEST(SyncWire, PushedChangesCarryRowsOnlyForUpserts) {
  Change del{"products", "delete", "p1", std::nullopt};
  Change up{"settings", "upsert", "business.name", Json{{"key", "business.name"}, {"value", "Shifa"}}};
  EXPECT_EQ(push_request({del, up}).dump(),
            R"({"changes":[{"tbl":"products","op":"delete","key":"p1"},)"
            R"({"tbl":"settings","op":"upsert","key":"business.name","row":{"key":"business.name","value":"Shifa"}}],)"
            R"("appVersion":"0.6.0"})");
  EXPECT_EQ(push_request({}).dump(), R"({"changes":[],"appVersion":"0.6.0"})");
}

TEST(SyncWire, PullCursorTextIsReadAsASigned64BitNumber) {
  struct Case {
    std::string text;
    int64_t r;
  };
  std::vector<Case> cases = {{"42", 42},  {"+42", 42}, {"-7", -7}, {"", 0},      {"-", 0},   {"+", 0},
                             {"4a", 0},   {" 4", 0},   {"abc", 0}, {"1.5", 0},   {"9223372036854775807", INT64_MAX},
                             {"-9223372036854775808", INT64_MIN},   {"9223372036854775808", 0}, {"--1", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_pull_r(c.text), c.r) << c.text;
  EXPECT_EQ(pull_request_json({}).dump(), R"({"x":"0","r":0,"full":false})");
}

TEST(SyncWire, PulledPagesAreReadStrictly) {
  struct Case {
    const char* rule;
    std::string text;
    bool ok;
  };
  std::vector<Case> cases = {
      {"object with an extra member", R"({"changes":[],"x":"a","r":5,"more":false,"serverTime":"t"})", true},
      {"array of four", R"([[],"a",5,true])", true},
      {"change as an array", R"({"changes":[["products","upsert",null,{"id":"p"}]],"x":"a","r":1,"more":false})", true},
      {"more missing", R"({"changes":[],"x":"a","r":5})", false},
      {"array of three", R"([[],"a",5])", false},
      {"array of five", R"([[],"a",5,true,1])", false},
      {"r with a fraction", R"({"changes":[],"x":"a","r":5.0,"more":false})", false},
      {"r beyond 64 bits", R"({"changes":[],"x":"a","r":9223372036854775808,"more":false})", false},
      {"x a number", R"({"changes":[],"x":1,"r":5,"more":false})", false},
      {"more a text", R"({"changes":[],"x":"a","r":5,"more":"no"})", false},
      {"changes not an array", R"({"changes":{},"x":"a","r":5,"more":false})", false},
      {"change a text", R"({"changes":["x"],"x":"a","r":5,"more":false})", false},
      {"change without op", R"({"changes":[{"tbl":"products"}],"x":"a","r":5,"more":false})", false},
      {"row a text", R"({"changes":[{"tbl":"t","op":"upsert","row":"x"}],"x":"a","r":5,"more":false})", false},
      {"change of three", R"({"changes":[["t","upsert",null]],"x":"a","r":5,"more":false})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Json v = parse_strict(c.text);
    if (c.ok) {
      EXPECT_NO_THROW(read_pulled(v));
    } else {
      EXPECT_THROW(read_pulled(v), DecodeError);
    }
  }
  Pulled p = read_pulled(parse_strict(R"({"changes":[{"tbl":"t","op":"delete","key":"k","row":null}],
                                          "x":"c","r":-3,"more":true})"));
  ASSERT_EQ(p.changes.size(), 1u);
  EXPECT_EQ(p.changes[0].key, "k");
  EXPECT_FALSE(p.changes[0].row.has_value());
  EXPECT_EQ(p.x, "c");
  EXPECT_EQ(p.r, -3);
  EXPECT_TRUE(p.more);
}

TEST(SyncWire, ReceivedKeysComeFromTheRowFirst) {
  SyncTable one{{"id"}, {"id", "name"}, "business", std::nullopt, false};
  SyncTable two{{"sale_line_id", "batch_id"}, {"sale_line_id", "batch_id", "qty_base"}, "branch", std::nullopt, false};
  struct Case {
    const char* rule;
    const SyncTable* table;
    Change change;
    std::optional<std::string> key;
  };
  std::vector<Case> cases = {
      {"row wins over key", &two, {"sale_line_batches", "upsert", "z|z", Json{{"sale_line_id", "a"}, {"batch_id", "b"}}}, "a|b"},
      {"row without key member", &one, {"products", "upsert", std::nullopt, Json{{"id", "p1"}}}, "p1"},
      {"a number in the key column", &one, {"products", "upsert", std::nullopt, Json{{"id", 5}}}, "5"},
      {"a missing key column", &two, {"sale_line_batches", "upsert", std::nullopt, Json{{"batch_id", "b"}}}, "|b"},
      {"key alone", &one, {"products", "delete", "p2", std::nullopt}, "p2"},
      {"neither", &one, {"products", "delete", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(received_row_key(c.change, *c.table), c.key) << c.rule;
}

}  // namespace
}  // namespace tillane::sync

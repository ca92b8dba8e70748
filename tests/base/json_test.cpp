#include "base/json.h"

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/sanitizers.h"

namespace tillane {

namespace {
// A small record with the decoding rules of every input record.
struct Item {
  std::string name;
  int64_t qty;
  std::optional<std::string> note;
};
Item read_item(const Json& v) {
  RecordReader r(v, "Item", {"name", "qty", "note"});
  return {r.text("name"), r.integer("qty"), r.opt_text("note")};
}
std::string decode_failure(const std::string& text) {
  try {
    read_item(parse_strict(text));
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "";
}
}  // namespace

TEST(ParseStrict, RefusesDuplicateMembersAtAnyDepth) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"top level", R"({"a":1,"a":2})"},
      {"same value twice", R"({"a":1,"a":1})"},
      {"nested object", R"({"x":{"b":1,"c":2,"b":3}})"},
      {"object inside an array", R"([1,{"k":"v","k":"w"}])"},
      {"deep", R"({"a":{"b":{"c":{"d":[{"e":1,"e":2}]}}}})"},
  };
  for (const auto& c : cases) {
    try {
      parse_strict(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find("duplicate field"), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(ParseStrict, SameKeyInSiblingObjectsIsFine) {
  Json v = parse_strict(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})");
  EXPECT_EQ(v["c"][1]["k"], 4);
}

TEST(ParseStrict, RefusesMalformedText) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "{'a':1}", "nul", "{\"a\":1,}",
                           "\"\xff\"", "/* c */ {}"}) {
    EXPECT_THROW(parse_strict(text), DecodeError) << text;
  }
}

TEST(ParseStrict, KeepsMemberOrderOnOutput) {
  Json v = parse_strict(R"({"zeta":1,"alpha":2,"mid":3})");
  EXPECT_EQ(v.dump(), R"({"zeta":1,"alpha":2,"mid":3})");
  Json out = Json::object();
  out["code"] = "db";
  out["message"] = "x";
  EXPECT_EQ(out.dump(), R"({"code":"db","message":"x"})");
}

TEST(ParseStrict, RefusesNestingDeeperThanTheLimit) {
  auto arrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto objects = [](size_t depth) {
    std::string t;
    for (size_t i = 0; i < depth; ++i) t += R"({"a":)";
    t += "1";
    t += std::string(depth, '}');
    return t;
  };
  auto mixed = [](size_t depth) {
    std::string open, close;
    for (size_t i = 0; i < depth; ++i) {
      open += i % 2 ? "[" : R"({"k":)";
      close.insert(0, i % 2 ? "]" : "}");
    }
    return open + "0" + close;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"arrays at the limit", arrays(kMaxJsonDepth), true},
      {"arrays one deeper", arrays(kMaxJsonDepth + 1), false},
      {"objects at the limit", objects(kMaxJsonDepth), true},
      {"objects one deeper", objects(kMaxJsonDepth + 1), false},
      {"mixed one deeper", mixed(kMaxJsonDepth + 1), false},
      // 32 MiB of open brackets stops at the limit instead of building them all.
      {"32 MiB of brackets", std::string(32u << 20, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      Json v = parse_strict(c.text);
      EXPECT_EQ(v.dump(), c.text);
      continue;
    }
    try {
      parse_strict(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
  }
}

TEST(ParseStrict, LargeObjectsKeepTheirOrderAndStillRefuseADuplicate) {
  constexpr int kMembers = 100000;
  auto object = [](const std::string& extra_key) {
    std::string t = "{";
    for (int i = 0; i < kMembers; ++i) t += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    t += "\"" + extra_key + "\":-1}";
    return t;
  };
  Json v = parse_strict(object("last"));
  ASSERT_EQ(v.size(), static_cast<size_t>(kMembers) + 1);
  size_t i = 0;
  for (auto it = v.begin(); it != v.end(); ++it, ++i) {
    if (i == static_cast<size_t>(kMembers)) {
      EXPECT_EQ(it.key(), "last");
      break;
    }
    ASSERT_EQ(it.key(), "m" + std::to_string(i));
    ASSERT_EQ(it.value(), static_cast<int64_t>(i));
  }
  EXPECT_EQ(v.at("m54321"), 54321);
  // Duplicates of the first member, of one just past the small-object scan and of a late one.
  for (std::string dup : {"m0", "m17", "m99999"}) {
    SCOPED_TRACE(dup);
    try {
      parse_strict(object(dup));
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), "duplicate field `" + dup + "`");
    }
  }
  // Every size around the switch from scanning to hashing.
  for (int n = 1; n <= 40; ++n) {
    std::string t = "{";
    for (int k = 0; k < n; ++k) t += "\"k" + std::to_string(k) + "\":0,";
    std::string ok = t + "\"new\":1}";
    EXPECT_EQ(parse_strict(ok).size(), static_cast<size_t>(n) + 1) << n;
    for (int k : {0, n / 2, n - 1}) {
      std::string dup = t + "\"k" + std::to_string(k) + "\":1}";
      EXPECT_THROW(parse_strict(dup), DecodeError) << n << " members, duplicate of k" << k;
    }
  }
}

TEST(ParseStrict, RefusesANulByteAnywhere) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"after the value", "{}\0garbage"s},
      {"after the value alone", "{}\0"s},
      {"inside a string", "{\"a\":\"x\0y\"}"s},
      {"between members", "{\"a\":1,\0\"b\":2}"s},
      {"first byte", "\0{}"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_strict(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find("NUL byte"), std::string::npos) << e.what();
    }
  }
}

TEST(ParseStrict, RefusesTheNulCharacterEscapedInAnyText) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"inside a member's text", R"({"name":"Panadol\u0000 500mg"})",
       "text with the NUL character (\\u0000) is not accepted in `name`"},
      {"at the end of a nested member's text", R"({"input":{"lines":[{"note":"x\u0000"}]}})",
       "text with the NUL character (\\u0000) is not accepted in `note`"},
      {"alone in an array", R"(["ok","\u0000"])", "text with the NUL character (\\u0000) is not accepted"},
      {"the whole text", R"("\u0000")", "text with the NUL character (\\u0000) is not accepted"},
      {"in a member name", R"({"na\u0000me":"x"})", "a member name with the NUL character (\\u0000) is not accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parse_strict(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonRefusal& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Other control characters, escaped, are text like any other.
  EXPECT_EQ(parse_strict(R"({"a":"x\u0001\ty"})")["a"].get<std::string>(), "x\x01\ty");
}

TEST(ParseStrict, WhatATextCostsOnceReadIsAFewTimesItsSize) {
  TILLANE_SKIP_UNDER_ADDRESS_SANITIZER("Heap figures");
  constexpr size_t kText = 32u << 20;
  // Empty arrays, 3 bytes of text each and over 50 once read.
  std::string tiny = "{\"a\":[";
  tiny.reserve(kText);
  while (tiny.size() + 7 < kText) tiny += "[],";
  tiny += "[]]}";
  std::string refusal;
  size_t rise = testing::peak_memory_rise([&] {
    try {
      parse_strict(tiny);
    } catch (const JsonRefusal& e) {
      refusal = e.what();
    }
  });
  EXPECT_EQ(refusal, "the text holds too many values: read, they would take more than 104 MiB, for 32 MiB of text");
  EXPECT_LT(rise, 5 * kText) << rise / (1 << 20) << " MiB";

  // One long text: the value, and while it is read the reader's own copy of
  // its raw characters, each grown by doubling.
  const std::string one = "{\"q\":\"" + std::string(kText - 10, 'a') + "\"}";
  rise = testing::peak_memory_rise([&] {
    Json v = parse_strict(one);
    EXPECT_EQ(v["q"].get_ref<const std::string&>().size(), kText - 10);
  });
  EXPECT_LT(rise, 4 * kText) << rise / (1 << 20) << " MiB";
}

TEST(ParseStrict, TheTextsTheProgramReadsFitTheirBudget) {
  // A bill of 5,000 lines.
  Json lines = Json::array();
  for (int i = 0; i < 5000; ++i)
    lines.push_back({{"productId", "01a2bb35-939a-7217-8c4a-bf5159cbd4f8"}, {"unitName", "Strip"}, {"qty", i % 7 + 1}});
  Json bill{{"input", {{"lines", lines}, {"payments", Json::array({{{"method", "cash"}, {"amount", 1}}})}}}};
  // A pulled page of 400 changes of 25 small columns each.
  Json changes = Json::array();
  for (int i = 0; i < 400; ++i) {
    Json row = Json::object();
    for (int c = 0; c < 25; ++c) row["c" + std::to_string(c)] = c % 3 ? Json(c) : Json(nullptr);
    changes.push_back({{"tbl", "products"}, {"key", std::to_string(i)}, {"op", "upsert"}, {"row", row}});
  }
  // Numbers, 4 bytes of text each.
  Json numbers = Json::array();
  for (int i = 0; i < 200000; ++i) numbers.push_back(100 + i % 900);
  for (const Json& v : {bill, Json{{"changes", changes}, {"more", true}}, numbers}) {
    const std::string text = v.dump();
    EXPECT_EQ(parse_strict(text), v) << text.size() << " bytes";
  }
}

TEST(ReleaseJson, FreesEveryShapeAndLeavesNull) {
  std::string deep;
  for (size_t i = 0; i < kMaxJsonDepth - 1; ++i) deep += i % 2 ? "{\"k\":" : "[1,";
  deep += "[]";
  for (size_t i = kMaxJsonDepth - 1; i-- > 0;) deep += i % 2 ? "}" : "]";
  for (std::string text : {std::string(R"({"a":[[],[1,{"b":[{}]}],"x"],"c":{"d":null}})"), deep,
                           std::string("[]"), std::string("5")}) {
    Json v = parse_strict(text);
    release_json(v);
    EXPECT_TRUE(v.is_null()) << text.substr(0, 40);
  }
}

TEST(RecordReader, IntegersOnlyWithoutFractionOrExponentAndWithinRange) {
  struct Case {
    const char* qty;
    bool ok;
    int64_t value;
  } cases[] = {
      {"100", true, 100},
      {"-7", true, -7},
      {"0", true, 0},
      {"-0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"100.0", false, 0},
      {"1e2", false, 0},
      {"1E2", false, 0},
      {"-5.5", false, 0},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551615", false, 0},
      {"\"100\"", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"name":"x","qty":)") + c.qty + "}";
    if (c.ok) {
      EXPECT_EQ(read_item(parse_strict(text)).qty, c.value) << c.qty;
    } else {
      std::string why = decode_failure(text);
      EXPECT_NE(why.find("qty: invalid"), std::string::npos) << c.qty << " -> " << why;
    }
  }
}

TEST(RecordReader, NullRequiredIsMissingNullOptionalIsAbsentUnknownIgnored) {
  EXPECT_EQ(decode_failure(R"({"name":null,"qty":1})"), "missing field `name`");
  EXPECT_EQ(decode_failure(R"({"qty":1})"), "missing field `name`");
  Item a = read_item(parse_strict(R"({"name":"x","qty":1,"note":null,"extra":{"deep":[1,2]}})"));
  EXPECT_EQ(a.note, std::nullopt);
  Item b = read_item(parse_strict(R"({"name":"x","qty":1})"));
  EXPECT_EQ(b.note, std::nullopt);
  Item c = read_item(parse_strict(R"({"name":"x","qty":1,"note":""})"));
  EXPECT_EQ(c.note, "");
  EXPECT_EQ(decode_failure(R"({"name":5,"qty":1})"), "name: invalid type: integer `5`, expected a string");
}

TEST(RecordReader, ArrayFormTakesFieldsInDeclaredOrder) {
  Item a = read_item(parse_strict(R"(["Panadol", 20, "after meals"])"));
  EXPECT_EQ(a.name, "Panadol");
  EXPECT_EQ(a.qty, 20);
  EXPECT_EQ(a.note, "after meals");
  Item b = read_item(parse_strict(R"(["Panadol", 20])"));  // trailing optional left out
  EXPECT_EQ(b.note, std::nullopt);
  Item c = read_item(parse_strict(R"(["Panadol", 20, null])"));
  EXPECT_EQ(c.note, std::nullopt);
  EXPECT_EQ(decode_failure(R"(["Panadol"])"), "missing field `qty`");
  EXPECT_NE(decode_failure(R"(["Panadol", 20, "x", 1])").find("invalid length 4"), std::string::npos);
  EXPECT_NE(decode_failure(R"(["Panadol", 2.5])").find("qty: invalid type"), std::string::npos);
}

TEST(RecordReader, RefusesOtherShapesAndArraysWhereTheRecordTakesNone) {
  EXPECT_EQ(decode_failure("\"Panadol\""), "invalid type: string \"Panadol\", expected struct Item");
  EXPECT_EQ(decode_failure("7"), "invalid type: integer `7`, expected struct Item");
  Json arr = parse_strict(R"(["x", 1])");
  EXPECT_THROW(RecordReader(arr, "Item", {"name", "qty"}, false), DecodeError);
}

TEST(RecordReader, ListsDecodeEachElementAndNameTheField) {
  Json v = parse_strict(R"({"items":[{"name":"a","qty":1},["b",2]]})");
  RecordReader r(v, "Order", {"items"});
  auto items = r.list("items", read_item);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, "b");
  Json bad = parse_strict(R"({"items":[{"name":"a"}]})");
  RecordReader rb(bad, "Order", {"items"});
  try {
    rb.list("items", read_item);
    ADD_FAILURE();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "items: missing field `qty`");
  }
  Json not_list = parse_strict(R"({"items":{"a":1}})");
  EXPECT_THROW(RecordReader(not_list, "Order", {"items"}).list("items", read_item), DecodeError);
}

TEST(Args, RefusalTextsNameTheKeyTheCommandAndTheReason) {
  Json empty = Json::object();
  struct Case {
    const char* name;
    Json args;
    std::function<void(const Args&)> read;
    const char* text;
  } cases[] = {
      {"missing", empty, [](const Args& a) { a.integer("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: command open_shift missing required key openingCash"},
      {"null required", parse_strict(R"({"openingCash":null})"), [](const Args& a) { a.integer("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: command open_shift missing required key openingCash"},
      {"string for integer", parse_strict(R"({"openingCash":"100"})"),
       [](const Args& a) { a.integer("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: invalid type: string \"100\", expected i64"},
      {"fraction", parse_strict(R"({"openingCash":100.0})"), [](const Args& a) { a.integer("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: invalid type: floating point `100.0`, expected i64"},
      {"too large", parse_strict(R"({"openingCash":9223372036854775808})"),
       [](const Args& a) { a.integer("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"bool for text", parse_strict(R"({"openingCash":true})"), [](const Args& a) { a.text("openingCash"); },
       "invalid args `openingCash` for command `open_shift`: invalid type: boolean `true`, expected a string"},
      {"record shape", parse_strict(R"({"openingCash":{"name":"x"}})"),
       [](const Args& a) { a.record("openingCash", read_item); },
       "invalid args `openingCash` for command `open_shift`: missing field `qty`"},
  };
  for (const auto& c : cases) {
    Args a("open_shift", c.args);
    try {
      c.read(a);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ArgRefusal& r) {
      EXPECT_EQ(std::string(r.what()), c.text) << c.name;
    }
  }
}

TEST(Args, OptionalMembersMayBeMissingOrNull) {
  Json v = parse_strict(R"({"countedCash":500,"notes":null,"openDrawer":false,"limit":-3,"unknown":[1]})");
  Args a("close_shift", v);
  EXPECT_EQ(a.integer("countedCash"), 500);
  EXPECT_EQ(a.opt_text("notes"), std::nullopt);
  EXPECT_EQ(a.opt_text("absent"), std::nullopt);
  EXPECT_EQ(a.opt_bool("openDrawer"), false);
  EXPECT_EQ(a.opt_int("limit"), -3);
  EXPECT_EQ(a.opt_int("missing"), std::nullopt);
  Json bad = parse_strict(R"({"limit":1.5})");
  EXPECT_THROW(Args("search_products", bad).opt_int("limit"), ArgRefusal);
}

TEST(Args, AnyJsonValueIsKeptAsGivenButMustBePresent) {
  Json v = parse_strict(R"({"payload":{"lines":[1,2]},"nothing":null})");
  Args a("hold_sale", v);
  EXPECT_EQ(a.value("payload").dump(), R"({"lines":[1,2]})");
  EXPECT_TRUE(a.value("nothing").is_null());
  EXPECT_THROW(a.value("absent"), ArgRefusal);
}

TEST(Args, StringMapsRefuseNonTextValues) {
  Json good = parse_strict(R"({"values":{"pos.round_total":"1","receipt.footer":""}})");
  auto m = Args("update_settings", good).string_map("values");
  EXPECT_EQ(m.at("receipt.footer"), "");
  Json bad = parse_strict(R"({"values":{"pos.round_total":1}})");
  EXPECT_THROW(Args("update_settings", bad).string_map("values"), ArgRefusal);
}

}  // namespace tillane

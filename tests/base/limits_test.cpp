#include "base/limits.h"

#include <gtest/gtest.h>

namespace tillane {

TEST(TextWithin, CountsUnicodeCharactersNotBytes) {
  struct Case {
    const char* rule;
    std::string text;
    size_t max;
    bool within;
  } cases[] = {
      {"empty", "", 0, true},
      {"exactly the most", std::string(200, 'a'), 200, true},
      {"one past the most", std::string(201, 'a'), 200, false},
      {"two-byte letters count once", [] { std::string s; for (int i = 0; i < 200; ++i) s += "\u00e9"; return s; }(),
       200, true},
      {"three-byte letters count once", [] { std::string s; for (int i = 0; i < 201; ++i) s += "\u0628"; return s; }(),
       200, false},
  };
  for (const auto& c : cases) EXPECT_EQ(text_within(c.text, c.max), c.within) << c.rule;
  EXPECT_TRUE(text_within(std::optional<std::string>(), 0));
  EXPECT_FALSE(text_within(std::optional<std::string>("ab"), 1));
}

TEST(TooLong, GroupsTheCount) {
  EXPECT_EQ(too_long("Notes", 2000), "Notes can't be longer than 2,000 characters.");
  EXPECT_EQ(too_long("The name", 200), "The name can't be longer than 200 characters.");
}

}  // namespace tillane

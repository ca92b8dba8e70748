#include "base/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace tillane {

TEST(TrimOpt, BlankTextBecomesNoneAndInnerSpacesStay) {
  struct Case {
    const char* name;
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {"none stays none", std::nullopt, std::nullopt},
      {"three spaces", "   ", std::nullopt},
      {"empty text", "", std::nullopt},
      {"tabs and line breaks", "\t\r\n\t\n", std::nullopt},
      {"address with spaces around", "  12 Mall Road  ", "12 Mall Road"},
      {"no-break and ideographic spaces", "\u00a0\u3000Lahore\u2003", "Lahore"},
      {"line and paragraph separators", "\u2028note\u2029", "note"},
      {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
      {"text without spaces", "0300-1234567", "0300-1234567"},
      {"non-ASCII letters kept whole", " \u00e9t\u00e9 ", "\u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_opt(c.in), c.out) << c.name;
}

TEST(FmtRupees, WholeRupeesPlainOtherwiseTwoDecimals) {
  struct Case {
    int64_t paisa;
    const char* text;
  } cases[] = {
      {12500, "125"},
      {12550, "125.50"},
      {5, "0.05"},
      {-250, "-2.50"},
      {-500, "-5"},
      {0, "0"},
      {-5, "-0.05"},
      {99, "0.99"},
      {100, "1"},
      {123456789, "1234567.89"},
      {-1, "-0.01"},
      // Beyond the exact range of a double the digits still come out right.
      {9007199254740993, "90071992547409.93"},
      {std::numeric_limits<int64_t>::max(), "92233720368547758.07"},
      {std::numeric_limits<int64_t>::min(), "-92233720368547758.08"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_rupees(c.paisa), c.text) << c.paisa;
}

TEST(Utf8Prefix, CutsByCharactersNeverInsideOne) {
  EXPECT_EQ(utf8_prefix("abcdef", 3), "abc");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
  EXPECT_EQ(utf8_prefix("", 5), "");
  EXPECT_EQ(utf8_prefix("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");          // 2-byte characters
  EXPECT_EQ(utf8_prefix("\u0627\u0631\u062f\u0648", 3), "\u0627\u0631\u062f");  // Urdu letters
  EXPECT_EQ(utf8_prefix("\u20ac\u20ac", 1), "\u20ac");                      // 3-byte character
  EXPECT_EQ(utf8_prefix("\U0001F600x", 1), "\U0001F600");                   // 4-byte character
  EXPECT_EQ(utf8_length("a\u00e9\u20ac\U0001F600"), 4u);
}

}  // namespace tillane

namespace tillane {

TEST(Join, PutsTheSeparatorOnlyBetweenParts) {
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a"}, ", "), "a");
  EXPECT_EQ(join({"a", "", "c"}, ", "), "a, , c");
}

}  // namespace tillane

#include "base/phone.h"

#include <gtest/gtest.h>

namespace tillane {

TEST(PhoneKey, EveryFormOfOneNumberGivesOneKey) {
  struct Case {
    const char* rule;
    const char* in;
    const char* key;
  } cases[] = {
      {"national, plain", "03001234567", "03001234567"},
      {"national, spaced", "0300 1234567", "03001234567"},
      {"national, hyphens and spaces", "0300-123 4567", "03001234567"},
      {"national, brackets", "(0300)1234567", "03001234567"},
      {"national, dots", "0300.123.4567", "03001234567"},
      {"plus and the home code", "+92 300 1234567", "03001234567"},
      {"plus, home code and the trunk 0", "+92 (0)300 1234567", "03001234567"},
      {"plus in brackets", "(+92) 300-1234567", "03001234567"},
      {"00 and the home code", "0092 300 1234567", "03001234567"},
      {"00 and the home code, spaced", "00 92 300 1234567", "03001234567"},
      {"home code without a sign", "923001234567", "03001234567"},
      {"home code with a landline", "+92 21 34567890", "02134567890"},
      {"home code without a sign, nine digits after", "92213456789", "0213456789"},
      {"a local number starting with 92 stays", "9234567", "9234567"},
      {"eight digits after 92 are a local number", "9234567890", "9234567890"},
      {"another country keeps its code", "+44 20 7946 0958", "442079460958"},
      {"another country after 00", "0044 20 7946 0958", "442079460958"},
      {"a plus after a digit is no sign", "1+92 300 1234567", "1923001234567"},
      {"letters and symbols dropped", "ph: 0300-1234567 (home)", "03001234567"},
      {"no digits", "n/a", ""},
      {"empty", "", ""},
      {"the home code alone", "+92", "0"},
      {"non-ASCII digits are not digits", "\u0660\u0663 0300", "0300"},
  };
  for (const auto& c : cases) EXPECT_EQ(phone_key(c.in), c.key) << c.rule;
}

TEST(PhoneKey, DigitCountIsOfTheTextAsTyped) {
  EXPECT_EQ(phone_digit_count("+92 300 1234567"), 12u);
  EXPECT_EQ(phone_digit_count("12-34-56"), 6u);
  EXPECT_EQ(phone_digit_count("none"), 0u);
}

}  // namespace tillane

#include "base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tillane {

using namespace std::string_literals;

TEST(Base64, EncodesWithPaddingAndReadsItBack) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf"s, "+/+/"}, {"\0\0\0\0"s, "AAAAAA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_base64(c.bytes), c.text) << c.text;
    EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= all.size(); n += 37)
    EXPECT_EQ(decode_base64(encode_base64(all.substr(0, n))), all.substr(0, n)) << n;
}

TEST(Base64, ThePaddedFormIsReadStrictly) {
  struct Case {
    const char* rule;
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"one pad", "aGk=", "hi"},
      {"two pads", "aA==", "h"},
      {"unused low bits are not checked", "QR==", "A"},
      {"empty text is no bytes", "", ""},
      {"a group short", "aGk", std::nullopt},
      {"no padding", "aA", std::nullopt},
      {"three pads", "a===", std::nullopt},
      {"four pads", "====", std::nullopt},
      {"a digit after a pad", "ab=c", std::nullopt},
      {"pads in the middle", "a=k=", std::nullopt},
      {"padding before another group", "aA==aGkh", std::nullopt},
      {"a character outside the alphabet", "aG!=", std::nullopt},
      {"the URL alphabet", "-_-_", std::nullopt},
      {"leading spaces", "    aGk=", std::nullopt},
      {"trailing spaces", "aGk=    ", std::nullopt},
      {"a line break inside", "aG\nk", std::nullopt},
      {"a line break at the end", "aGkh\n\n\n\n", std::nullopt},
      {"a NUL byte", "aG\0k"s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.rule;
}

TEST(Base64, TheUnpaddedFormHasOneTextPerByteString) {
  struct Case {
    const char* rule;
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"empty", "", ""},
      {"one byte", "Zg", "f"},
      {"two bytes", "Zm8", "fo"},
      {"a whole group", "Zm9v", "foo"},
      {"a group and a byte", "Zm9vYg", "foob"},
      {"padding is refused", "Zg==", std::nullopt},
      {"one digit alone is no byte", "Zm9vY", std::nullopt},
      {"set low bits after one byte", "Zh", std::nullopt},
      {"set low bits after two bytes", "Zm9", std::nullopt},
      {"a character outside the alphabet", "Zm9-", std::nullopt},
      {"a space", "Zm 9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_unpadded(c.text), c.bytes) << c.rule;
}

}  // namespace tillane

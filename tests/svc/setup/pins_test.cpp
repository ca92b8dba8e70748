#include "svc/setup/pins.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "errors/app_error.h"

namespace tillane {
namespace {

std::string invalid_message(std::string_view pin) {
  try {
    hash_pin(pin);
  } catch (const AppError& e) {
    EXPECT_EQ(e.code(), "invalid");
    return e.message();
  }
  return "";
}

// A PHC string made directly with libargon2 using other parameters.
std::string foreign_hash(argon2_type type, uint32_t t, uint32_t m, uint32_t p, std::string_view pin,
                         argon2_version version = ARGON2_VERSION_13) {
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<char> out(argon2_encodedlen(t, m, p, sizeof salt, 32, type));
  int rc = argon2_hash(t, m, p, pin.data(), pin.size(), salt, sizeof salt, nullptr, 32, out.data(), out.size(), type,
                       version);
  EXPECT_EQ(rc, ARGON2_OK);
  return out.data();
}

TEST(PinHash, IsAnArgon2idPhcStringWithTheShopParameters) {
  std::string h = hash_pin("1234");
  EXPECT_EQ(h.size(), 97u);
  EXPECT_TRUE(std::regex_match(h, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << h;
  std::string again = hash_pin("1234");
  EXPECT_NE(h, again) << "a fresh salt each time";
  EXPECT_TRUE(verify_pin(h, "1234"));
  EXPECT_TRUE(verify_pin(again, "1234"));
  EXPECT_FALSE(verify_pin(h, "1235"));
  EXPECT_FALSE(verify_pin(h, "1234 "));
  EXPECT_FALSE(verify_pin(h, ""));
}

TEST(PinHash, AcceptsFourToSixAsciiDigitsOnly) {
  EXPECT_TRUE(is_pin_form("1234"));
  EXPECT_TRUE(is_pin_form("12345"));
  EXPECT_TRUE(is_pin_form("123456"));
  for (const char* bad : {"123", "1234567", "12a4", " 1234", "12 34", "", "١٢٣٤"}) {
    EXPECT_FALSE(is_pin_form(bad)) << bad;
    EXPECT_EQ(invalid_message(bad), "PIN must be 4 to 6 digits.") << bad;
  }
}

TEST(PinVerify, MalformedStoredTextsNeverMatch) {
  std::string good = foreign_hash(Argon2_id, 1, 64, 1, "1234");
  ASSERT_TRUE(verify_pin(good, "1234"));
  std::string ours = hash_pin("1234");
  const std::string bad[] = {
      "",
      "1234",
      "not a hash",
      "$argon2id$",
      good.substr(0, good.size() - 5),                           // hash cut short
      good.substr(0, good.rfind('$')),                           // no hash
      good + "$extra",                                           // one part too many
      "$scrypt" + good.substr(good.find('$', 1)),                // unknown algorithm
      std::regex_replace(good, std::regex("v=19"), "v=18"),      // unknown version
      std::regex_replace(good, std::regex("t=1"), "t=x"),        // bad number
      std::regex_replace(good, std::regex("t=1,"), "t=1,t=1,"),  // repeated parameter
      std::regex_replace(good, std::regex("t=1,"), "t=1,k=3,"),  // unknown parameter
      std::regex_replace(good, std::regex("m=64"), "m=1"),       // below Argon2's minimum
      good + "=",                                                // padding
      // Parameters are required, even where they would equal this shop's own.
      std::regex_replace(ours, std::regex(R"(\$m=19456,t=2,p=1)"), ""),  // none
      std::regex_replace(ours, std::regex(",p=1"), ""),                   // one missing
  };
  for (const auto& s : bad) EXPECT_FALSE(verify_pin(s, "1234")) << s;
}

TEST(PinVerify, HashesMadeElsewhereVerifyByTheirOwnParameters) {
  EXPECT_TRUE(verify_pin(foreign_hash(Argon2_i, 3, 256, 2, "9876"), "9876"));
  EXPECT_TRUE(verify_pin(foreign_hash(Argon2_d, 1, 128, 1, "9876"), "9876"));
  EXPECT_TRUE(verify_pin(foreign_hash(Argon2_id, 2, 512, 4, "4321"), "4321"));
  EXPECT_FALSE(verify_pin(foreign_hash(Argon2_i, 3, 256, 2, "9876"), "9875"));
  // Argon2 1.0: written with v=16, or by older libraries with no version at all.
  std::string v10 = foreign_hash(Argon2_i, 2, 128, 1, "5555", ARGON2_VERSION_10);
  ASSERT_NE(v10.find("$v=16$"), std::string::npos);
  EXPECT_TRUE(verify_pin(v10, "5555"));
  std::string unversioned = std::regex_replace(v10, std::regex(R"(\$v=16)"), "");
  ASSERT_EQ(argon2i_verify(unversioned.c_str(), "5555", 4), ARGON2_OK) << "the library reads it as 1.0";
  EXPECT_TRUE(verify_pin(unversioned, "5555"));
  EXPECT_FALSE(verify_pin(unversioned, "5556"));
}

TEST(PinVerify, RefusesStoredCostsAboveTheCapsWithoutComputing) {
  // Parameters are read from the string; one crafted on another computer must
  // not make every sign-in here burn memory or time.
  std::string base = foreign_hash(Argon2_id, 1, 64, 1, "1234");
  auto with = [&](const char* from, const std::string& to) { return std::regex_replace(base, std::regex(from), to); };
  const std::string over[] = {
      with("m=64", "m=" + std::to_string(kPinMaxMemoryKib + 1)),
      with("m=64", "m=4194304"),
      with("t=1", "t=" + std::to_string(kPinMaxPasses + 1)),
      with("t=1", "t=4000000000"),
      with("p=1", "p=" + std::to_string(kPinMaxLanes + 1)),
  };
  auto start = std::chrono::steady_clock::now();
  for (const auto& s : over) EXPECT_FALSE(verify_pin(s, "1234")) << s;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused before hashing";
  // At the caps the string is still honoured.
  EXPECT_TRUE(verify_pin(foreign_hash(Argon2_id, 1, kPinMaxMemoryKib, kPinMaxLanes, "1234"), "1234"));
}

}  // namespace
}  // namespace tillane

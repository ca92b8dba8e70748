#include "shell/minisign.h"

#include <gtest/gtest.h>

#include "minisign_kit.h"
#include "shell/context.h"

namespace tillane::shell {
namespace {

using testing::MinisignKit;

TEST(Minisign, AcceptsBothAlgorithmsOverTheSignedFile) {
  MinisignKit kit;
  auto key = parse_public_key_file(kit.public_key_file());
  const std::string data = "program bytes \x01\x02\x03";
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed (legacy)" : "ED (prehashed)");
    std::string sig = kit.sign(data, legacy, "timestamp:1 file:tillane");
    EXPECT_EQ(sig.substr(0, 19), "untrusted comment: ");
    EXPECT_EQ(verify_minisign(key, sig, data), "timestamp:1 file:tillane");
  }
}

TEST(Minisign, RefusesTamperedDataCommentsOtherKeysAndJunk) {
  MinisignKit kit, other;
  auto key = decode_updater_key(kit.public_key_setting());
  const std::string data = "the real update";
  std::string good = kit.sign(data);
  std::string legacy = kit.sign(data, true);

  auto replace_line = [](std::string sig, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::stringstream in(sig);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines[index] = line;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string sig;
    std::string data;
    const char* error;
  } cases[] = {
      {"changed file", good, "the real updatE", "the signature does not match the file"},
      {"changed file, legacy", legacy, "the real update!", "the signature does not match the file"},
      {"changed trusted comment", replace_line(good, 2, "trusted comment: timestamp:0"), data,
       "the trusted comment's signature does not match"},
      {"another key", other.sign(data), data, "the signature was made with another key"},
      {"empty", "", data, "the signature is not a minisign signature"},
      {"not base64", replace_line(good, 1, "!!!!"), data, "not base64 text"},
      {"short", replace_line(good, 1, "RWQAAAAA"), data, "the signature has the wrong length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      verify_minisign(key, c.sig, c.data);
      ADD_FAILURE() << "accepted";
    } catch (const SignatureError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// The signature's two base64 lines and the key setting are read strictly:
// OpenSSL's own decoder would skip white space and take "=" anywhere.
TEST(Minisign, SignatureLinesAndTheKeyAreStrictBase64) {
  MinisignKit kit;
  const std::string data = "the real update";
  const std::string good = kit.sign(data);
  std::vector<std::string> lines;
  {
    std::stringstream in(good);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_TRUE(lines[1].ends_with("=") && !lines[1].ends_with("=="));  // 74 bytes
  ASSERT_TRUE(lines[3].ends_with("=="));                              // 64 bytes
  auto with_line = [&](int index, const std::string& line) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += (i == index ? line : lines[i]) + "\n";
    return out;
  };
  auto swapped = [](std::string t, char from, char to) {
    auto at = t.find_first_of(std::string(1, from));
    if (at != std::string::npos) t[at] = to;
    return t;
  };
  const std::string sig = lines[1], global = lines[3];
  struct Case {
    const char* rule;
    int line;
    std::string text;
  } refused[] = {
      {"signature without its padding", 1, sig.substr(0, sig.size() - 1)},
      {"signature with a leading space", 1, " " + sig},
      {"signature with a trailing space", 1, sig + " "},
      {"signature with a leading tab", 1, "\t" + sig.substr(1)},
      {"signature with padding in the middle", 1, sig.substr(0, 8) + "=" + sig.substr(9)},
      {"signature with a digit after the padding", 1,
       sig.substr(0, sig.size() - 2) + "=" + sig.substr(sig.size() - 2, 1)},
      {"signature in the URL alphabet", 1, swapped(swapped(sig, '+', '-'), '/', '_')},
      {"global signature without its padding", 3, global.substr(0, global.size() - 2)},
      {"global signature with one = too many", 3, global.substr(0, global.size() - 3) + "==="},
      {"global signature with a trailing space", 3, global + "    "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.rule);
    if (c.text == lines[c.line]) continue;  // nothing to swap in this signature
    auto key = parse_public_key_file(kit.public_key_file());
    try {
      verify_minisign(key, with_line(c.line, c.text), data);
      ADD_FAILURE() << "accepted";
    } catch (const SignatureError& e) {
      EXPECT_EQ(std::string(e.what()), "not base64 text");
    }
  }
  // Lines may end in CR LF.
  auto key = parse_public_key_file(kit.public_key_file());
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_EQ(verify_minisign(key, crlf, data), "tillane test");

  const std::string setting = kit.public_key_setting();
  EXPECT_NO_THROW(decode_updater_key(setting));
  for (const std::string& bad : {setting + "\n", " " + setting, setting.substr(0, setting.size() - 1),
                                 setting.substr(0, 4) + "=" + setting.substr(5)})
    EXPECT_THROW(decode_updater_key(bad), SignatureError) << bad;
}

TEST(Minisign, TheBuiltInKeyIsA152CharacterPublicKeyFile) {
  const auto& text = app_context().updater.pubkey;
  EXPECT_EQ(text.size(), 152u);
  std::string file = base64_decode(text);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
  EXPECT_NO_THROW(decode_updater_key(text));
}

TEST(Base64, DecodesStrictlyWithPadding) {
  EXPECT_EQ(base64_decode("aGk="), "hi");
  EXPECT_EQ(base64_decode("aGkh"), "hi!");
  EXPECT_EQ(base64_decode("aA=="), "h");
  for (const char* bad :
       {"", "aGk", "a=k=", "aG!=", "====", "aA==aGkh", "a===", "ab=c", "  aGk=", "aGk=\n", "aGk=    "})
    EXPECT_THROW(base64_decode(bad), SignatureError) << bad;
}

}  // namespace
}  // namespace tillane::shell

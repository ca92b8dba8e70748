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
  for (const char* bad : {"", "aGk", "a=k=", "aG!=", "====", "aA==aGkh"})
    EXPECT_THROW(base64_decode(bad), SignatureError) << bad;
}

}  // namespace
}  // namespace tillane::shell

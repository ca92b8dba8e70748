#include "errors/message_tags.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace tillane {

// The words the interface branches on; a change here breaks it.
TEST(MessageTags, WireFormsAreTheOnesTheInterfaceReads) {
  struct Case {
    MessageTag tag;
    const char* wire;
  } cases[] = {
      {MessageTag::PasswordNeeded, "PASSWORD_NEEDED"}, {MessageTag::NoPrinter, "NO_PRINTER"},
      {MessageTag::RxRequired, "RX_REQUIRED"},         {MessageTag::Allergy, "ALLERGY"},
      {MessageTag::Serials, "SERIALS"},                {MessageTag::Stock, "STOCK"},
      {MessageTag::NotEnough, "NOT_ENOUGH"},
  };
  ASSERT_EQ(std::size(kMessageTags), std::size(cases));
  std::set<std::string_view> seen;
  for (const auto& c : cases) {
    EXPECT_EQ(tag_wire(c.tag), c.wire);
    EXPECT_TRUE(seen.insert(tag_wire(c.tag)).second) << c.wire << " twice";
  }
}

TEST(MessageTags, TaggedMessagesReadBack) {
  EXPECT_EQ(tagged(MessageTag::PasswordNeeded, "This backup is protected. Enter its password."),
            "PASSWORD_NEEDED:This backup is protected. Enter its password.");
  EXPECT_EQ(tagged(MessageTag::NoPrinter, " Choose the receipt printer."), "NO_PRINTER: Choose the receipt printer.");
  EXPECT_EQ(tagged(MessageTag::NotEnough, ""), "NOT_ENOUGH:");

  struct Case {
    const char* rule;
    const char* message;
    MessageTag tag;
    bool has;
    const char* rest;
  } cases[] = {
      {"the tag and a colon", "NOT_ENOUGH:12", MessageTag::NotEnough, true, "12"},
      {"an empty rest", "NOT_ENOUGH:", MessageTag::NotEnough, true, ""},
      {"the word without a colon", "NOT_ENOUGH", MessageTag::NotEnough, false, "NOT_ENOUGH"},
      {"a longer word", "STOCKS:Only 2", MessageTag::Stock, false, "STOCKS:Only 2"},
      {"another tag", "STOCK:Only 2", MessageTag::Allergy, false, "STOCK:Only 2"},
      {"only the first tag counts", "STOCK:ALLERGY:x", MessageTag::Allergy, false, "STOCK:ALLERGY:x"},
      {"lower case is no tag", "stock:Only 2", MessageTag::Stock, false, "stock:Only 2"},
      {"a plain text", "Choose your name first.", MessageTag::Stock, false, "Choose your name first."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_tag(c.message, c.tag), c.has) << c.rule;
    EXPECT_EQ(untagged(c.message, c.tag), c.rest) << c.rule;
  }
}

}  // namespace tillane

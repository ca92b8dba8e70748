#include "db/numbering.h"

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "db/settings.h"

namespace tillane {

TEST(NextSeq, FirstCallGivesOneThenCounts) {
  auto db = testing::fresh_db();
  EXPECT_EQ(next_seq(db, "invoice"), 1);
  EXPECT_EQ(get_setting(db, "seq.invoice"), "1");
  EXPECT_EQ(next_seq(db, "invoice"), 2);
  EXPECT_EQ(next_seq(db, "return"), 1);  // each sequence on its own
  EXPECT_EQ(get_setting(db, "seq.invoice"), "2");
}

TEST(NextSeq, StoredValuesThatParse) {
  struct Case {
    const char* stored;
    int64_t next;
  } cases[] = {
      {"41", 42},
      {"+41", 42},
      {"-5", -4},
      {"0", 1},
      {"-1", 0},
      {"0041", 42},
      {"9223372036854775806", 9223372036854775807},
  };
  for (const auto& c : cases) {
    auto db = testing::fresh_db();
    set_setting(db, "seq.misc", c.stored);
    EXPECT_EQ(next_seq(db, "misc"), c.next) << c.stored;
    EXPECT_EQ(get_setting(db, "seq.misc"), std::to_string(c.next)) << c.stored;
  }
}

TEST(NextSeq, DamagedValueOfASequenceWithoutDocumentsStartsAtOne) {
  for (const char* stored : {" 41", "41 ", "41a", "", "+", "-", "+-4", "++4", "4.0", "1e3", "0x10",
                             "9223372036854775808", "-9223372036854775809", "\u0664\u0661"}) {
    auto db = testing::fresh_db();
    set_setting(db, "seq.misc", stored);
    EXPECT_EQ(next_seq(db, "misc"), 1) << '"' << stored << '"';
    EXPECT_EQ(get_setting(db, "seq.misc"), "1");
  }
}

TEST(NextSeq, TheLastNumberIsRefusedLoudlyNotWrapped) {
  auto db = testing::fresh_db();
  set_setting(db, "seq.misc", "9223372036854775807");
  EXPECT_THROW(next_seq(db, "misc"), AppError);
  EXPECT_EQ(get_setting(db, "seq.misc"), "9223372036854775807");
}

TEST(NextSeq, RolledBackDocumentDoesNotUseUpItsNumber) {
  auto db = testing::fresh_db();
  set_setting(db, "seq.po", "7");
  {
    db::Tx tx(db);
    EXPECT_EQ(next_seq(db, "po"), 8);
  }
  EXPECT_EQ(next_seq(db, "po"), 8);
}

TEST(NextDocNumber, LabelPrefixAndAtLeastFourDigits) {
  auto db = testing::fresh_db();
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-C1-0001");
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-C1-0002");
  EXPECT_EQ(next_doc_number(db, "GRN", "grn"), "GRN-C1-0001");
  set_setting(db, "seq.po", "9999");
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-C1-10000");
  // A new prefix applies to later documents; the sequence goes on.
  set_setting(db, "invoice.prefix", "GUL-");
  EXPECT_EQ(next_doc_number(db, "PO", "po"), "PO-GUL-10001");
  EXPECT_EQ(next_doc_number(db, "TR", "transfer"), "TR-GUL-0001");
  EXPECT_EQ(next_doc_number(db, "RX", "rx"), "RX-GUL-0001");
}

TEST(NextDocNumber, TwoComputersWithDifferentPrefixesNeverShareANumber) {
  auto a = testing::fresh_db();
  auto b = testing::fresh_db();
  set_setting(b, "invoice.prefix", "C2-");
  EXPECT_EQ(next_doc_number(a, "TR", "transfer"), "TR-C1-0001");
  EXPECT_EQ(next_doc_number(b, "TR", "transfer"), "TR-C2-0001");
}

TEST(ZeroPad, PadsToAtLeastTheWidth) {
  EXPECT_EQ(zero_pad(1, 5), "00001");
  EXPECT_EQ(zero_pad(99999, 5), "99999");
  EXPECT_EQ(zero_pad(100000, 5), "100000");  // a sale invoice past 99,999
  EXPECT_EQ(zero_pad(42, 4), "0042");
  EXPECT_EQ(zero_pad(12345, 4), "12345");
}

}  // namespace tillane

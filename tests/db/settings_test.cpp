#include "db/settings.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tillane {

TEST(Settings, WriteTwiceKeepsOneRowWithTheSecondValue) {
  auto db = testing::fresh_db();
  EXPECT_EQ(get_setting(db, "printer.receipt"), std::nullopt);
  set_setting(db, "printer.receipt", "EPSON");
  set_setting(db, "printer.receipt", "BIXOLON");
  EXPECT_EQ(get_setting(db, "printer.receipt"), "BIXOLON");
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM settings WHERE key = 'printer.receipt'"), 1);
}

TEST(Settings, EmptyValueIsATextNotNone) {
  auto db = testing::fresh_db();
  set_setting(db, "receipt.footer", "");
  EXPECT_EQ(get_setting(db, "receipt.footer"), "");
  EXPECT_EQ(get_setting_or(db, "receipt.footer", "Thank you"), "");
  EXPECT_EQ(get_setting_or(db, "receipt.missing", "Thank you"), "Thank you");
}

TEST(Settings, ValuesAreKeptExactly) {
  auto db = testing::fresh_db();
  const std::string odd = " two  spaces\tand tab\n\u0627\u0631\u062f\u0648 ' \" ; DROP TABLE settings; --";
  set_setting(db, "business.name", odd);
  EXPECT_EQ(get_setting(db, "business.name"), odd);
  // Keys match exactly, case included.
  EXPECT_EQ(get_setting(db, "Business.name"), std::nullopt);
  EXPECT_EQ(get_setting(db, "business.name "), std::nullopt);
}

TEST(Settings, IsInitializedOnlyForTheTextOne) {
  auto db = testing::fresh_db();
  EXPECT_FALSE(is_initialized(db));
  for (const char* v : {"0", "true", "1 ", " 1", "01", "", "yes"}) {
    set_setting(db, "initialized", v);
    EXPECT_FALSE(is_initialized(db)) << '"' << v << '"';
  }
  set_setting(db, "initialized", "1");
  EXPECT_TRUE(is_initialized(db));
}

TEST(Settings, ReadFailuresAreDbErrorsExceptForTheDefaultingRead) {
  auto db = db::Db::open_memory();  // no settings table at all
  EXPECT_EQ(get_setting_or(db, "invoice.prefix", "C1-"), "C1-");
  try {
    get_setting(db, "invoice.prefix");
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.code(), "db");
    EXPECT_EQ(e.message(), "Database error: no such table: settings");
  }
  EXPECT_THROW(set_setting(db, "a", "b"), AppError);
  EXPECT_THROW(is_initialized(db), AppError);
}

TEST(Settings, WriteInsideARolledBackTransactionLeavesThePreviousValue) {
  auto db = testing::fresh_db();
  set_setting(db, "pos.round_total", "0");
  {
    db::Tx tx(db);
    set_setting(db, "pos.round_total", "1");
    set_setting(db, "pos.new_key", "x");
    EXPECT_EQ(get_setting(db, "pos.round_total"), "1");
  }  // not committed
  EXPECT_EQ(get_setting(db, "pos.round_total"), "0");
  EXPECT_EQ(get_setting(db, "pos.new_key"), std::nullopt);
}

}  // namespace tillane

// The receipt's conditional parts, one rule at a time, and the jobs the
// commands build from the settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/settings.h"
#include "svc/printing/receipt.h"
#include "svc/printing/receipt_samples.h"
#include "support/fixture.h"
#include "support/shop.h"

namespace tillane::testing {
namespace {

using namespace std::string_literals;
using ::testing::Contains;
using ::testing::Not;

std::vector<std::string> printed_lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(bytes.substr(start, nl - start));
  out.push_back(bytes.substr(start));
  return out;
}

SaleDetail plain_bill() {
  auto samples = receipt_samples();
  EXPECT_FALSE(samples.empty());
  return samples.at(0).sale;
}

std::string contact_line(const std::string& phone, const std::string& licence) {
  ReceiptSettings s = sample_receipt_settings("80");
  s.business_address.clear();
  s.business_phone = phone;
  s.business_license_no = licence;
  auto lines = printed_lines(receipt_stream(plain_bill(), s, false));
  EXPECT_GE(lines.size(), 3u);
  // The line after the name: the contact line, or the left-align and rule.
  return lines.at(1);
}

TEST(ReceiptRules, ContactLineJoinsPhoneAndLicence) {
  const std::string after_name = "\x1d\x21\x00\x1b\x45\x00"s;
  EXPECT_EQ(contact_line("0300 1234567", "ABC-99"), after_name + "0300 1234567 - DSL ABC-99");
  EXPECT_EQ(contact_line("", "ABC-99"), after_name + "DSL ABC-99");
  EXPECT_EQ(contact_line("0300 1234567", ""), after_name + "0300 1234567");
  EXPECT_EQ(contact_line("", ""), after_name + "\x1b\x61\x00"s + std::string(48, '-'));
}

TEST(ReceiptRules, AddressOfSpacesPrintsNothing) {
  ReceiptSettings s = sample_receipt_settings("80");
  s.business_address = "    ";
  auto lines = printed_lines(receipt_stream(plain_bill(), s, false));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\x1d\x21\x00\x1b\x45\x00" "0300 1234567 - DSL ABC-99"s);
}

TEST(ReceiptRules, BatchSuffixOnlyForExactlyOne) {
  struct Case {
    const char* show_batch;
    bool shown;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {" 1", false}, {"11", false}};
  for (const auto& c : cases) {
    ReceiptSettings s = sample_receipt_settings("80");
    s.show_batch = c.show_batch;
    auto lines = printed_lines(receipt_stream(plain_bill(), s, false));
    std::string with = "  2 Strip x 35 B:B-1001" + std::string(23, ' ') + "70";
    std::string without = "  2 Strip x 35" + std::string(32, ' ') + "70";
    EXPECT_THAT(lines, Contains(c.shown ? with : without)) << c.show_batch;
  }
}

TEST(ReceiptRules, WidthSettingDecidesTheRule) {
  struct Case {
    const char* width;
    size_t cols;
  } cases[] = {{"58", 32}, {"+58", 32}, {"59", 48}, {"80", 48}, {"", 48}, {"abc", 48}, {"-58", 48}, {"58mm", 48}};
  for (const auto& c : cases) {
    auto lines = printed_lines(receipt_stream(plain_bill(), sample_receipt_settings(c.width), false));
    EXPECT_THAT(lines, Contains(std::string(c.cols, '-'))) << c.width;
    EXPECT_THAT(lines, Not(Contains(std::string(c.cols == 32 ? 48 : 32, '-')))) << c.width;
  }
}

TEST(ReceiptRules, TotalsAndPaymentsPrintOnlyWhatTheBillHas) {
  SaleDetail d = plain_bill();
  d.bill_discount = 500;  // a bill discount with no line discount
  d.total = 25050;
  d.payments = {{"bank", 25050, std::nullopt, std::nullopt}};
  d.customer_id = "cust-1";
  d.customer_name = "Ahmed Raza";
  d.customer_balance = 0;
  d.created_at = "not a time";
  auto lines = printed_lines(receipt_stream(d, sample_receipt_settings("80"), true));
  EXPECT_THAT(lines, Contains("Discount" + std::string(38, ' ') + "-5"));
  EXPECT_THAT(lines, Contains("\x1b\x45\x00"s + "bank" + std::string(38, ' ') + "250.50"));
  EXPECT_THAT(lines, Contains("Cashier: Bilal" + std::string(24, ' ') + "Ahmed Raza"));
  EXPECT_THAT(lines, Contains("C1-00001" + std::string(40, ' ')));
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("Account balance"), std::string::npos) << "a zero balance prints no line";
    EXPECT_EQ(l.find("Rounding"), std::string::npos);
    EXPECT_EQ(l.find("Change"), std::string::npos);
    EXPECT_EQ(l.find("\x1b\x70"), std::string::npos) << "no cash payment, no pulse";
  }
}

TEST(ReceiptRules, NegativeBalanceAndNegativeRounding) {
  SaleDetail d = plain_bill();
  d.customer_id = "cust-1";
  d.customer_name = "Ahmed Raza";
  d.customer_balance = -150000;  // in credit
  d.rounding = -40;
  auto lines = printed_lines(receipt_stream(d, sample_receipt_settings("58"), false));
  EXPECT_THAT(lines, Contains("Account balance" + std::string(11, ' ') + "-1,500"));
  EXPECT_THAT(lines, Contains("Rounding" + std::string(19, ' ') + "-0.40"));
}

// The jobs the commands send, built from the settings of a set-up shop.
TEST(ReceiptJobs, SettingsAndTheMissingPrinter) {
  ShopFixture shop;
  Session s = shop.sign_in_owner();
  auto db = shop.state.lock_db();

  // No printer chosen: refused before the bill is looked up, so a bill that
  // doesn't exist still reports the printer.
  set_setting(*db, "printer.receipt", "");
  try {
    receipt_job(*db, s, "C1-99999", false);
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
    EXPECT_EQ(e.message().rfind("NO_PRINTER:", 0), 0u) << e.message();
    EXPECT_NE(e.message().find("Receipt & printer"), std::string::npos);
  }
  try {
    drawer_job(*db);
    ADD_FAILURE() << "no failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message().find("NO_PRINTER"), std::string::npos) << "the drawer's message has no tag";
    EXPECT_NE(e.message().find("Receipt & printer"), std::string::npos);
  }

  set_setting(*db, "printer.receipt", "Counter");
  PrintJob drawer = drawer_job(*db);
  EXPECT_EQ(drawer.printer, "Counter");
  EXPECT_EQ(drawer.doc_name, "Open drawer");
  EXPECT_EQ(drawer.bytes, "\x1b\x40\x1b\x70\x00\x19\xfa"s);

  PrintJob slip = test_print_job("Another Printer", utc(2025, 3, 7, 9, 5, 0));
  EXPECT_EQ(slip.printer, "Another Printer");
  EXPECT_EQ(slip.doc_name, "Tillane test print");

  // Defaults apply only to missing rows; a stored empty name stays empty.
  ReceiptSettings set_up = read_receipt_settings(*db);
  EXPECT_EQ(set_up.business_name, "Shifa Pharmacy");
  EXPECT_EQ(set_up.width, "80");
  set_setting(*db, "business.name", "");
  EXPECT_EQ(read_receipt_settings(*db).business_name, "");
  db->run("DELETE FROM settings WHERE key IN ('business.name', 'receipt.width', 'receipt.show_batch')");
  ReceiptSettings missing = read_receipt_settings(*db);
  EXPECT_EQ(missing.business_name, "Tillane");
  EXPECT_EQ(missing.width, "80");
  EXPECT_EQ(missing.show_batch, "1");
}

TEST(ReceiptJobs, EmptyNameStillPrintsItsDoubleSizeLine) {
  ReceiptSettings s = sample_receipt_settings("80");
  s.business_name = "";
  auto lines = printed_lines(receipt_stream(plain_bill(), s, false));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\x1b\x40\x1b\x61\x01\x1b\x45\x01\x1d\x21\x11");
}

TEST(PrintCommands, NeedASessionExceptTheList) {
  ShopFixture shop;
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"print_receipt", {{"saleId", "C1-00001"}}},
      {"test_print", {{"printer", "Counter"}}},
      {"open_cash_drawer", Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(shop.call(c.command, c.args)), "no_session") << c.command;

  shop.sign_in("cashier");
  auto r = shop.call("print_receipt", {{"saleId", "C1-99999"}, {"openDrawer", true}});
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r).rfind("NO_PRINTER:", 0), 0u) << message_of(r);
  EXPECT_EQ(code_of(shop.call("print_receipt", {{"openDrawer", true}})), "refused");
  EXPECT_EQ(code_of(shop.call("print_receipt", {{"saleId", "x"}, {"openDrawer", "yes"}})), "refused");
  EXPECT_EQ(code_of(shop.call("test_print", Json::object())), "refused");
}

}  // namespace
}  // namespace tillane::testing

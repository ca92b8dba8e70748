// Printer text: the one-byte form of texts, amounts, the width setting, times.
#include <gtest/gtest.h>

#include "svc/printing/printer_text.h"
#include "base/dates.h"
#include "support/fixture.h"

namespace tillane::testing {
namespace {

using namespace std::string_literals;

TEST(PrinterAscii, MapsEachCharacterToOneByte) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"printable ascii and white space stay", "Rice 5kg\t\n\r\v\f~", "Rice 5kg\t\n\r\v\f~"},
      {"other control bytes never reach the printer", "a\x1b\x70\x00\x19\xfa"s + "\x1d\x56\x42\x7f\x01",
       "a?p????VB??"},
      {"typographic signs", "Caf\u00e9 \u00d72 \u2013 5\u2019", "Caf? x2 - 5'"},
      {"dashes, bullet, minus, middle dot", "\u2014\u2022\u2212\u00b7", "----"},
      {"quotes", "\u2018a\u2019 \u201cb\u201d", "'a' \"b\""},
      {"rupee sign, no-break space, emoji", "\u20b9\u00a0\U0001F600", "???"},
      {"an Urdu name is one mark per character", "\u0627\u062d\u0645\u062f", "????"},
      {"a stray continuation byte", "a\x80z", "a?z"},
      {"a lead byte without its continuation", "a\xc3z", "a?z"},
      {"an overlong slash", "\xc0\xaf", "??"},
      {"a truncated three-byte form at the end", "x\xe2\x80", "x??"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_printer_ascii(c.in), c.out) << c.why;
  EXPECT_TRUE(is_valid_utf8("Caf\u00e9"));
  EXPECT_FALSE(is_valid_utf8("a\xc3z"));
}

TEST(ReceiptMoney, GroupsRupeesTheIndianWay) {
  struct Case {
    int64_t paisa;
    const char* text;
  } cases[] = {
      {0, "0"},           {5, "0.05"},          {100, "1"},
      {25000, "250"},     {123456, "1,234.56"}, {100000, "1,000"},
      {1234500, "12,345"}, {12345650, "1,23,456.50"}, {12345678, "1,23,456.78"},
      {123456700, "12,34,567"}, {10000000, "1,00,000"}, {1000000000, "1,00,00,000"},
      {-40, "-0.40"},     {-5050, "-50.50"},    {-12345650, "-1,23,456.50"},
      {INT64_MAX, "92,23,37,20,36,85,47,758.07"},
      {INT64_MIN, "-92,23,37,20,36,85,47,758.08"},
  };
  for (const auto& c : cases) EXPECT_EQ(receipt_money(c.paisa), c.text) << c.paisa;
}

TEST(ReceiptWidth, ReadsAnUnsignedNumberElseEighty) {
  struct Case {
    const char* text;
    uint32_t mm;
  } cases[] = {
      {"58", 58}, {"+58", 58}, {"80", 80}, {"59", 59}, {"0", 0}, {"4294967295", 4294967295u},
      {"", 80}, {"+", 80}, {"-58", 80}, {"abc", 80}, {"58mm", 80}, {" 58", 80}, {"4294967296", 80},
      {"++58", 80},
  };
  for (const auto& c : cases) EXPECT_EQ(receipt_width_number(c.text), c.mm) << '"' << c.text << '"';
}

TEST(ReceiptNonEmpty, DropsEmptyTextsKeepingOrder) {
  EXPECT_EQ(receipt_non_empty({"", "a", "", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(receipt_non_empty({"", ""}).empty());
}

TEST(ReceiptTime, StoredTimesReadAndPrintInLocalTime) {
  // ctest pins TZ=Asia/Karachi (UTC+5, no summer time).
  struct Case {
    const char* stored;
    const char* printed;  // "" when the text is not a time
  } cases[] = {
      {"2025-03-07T09:05:00.000Z", "07-03-2025 02:05 PM"},
      {"2025-03-07T19:00:00Z", "08-03-2025 12:00 AM"},
      {"2025-03-07T07:00:59.999Z", "07-03-2025 12:00 PM"},
      {"2025-03-06T20:30:00.5Z", "07-03-2025 01:30 AM"},
      {"2025-03-07T14:05:00+05:00", "07-03-2025 02:05 PM"},
      {"2025-03-07T04:05:00-05:00", "07-03-2025 02:05 PM"},
      {"2024-02-29T00:00:00Z", "29-02-2024 05:00 AM"},
      {"2025-02-29T00:00:00Z", ""},
      {"2025-03-07 09:05:00Z", "07-03-2025 02:05 PM"},
      {"2025-03-07T09:05:00", ""},
      {"2025-03-07T24:00:00Z", ""},
      {"2025-13-07T09:05:00Z", ""},
      {"2025-03-07T09:05:00.Z", ""},
      {"2025-03-07T09:05:00Zjunk", ""},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.stored);
    EXPECT_EQ(t ? receipt_local_time(*t) : "", c.printed) << c.stored;
  }
}

}  // namespace
}  // namespace tillane::testing

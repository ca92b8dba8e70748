// Laying text out on the receipt buffer: columns, wrap, two-column lines.
#include <gtest/gtest.h>

#include "svc/printing/receipt_layout.h"

namespace tillane::testing {
namespace {

// The lines a layout operation appended after the 1B 40 of a new buffer.
std::vector<std::string> lines_of(const ReceiptBuffer& r) {
  std::vector<std::string> out;
  std::string_view rest(r.bytes);
  EXPECT_EQ(rest.substr(0, 2), "\x1b\x40");
  rest.remove_prefix(2);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    EXPECT_NE(nl, std::string_view::npos) << "every line ends with 0A";
    if (nl == std::string_view::npos) break;
    out.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(ReceiptBuffer, PaperWidthGivesTheColumns) {
  struct Case {
    uint32_t mm;
    size_t cols;
  } cases[] = {{58, 32}, {0, 32}, {57, 32}, {59, 48}, {80, 48}, {4294967295u, 48}};
  for (const auto& c : cases) {
    ReceiptBuffer r = receipt_new(c.mm);
    EXPECT_EQ(r.cols, c.cols) << c.mm;
    EXPECT_EQ(r.bytes, std::string("\x1b\x40", 2));
    receipt_rule(r);
    EXPECT_EQ(lines_of(r), Lines{std::string(c.cols, '-')}) << c.mm;
  }
}

TEST(ReceiptBuffer, LineAndBytesAppendAsGiven) {
  ReceiptBuffer r = receipt_new(80);
  receipt_bytes(r, std::string_view("\x1b\x61\x01", 3));
  receipt_line(r, "Caf\u00e9 \u00d72");
  receipt_line(r, "");
  EXPECT_EQ(r.bytes, std::string("\x1b\x40\x1b\x61\x01" "Caf? x2\n\n", 14));
}

TEST(ReceiptWrap, BreaksBetweenWordsAtTheWidth) {
  std::string word32(32, 'W');
  std::string word40(40, 'L');
  struct Case {
    const char* why;
    std::string text;
    Lines lines;
  } cases[] = {
      {"four words make 31 columns", "Paracetamol 500mg Tablets Strip of 10",
       {"Paracetamol 500mg Tablets Strip", "of 10"}},
      {"a line may fill the width exactly", "aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb c", {"aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb", "c"}},
      {"a word of exactly the width stands alone", word32 + " next", {word32, "next"}},
      {"a longer word is never cut", "x " + word40 + " y", {"x", word40, "y"}},
      {"runs of white space and line breaks only separate", "  a\t\tb\r\n c\v\fd  ", {"a b c d"}},
      {"a text of spaces prints nothing", "     ", {}},
      {"an empty text prints nothing", "", {}},
      {"a no-break space is a character, not a break", "a\u00a0b", {"a?b"}},
      {"converted before measuring", "\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7 "
                                     "\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7\u00d7",
       {"xxxxxxxxxxxxxxxx xxxxxxxxxxxxxxx"}},
  };
  for (const auto& c : cases) {
    ReceiptBuffer r = receipt_new(58);
    receipt_wrap(r, c.text);
    EXPECT_EQ(lines_of(r), c.lines) << c.why;
  }
}

TEST(ReceiptPair, RightTextEndsAtTheLastColumn) {
  struct Case {
    const char* why;
    uint32_t mm;
    std::string left, right;
    Lines lines;
  } cases[] = {
      {"label, 16 spaces, amount", 58, "Subtotal", "1,234.50", {"Subtotal" + std::string(16, ' ') + "1,234.50"}},
      {"one space left still fits", 58, std::string(24, 'L'), "1234567", {std::string(24, 'L') + " 1234567"}},
      {"texts that fill the line exactly go on two", 58, std::string(25, 'L'), "1234567",
       {std::string(25, 'L'), std::string(25, ' ') + "1234567"}},
      {"a right text wider than the paper has no lead", 58, "Total", std::string(40, 'R'),
       {"Total", std::string(40, 'R')}},
      {"a right text of exactly the width", 58, "T", std::string(32, 'R'), {"T", std::string(32, 'R')}},
      {"empty right text pads to the width", 80, "C1-00001", "", {"C1-00001" + std::string(40, ' ')}},
      {"left text kept with its leading blanks", 80, "  discount", "-18",
       {"  discount" + std::string(35, ' ') + "-18"}},
      {"measured after conversion", 58, "\u00d7\u00d7", "\u20b9", {"xx" + std::string(29, ' ') + "?"}},
  };
  for (const auto& c : cases) {
    ReceiptBuffer r = receipt_new(c.mm);
    receipt_pair(r, c.left, c.right);
    EXPECT_EQ(lines_of(r), c.lines) << c.why;
  }
}

}  // namespace
}  // namespace tillane::testing

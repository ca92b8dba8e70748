// ReceiptBuffer: the bytes of one receipt-printer job being built in memory,
// with the paper's column count, and the operations that lay text out on it
// (whole lines, word wrap, a label with a right-aligned amount, a rule).
// Every text is converted with to_printer_ascii first, so one byte is one
// column. A buffer belongs to the one command that builds it; no locking.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tillane {

struct ReceiptBuffer {
  std::string bytes;  // always starts with 1B 40
  size_t cols = 48;   // 32 or 48
};

// Printer control sequences.
namespace esc {
inline constexpr std::string_view kInit{"\x1b\x40", 2};
inline constexpr std::string_view kCentre{"\x1b\x61\x01", 3};
inline constexpr std::string_view kLeft{"\x1b\x61\x00", 3};
inline constexpr std::string_view kBoldOn{"\x1b\x45\x01", 3};
inline constexpr std::string_view kBoldOff{"\x1b\x45\x00", 3};
inline constexpr std::string_view kDoubleSize{"\x1d\x21\x11", 3};
inline constexpr std::string_view kNormalSize{"\x1d\x21\x00", 3};
inline constexpr std::string_view kDrawerPulse{"\x1b\x70\x00\x19\xfa", 5};
inline constexpr std::string_view kFeed3{"\x0a\x0a\x0a", 3};
inline constexpr std::string_view kCut{"\x1d\x56\x42\x00", 4};
}  // namespace esc

// A buffer holding 1B 40: 32 columns for a paper width below 59 mm, else 48.
ReceiptBuffer receipt_new(uint32_t width_mm);
// Appends raw bytes (a control sequence).
void receipt_bytes(ReceiptBuffer& r, std::string_view raw);
// Appends the converted text and one line feed, never wrapped.
void receipt_line(ReceiptBuffer& r, std::string_view text);
// Appends the text word-wrapped to the width; a word longer than the width
// stands alone on its own line. A text without words appends nothing.
void receipt_wrap(ReceiptBuffer& r, std::string_view text);
// One line with `left` at the margin and `right` ending at the last column;
// when they don't fit with a blank between them, `left` alone and then
// `right` flush right on the next line.
void receipt_pair(ReceiptBuffer& r, std::string_view left, std::string_view right);
// One line of hyphens across the width.
void receipt_rule(ReceiptBuffer& r);

}  // namespace tillane

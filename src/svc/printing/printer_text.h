// Text for the receipt printer: the one-byte-per-character form every text
// takes before it is measured or sent, amounts in the Indian digit grouping,
// the paper width setting and the receipt's local time.
// Plain functions of their arguments; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/clock.h"

namespace tillane {

// Each character of UTF-8 text as one byte: printable ASCII and white space
// stay, a few typographic signs become their ASCII look-alikes, everything
// else (other control bytes, DEL, and every byte that is not valid UTF-8)
// becomes "?", so no stored text can carry a printer command.
std::string to_printer_ascii(std::string_view text);
// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Paisa as rupee text without a currency sign: 12345650 → "1,23,456.50",
// 25000 → "250", -40 → "-0.40".
std::string receipt_money(int64_t paisa);

// The setting receipt.width as a number: an optional "+" and decimal digits
// within 32 bits; anything else counts as 80.
uint32_t receipt_width_number(std::string_view text);

// The texts that are not empty, in their order.
std::vector<std::string> receipt_non_empty(std::vector<std::string> texts);

// A time in the computer's local zone as "07-03-2025 02:05 PM".
std::string receipt_local_time(SysTime t);

}  // namespace tillane

#include "base/phone.h"

namespace tillane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits a local number without its area code can have at most.
constexpr size_t kMaxLocalDigits = 8;

}  // namespace

size_t phone_digit_count(std::string_view phone) {
  size_t n = 0;
  for (char c : phone) n += is_digit(c);
  return n;
}

std::string phone_key(std::string_view phone) {
  std::string digits;
  digits.reserve(phone.size());
  bool plus = false;
  for (char c : phone) {
    if (is_digit(c)) digits.push_back(c);
    else if (c == '+' && digits.empty()) plus = true;
  }
  std::string_view rest = digits;
  bool international = plus;
  if (!plus && rest.starts_with("00")) {
    rest.remove_prefix(2);
    international = true;
  }
  bool home = rest.starts_with(kHomeCallingCode) &&
              (international || rest.size() - kHomeCallingCode.size() > kMaxLocalDigits);
  if (!home) return std::string(rest);
  rest.remove_prefix(kHomeCallingCode.size());
  if (!rest.empty() && rest.front() == kTrunkPrefix) rest.remove_prefix(1);
  std::string key(1, kTrunkPrefix);
  key += rest;
  return key;
}

}  // namespace tillane

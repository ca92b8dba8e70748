// The comparison key of a phone number: one customer per key. Phones are
// stored as typed; every comparison of two phones (saving, searching,
// importing, SQL through the phone_key function registered on each
// connection) goes through phone_key, so they all agree.
#pragma once
#include <string>
#include <string_view>

namespace tillane {

// The shop's country calling code and the trunk prefix of its national numbers.
inline constexpr std::string_view kHomeCallingCode = "92";
inline constexpr char kTrunkPrefix = '0';

// The ASCII digits of the phone, in order, with an international number of
// the home country written the national way: "+92 300 1234567",
// "0092 300 1234567", "923001234567" and "(0300) 123-4567" all give
// "03001234567". The home code counts as a country code when the number
// starts with "+" or "00", or, without either, when at least nine digits
// follow it (a national number of this country starts with the trunk 0; a
// local number without its area code has at most eight digits). A trunk 0
// written after the country code ("+92 (0)300…") is dropped. Numbers of
// other countries keep their full international digits ("+44 20…" and
// "0044 20…" both give "4420…"). Any other text gives its digits unchanged.
std::string phone_key(std::string_view phone);

// The number of ASCII digits in the text.
size_t phone_digit_count(std::string_view phone);

}  // namespace tillane

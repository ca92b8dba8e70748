// The channel key: 32 random bytes made afresh at every start, written as 64
// lower-case hex digits. Every request of the command channel must carry it;
// it is never put in a URL sent to the server nor written to a log.
#pragma once
#include <string>
#include <string_view>

namespace tillane::shell {

// 64 hex digits from OpenSSL's random generator. Throws std::runtime_error
// when the generator fails.
std::string make_channel_key();

// Compares in time independent of where the texts differ.
bool same_key(std::string_view expected, std::string_view given);

}  // namespace tillane::shell

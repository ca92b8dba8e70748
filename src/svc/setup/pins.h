// PIN hashes: Argon2id PHC strings as stored in users.pin_hash. The functions
// are pure apart from the random salt and touch no database; they run on the
// caller's thread, which should not hold the database connection (each takes
// tens of milliseconds).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tillane {

// Parameters of every hash made here.
inline constexpr uint32_t kPinMemoryKib = 19456;
inline constexpr uint32_t kPinPasses = 2;
inline constexpr uint32_t kPinLanes = 1;

// Stored hashes arrive from other computers; ones that ask for more than this
// are refused rather than computed.
inline constexpr uint32_t kPinMaxMemoryKib = 65536;
inline constexpr uint32_t kPinMaxPasses = 10;
inline constexpr uint32_t kPinMaxLanes = 4;

// True when the text is 4 to 6 ASCII digits.
bool is_pin_form(std::string_view pin);

// A fresh Argon2id PHC string of the PIN. Invalid "PIN must be 4 to 6 digits."
// for any other form; Invalid "Could not secure the PIN: …" when hashing fails.
std::string hash_pin(std::string_view pin);

// The same, made before the database connection is locked: a hash when the
// PIN has a valid form and hashing works, nothing otherwise (the caller's
// checks and hash_pin under the lock then fail in their usual order).
std::optional<std::string> hash_pin_ahead(std::string_view pin);

// True when the PIN matches the stored PHC string (argon2id, argon2i or
// argon2d by the string's own parameters). Never throws: a malformed string,
// unknown parameters or costs above the caps give false. Constant-time compare.
bool verify_pin(std::string_view stored, std::string_view pin);

// Tests only: runs at the start of every hash and check (an empty function removes it).
void set_pin_hook_for_tests(std::function<void()> fn);

}  // namespace tillane

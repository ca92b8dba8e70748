// One fuzz target: a function of the program's own fed with arbitrary bytes.
// Each target file defines LLVMFuzzerTestOneInput; the replay driver (CI) or
// AFL++'s driver (fuzzing) calls it. A target swallows the errors the program
// turns into refusals (AppError and the readers' own) and lets anything else,
// and every sanitizer report, end the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: set-up that runs once before the first input (a shop, a
// channel), so a fuzzer's forks start from it and no input pays for it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace tillane::fuzz {
inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
}  // namespace tillane::fuzz

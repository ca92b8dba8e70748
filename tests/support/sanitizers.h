// Whether this test program runs under AddressSanitizer. Its shadow memory,
// quarantine and reserved address space make figures of heap growth and
// address-space limits mean something else, and its own handlers take fatal
// signals; tests of those skip themselves in the sanitized build, which the
// normal build runs in full.
#pragma once
#include <gtest/gtest.h>

namespace tillane::testing {
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
}  // namespace tillane::testing

#define TILLANE_SKIP_UNDER_ADDRESS_SANITIZER(what) \
  if (::tillane::testing::kUnderAddressSanitizer) GTEST_SKIP() << what << " mean nothing under AddressSanitizer"

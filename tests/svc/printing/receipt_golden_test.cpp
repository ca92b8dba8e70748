// Whole receipts, byte for byte, against golden files written by hand.
#include <gtest/gtest.h>

#include "svc/printing/receipt_samples.h"

namespace tillane::testing {
namespace {

// Shows where two streams part, with the bytes around it made visible.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto visible = [](const std::string& s, size_t at) {
    std::string out;
    size_t from = at > 20 ? at - 20 : 0;
    for (size_t k = from; k < s.size() && k < at + 20; ++k) {
      unsigned char c = s[k];
      if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
      else out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return out;
  };
  return "first difference at byte " + std::to_string(i) + "\n got: " + visible(got, i) + "\nwant: " + visible(want, i);
}

TEST(ReceiptGolden, EveryBillAtBothWidths) {
  auto samples = receipt_samples();
  ASSERT_EQ(samples.size(), 6u);
  for (const auto& s : samples) {
    for (std::string width : {"80", "58"}) {
      std::string stem = s.name + (width == "80" ? ".48" : ".32");
      SCOPED_TRACE(stem);
      std::string got = receipt_stream(s.sale, sample_receipt_settings(width), s.open_drawer);
      std::string want = golden_receipt(stem);
      EXPECT_EQ(got, want) << first_difference(got, want);
    }
  }
}

}  // namespace
}  // namespace tillane::testing

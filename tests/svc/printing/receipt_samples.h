// Six bills that between them reach every part of a receipt, the shop
// settings they are printed with, and the golden byte streams they must give.
// A golden file is the exact stream written as text: every byte stands for
// itself except "\xNN", which is the byte with that hex value.
#pragma once
#include <string>
#include <vector>

#include "svc/printing/receipt.h"

namespace tillane::testing {

struct ReceiptSample {
  std::string name;  // golden file stem
  SaleDetail sale;
  bool open_drawer = false;
};

std::vector<ReceiptSample> receipt_samples();
// Shifa Pharmacy's receipt settings at a paper width ("80" or "58").
ReceiptSettings sample_receipt_settings(const std::string& width);

// The bytes of tests/svc/printing/golden/<stem>.txt, escapes decoded.
std::string golden_receipt(const std::string& stem);

}  // namespace tillane::testing

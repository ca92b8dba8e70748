// The input of a return: the bill, the lines coming back with their base
// quantities, the reason, how the money goes back and an optional manager's
// approval. Decoded by the strict reader; lists grow as elements are read,
// never sized from the input.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "svc/setup/approvals.h"

namespace tillane {

struct ReturnLineInput {
  std::string sale_line_id;
  int64_t qty_base = 0;  // entries of 0 or less are ignored
};

struct ReturnInput {
  std::string sale_id;
  std::vector<ReturnLineInput> lines;
  std::string reason;
  std::string refund_method;  // "cash", "original" or "credit"; anything else counts as cash
  std::optional<Approval> approval;
};

// An object, or an array of the fields in order; each line an object or a
// two-element array [saleLineId, qtyBase]. Throws DecodeError.
ReturnInput decode_return_input(const Json& v);

}  // namespace tillane

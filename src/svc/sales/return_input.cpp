#include "svc/sales/return_input.h"

namespace tillane {

namespace {
ReturnLineInput decode_return_line(const Json& v) {
  if (v.is_array() && v.size() != 2)
    throw DecodeError("invalid length " + std::to_string(v.size()) + ", expected struct ReturnLineInput with 2 elements");
  RecordReader r(v, "ReturnLineInput", {"saleLineId", "qtyBase"});
  return ReturnLineInput{r.text("saleLineId"), r.integer("qtyBase")};
}
}  // namespace

ReturnInput decode_return_input(const Json& v) {
  RecordReader r(v, "ReturnInput", {"saleId", "lines", "reason", "refundMethod", "approval"});
  ReturnInput in;
  in.sale_id = r.text("saleId");
  r.required("lines");
  in.lines = r.list("lines", decode_return_line);
  in.reason = r.text("reason");
  in.refund_method = r.text("refundMethod");
  if (const Json* a = r.get("approval")) {
    try {
      in.approval = decode_approval(*a);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("approval: ") + e.what());
    }
  }
  return in;
}

}  // namespace tillane

#include "svc/sales/sale_input.h"

namespace tillane {

namespace {

const std::vector<std::string> kLineFields = {"productId", "unitName",      "qty",     "batchId", "discountPct",
                                              "unitPrice", "overrideNote", "weightG", "serials"};
const std::vector<std::string> kDiscountFields = {"kind", "value", "reason"};
const std::vector<std::string> kPaymentFields = {"method", "amount", "tendered", "reference"};
const std::vector<std::string> kSaleFields = {"customerId", "lines",    "billDiscount",       "payments",
                                              "prescriptionId", "rxNote", "approval", "controlledApproval",
                                              "expectedTotal"};

// A field written as an explicit null, in either the object or the array form.
bool explicit_null(const Json& v, const std::vector<std::string>& fields, std::string_view f) {
  if (v.is_object()) {
    auto it = v.find(f);
    return it != v.end() && it->is_null();
  }
  if (v.is_array())
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == f) return i < v.size() && v[i].is_null();
  return false;
}

// A field with a default: absence gives the default, null is refused.
void refuse_null(const Json& v, const std::vector<std::string>& fields, std::string_view f) {
  if (explicit_null(v, fields, f))
    throw DecodeError(std::string(f) + ": invalid type: null, expected " +
                      (f == "serials" ? "a sequence" : "f64"));
}

}  // namespace

SaleLineInput decode_sale_line_input(const Json& v) {
  RecordReader r(v, "SaleLineInput", kLineFields);
  SaleLineInput in;
  in.product_id = r.text("productId");
  in.unit_name = r.text("unitName");
  in.qty = r.integer("qty");
  in.batch_id = r.opt_text("batchId");
  refuse_null(v, kLineFields, "discountPct");
  in.discount_pct = r.opt_real("discountPct").value_or(0.0);
  in.unit_price = r.opt_int("unitPrice");
  in.override_note = r.opt_text("overrideNote");
  in.weight_g = r.opt_int("weightG");
  refuse_null(v, kLineFields, "serials");
  in.serials = r.list("serials", json_text);
  return in;
}

BillDiscount decode_bill_discount(const Json& v) {
  RecordReader r(v, "BillDiscount", kDiscountFields);
  BillDiscount d;
  d.kind = r.text("kind");
  d.value = r.real("value");
  d.reason = r.opt_text("reason");
  return d;
}

PaymentInput decode_payment_input(const Json& v) {
  RecordReader r(v, "PaymentInput", kPaymentFields);
  PaymentInput p;
  p.method = r.text("method");
  p.amount = r.integer("amount");
  p.tendered = r.opt_int("tendered");
  p.reference = r.opt_text("reference");
  return p;
}

SaleInput decode_sale_input(const Json& v) {
  RecordReader r(v, "SaleInput", kSaleFields);
  SaleInput in;
  in.customer_id = r.opt_text("customerId");
  r.required("lines");
  in.lines = r.list("lines", decode_sale_line_input);
  if (const Json* d = r.get("billDiscount")) {
    try {
      in.bill_discount = decode_bill_discount(*d);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("billDiscount: ") + e.what());
    }
  }
  r.required("payments");
  in.payments = r.list("payments", decode_payment_input);
  in.prescription_id = r.opt_text("prescriptionId");
  in.rx_note = r.opt_text("rxNote");
  for (const char* f : {"approval", "controlledApproval"}) {
    const Json* a = r.get(f);
    if (!a) continue;
    try {
      (std::string_view(f) == "approval" ? in.approval : in.controlled_approval) = decode_approval(*a);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string(f) + ": " + e.what());
    }
  }
  in.expected_total = r.opt_int("expectedTotal");
  return in;
}

}  // namespace tillane

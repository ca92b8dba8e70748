#include "svc/sales/sale_input.h"

namespace tillane {

SaleLineInput decode_sale_line_input(const Json& v) { throw DecodeError("not built"); }
BillDiscount decode_bill_discount(const Json& v) { throw DecodeError("not built"); }
PaymentInput decode_payment_input(const Json& v) { throw DecodeError("not built"); }
SaleInput decode_sale_input(const Json& v) { throw DecodeError("not built"); }

}  // namespace tillane

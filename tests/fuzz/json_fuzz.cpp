// The strict JSON decoder and every input record decoder behind it.
#include <exception>
#include <functional>
#include <vector>

#include "base/json.h"
#include "errors/app_error.h"
#include "fuzz/fuzz_target.h"
#include "svc/customers/customer_save.h"
#include "svc/import/column_mapping.h"
#include "svc/products/product_input.h"
#include "svc/purchases/purchase_orders.h"
#include "svc/purchases/receive.h"
#include "svc/purchases/transfers.h"
#include "svc/rx/prescription_save.h"
#include "svc/sales/return_input.h"
#include "svc/sales/sale_input.h"

using namespace tillane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json v;
  try {
    v = parse_strict(fuzz::bytes(data, size));
  } catch (const DecodeError&) {
    return 0;
  } catch (const AppError&) {
    return 0;
  }
  static const std::vector<std::function<void(const Json&)>> decoders = {
      [](const Json& j) { decode_sale_input(j); },     [](const Json& j) { decode_return_input(j); },
      [](const Json& j) { decode_product_input(j); },  [](const Json& j) { decode_order_input(j); },
      [](const Json& j) { decode_receive_input(j); },  [](const Json& j) { decode_transfer_input(j); },
      [](const Json& j) { decode_rx_input(j); },       [](const Json& j) { decode_customer_input(j); },
      [](const Json& j) { decode_column_mapping(j); },
  };
  // Each decoder sees the value itself and, as commands receive it, each member.
  auto feed = [&](const Json& j) {
    for (const auto& d : decoders) {
      try {
        d(j);
      } catch (const DecodeError&) {
      } catch (const AppError&) {
      }
    }
  };
  feed(v);
  if (v.is_object())
    for (const auto& [k, m] : v.items()) feed(m);
  return 0;
}

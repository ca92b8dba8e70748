#include "svc/sales/sale_record.h"

namespace tillane {

SaleDetail load_sale_detail(db::Db& db, std::string_view key, const Session& session) {
  fail_invalid("not built");
}

Json sale_json(const SaleDetail& d) { fail_invalid("not built"); }

}  // namespace tillane

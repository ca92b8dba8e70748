#include "svc/import/import_result.h"

namespace tillane {

Json import_result_json(const ImportResult& r) {
  Json errors = Json::array();
  for (const auto& e : r.errors) errors.push_back(Json{{"row", e.row}, {"name", e.name}, {"message", e.message}});
  return Json{{"created", r.created}, {"updated", r.updated}, {"skipped", r.skipped}, {"errors", std::move(errors)}};
}

}  // namespace tillane

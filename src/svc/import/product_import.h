// The products branch of an import run: each data row becomes a new product
// through save_product, updates an existing product's unit prices, or is
// skipped; rows that cannot be imported are reported with their number.
// Runs on the caller's locked connection.
#pragma once
#include <memory>
#include <string>

#include "app/session.h"
#include "svc/import/column_mapping.h"
#include "svc/import/import_result.h"

namespace tillane {

// Checks `edit_products` and the name column, reads the shop type once.
std::unique_ptr<RowImporter> product_importer(db::Db& db, const Session& session, const std::string& device_id,
                                              const ColumnMapping& mapping, bool update_prices);

// The whole products run in one call.
ImportResult import_products(db::Db& db, const Session& session, const std::string& device_id,
                             const ImportTable& table, const ColumnMapping& mapping, bool update_prices);

}  // namespace tillane

// The customers branch of an import run: each data row becomes a new
// customer through save_customer_tx, with an opening balance when it has one.
// A row naming a customer who is already there is skipped, so a file can be
// imported again. Runs on the caller's locked connection.
#pragma once
#include <memory>
#include <string>

#include "app/session.h"
#include "svc/import/column_mapping.h"
#include "svc/import/import_result.h"

namespace tillane {

// Checks `customers` and the name column.
std::unique_ptr<RowImporter> customer_importer(const Session& session, const std::string& device_id,
                                               const ColumnMapping& mapping);

// The whole customers run in one call.
ImportResult import_customers(db::Db& db, const Session& session, const std::string& device_id,
                              const ImportTable& table, const ColumnMapping& mapping);

}  // namespace tillane

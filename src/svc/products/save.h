// Saving a product: the checks of a ProductInput, then in one transaction the
// product row, its units, its pharmacy row, the opening stock of a new
// product and the audit entries. Also archiving. Callers hold the database mutex.
#pragma once
#include <optional>
#include <string>

#include "db/connection.h"
#include "app/session.h"
#include "svc/products/product_input.h"

namespace tillane {

// The name of another product whose own barcode is `barcode`, archived ones included.
std::optional<std::string> barcode_in_use(db::Db& db, const std::string& barcode, const std::string& product_id);

// Checks `edit_products` and the input, writes everything, returns the product's id.
std::string save_product(db::Db& db, const Session& session, const std::string& device_id,
                         const ProductInput& input);

// Takes a product off the active list with its audit entry, in one transaction.
// The caller has checked `edit_products` before locking the database.
void archive_product(db::Db& db, const Session& session, const std::string& device_id, const std::string& id);

// The product code made from a name and an id when none is given: COUG-7C3E9.
std::string make_product_code(const std::string& name, const std::string& id);

}  // namespace tillane

// The two customer reads behind the till's quick search and the customers
// screen. Read only; the caller holds the database mutex.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "svc/customers/customer_record.h"

namespace tillane {

// Up to 30 active customers matching the name or the phone's digits, the most
// recently seen first, then those who never bought, ties by id. Answered by
// the people index (svc/rx/people_index.h) where it can, else by statements.
std::vector<Customer> search_customers(db::Db& db, const std::string& q);

// Up to 1,000 active customers for a filter ("credit", "wholesale", "balance",
// "refill"; anything else lists all), with refillDue set on each.
std::vector<Customer> list_customers(db::Db& db, const std::string& filter, const std::optional<std::string>& q);

}  // namespace tillane

// The inventory list: one page of active products under a tab, a search text
// and a category, with the count under every tab and the stock value.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"
#include "svc/products/search_index.h"

namespace tillane {

struct ListFilter {
  std::optional<std::string> q;
  std::optional<std::string> tab;
  std::optional<std::string> category;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
ListFilter decode_list_filter(const Json& v);

// The local date 90 days (7,776,000 s) from now: batches expiring on or before it are "expiring".
std::string expiring_cutoff();

// The ProductList reply; costs masked for the session.
Json list_products(db::Db& db, const Session& session, const ListFilter& filter);
// The same read through the plain SQL statements only (no catalogue index).
Json list_products_plain(db::Db& db, const Session& session, const ListFilter& filter);
TabCounts count_tabs_plain(db::Db& db, const std::string& today, const std::string& cutoff);

}  // namespace tillane

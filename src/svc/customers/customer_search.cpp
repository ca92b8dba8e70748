#include "svc/customers/customer_search.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/limits.h"
#include "base/phone.h"
#include "base/text.h"
#include "svc/rx/people_index.h"
#include "svc/rx/prescription_record.h"

namespace tillane {

namespace {

// The full records of the given ids in one query, in the given order.
std::vector<Customer> load_in_order(db::Db& db, const std::vector<std::string>& order) {
  Json ids = Json::array();
  for (const auto& id : order) ids.push_back(id);
  static const std::string full =
      std::string(CUSTOMER_SELECT) + " WHERE c.id IN (SELECT value FROM json_each(?1))";
  auto& st = db.cached(full);
  st.bind_all(ids.dump());
  std::unordered_map<std::string, Customer> by_id;
  while (st.step()) {
    Customer c = customer_from_row(st);
    std::string id = c.id;
    by_id.emplace(std::move(id), std::move(c));
  }
  st.reset();
  std::vector<Customer> rows;
  rows.reserve(order.size());
  for (const auto& id : order)
    if (auto it = by_id.find(id); it != by_id.end()) rows.push_back(std::move(it->second));
  return rows;
}

// The same answer from the tables, for when the index can't give it (inside
// a transaction): the matches, then their order by each one's latest bill.
std::vector<std::string> search_customers_by_statement(db::Db& db, const std::string& term, const std::string& digits,
                                                       size_t limit) {
  // Bills walked before the remaining matches are looked up one by one.
  constexpr size_t kWalk = 5000;
  constexpr size_t kDirect = 2000;
  auto& match = db.cached(R"sql(SELECT id FROM customers WHERE active = 1
  AND (?1 = '' OR name LIKE ?2 OR (?3 <> '' AND instr(phone_key(phone), ?3) > 0)))sql");
  match.bind_all(term, "%" + term + "%", digits);
  std::unordered_set<std::string> left;
  while (match.step()) left.insert(match.text(0));
  if (left.empty()) return {};

  // A few matches are looked up one by one; many are found by walking the
  // newest bills until enough of them have turned up, and on past the bills
  // as new as the last one found, so that ties are all seen.
  std::vector<std::pair<std::string, std::string>> dated;  // last visit, id
  bool walked_all = false;
  if (left.size() > kDirect) {
    // No condition on customer_id: the newest bills come straight from the time index.
    auto& walk = db.cached("SELECT customer_id, created_at FROM sales ORDER BY created_at DESC");
    for (size_t n = 0; !left.empty(); ++n) {
      if (n >= kWalk && dated.size() < limit) break;
      if (!walk.step()) {
        walked_all = true;
        break;
      }
      if (walk.is_null(0)) continue;
      std::string at = walk.text(1);
      if (dated.size() >= limit && at != dated.back().first) break;
      auto it = left.find(walk.text(0));
      if (it == left.end()) continue;
      dated.emplace_back(std::move(at), *it);
      left.erase(it);
    }
    walk.reset();
  }

  std::vector<std::string> never;
  if (dated.size() < limit) {
    // The rest: older buyers by their latest bill, then those who never bought.
    auto& last = db.cached("SELECT MAX(created_at) FROM sales WHERE customer_id = ?1");
    for (const auto& id : left) {
      std::optional<std::string> at;
      if (!walked_all) {
        last.bind_all(id);
        if (last.step()) at = last.opt_text(0);
        last.reset();
      }
      if (at) dated.emplace_back(std::move(*at), id);
      else never.push_back(id);
    }
  }
  std::sort(dated.begin(), dated.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::sort(never.begin(), never.end());
  std::vector<std::string> order;
  for (auto& [at, id] : dated) order.push_back(std::move(id));
  for (auto& id : never) order.push_back(std::move(id));
  if (order.size() > limit) order.resize(limit);
  return order;
}

}  // namespace

std::vector<Customer> search_customers(db::Db& db, const std::string& q) {
  constexpr size_t kLimit = 30;
  if (!text_within(trim(q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string term = trim(q);
  // The query's phone key against each stored phone's key: "0300-1234567"
  // finds "+92 300 1234567".
  std::string digits = phone_key(term);
  auto order = indexed_customer_search(db, term, digits, kLimit);
  if (!order) order = search_customers_by_statement(db, term, digits, kLimit);
  if (order->empty()) return {};
  return load_in_order(db, *order);
}

std::vector<Customer> list_customers(db::Db& db, const std::string& filter, const std::optional<std::string>& q) {
  // The page of ids first, computing only what the filter and the order need;
  // then the full records of that page.
  std::string sql;
  if (filter == "balance") {
    // Balances summed in one pass over the ledger's customer index, so only
    // customers with rows are looked at; ties keep the customers' own order.
    sql = R"sql(SELECT c.id FROM (SELECT customer_id, SUM(amount) AS balance FROM customer_ledger GROUP BY customer_id) b
CROSS JOIN customers c ON c.id = b.customer_id
WHERE c.active = 1 AND b.balance <> 0
  AND (?1 = '' OR c.name LIKE ?2 OR c.phone LIKE ?2 OR (?3 <> '' AND instr(phone_key(c.phone), ?3) > 0))
ORDER BY -b.balance, c.name COLLATE NOCASE, c.rowid LIMIT 1000)sql";
  } else {
    const char* clause = filter == "credit"      ? "c.credit_allowed = 1"
                         : filter == "wholesale" ? "c.price_tier = 'wholesale'"
                                                 : "1 = 1";
    sql = std::string("SELECT c.id FROM customers c WHERE c.active = 1 AND ") + clause +
          " AND (?1 = '' OR c.name LIKE ?2 OR c.phone LIKE ?2 OR (?3 <> '' AND instr(phone_key(c.phone), ?3) > 0))"
          " ORDER BY c.name COLLATE NOCASE LIMIT 1000";
  }
  if (!text_within(trim_opt(q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string term = q ? trim(*q) : "";
  // A query written as a phone number also matches the phones' keys.
  bool phone_like = std::ranges::all_of(term, [](char c) { return std::string_view("0123456789+-() .").contains(c); });
  std::string key = phone_like ? phone_key(term) : "";
  auto& page = db.cached(sql);
  page.bind_all(term, "%" + term + "%", key);
  std::vector<std::string> order;
  while (page.step()) order.push_back(page.text(0));
  if (order.empty()) return {};

  std::vector<Customer> rows = load_in_order(db, order);

  auto due = refill_due_among(db, order);
  for (auto& c : rows) c.refill_due = due.contains(c.id);
  if (filter == "refill") std::erase_if(rows, [](const Customer& c) { return !c.refill_due; });
  return rows;
}

}  // namespace tillane

#include "svc/reports/payables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace tillane {

namespace {

struct Entry {
  std::string kind;
  int64_t amount = 0;
  std::optional<std::string> ref_type, ref_id, due;
};

struct Owed {
  std::string id, name;
  int64_t balance = 0;
  std::vector<Entry> entries;  // oldest first
};

// The earliest due date of a bill that payments have not yet covered.
std::optional<std::string> earliest_unpaid_due(std::vector<Entry> entries) {
  int64_t pool = 0;
  // A payment made on a purchase settles that purchase's bill first.
  std::map<std::string, Entry*> bill_of;
  for (auto& e : entries)
    if (e.kind == "bill" && e.amount > 0 && e.ref_type == "purchase" && e.ref_id) bill_of.emplace(*e.ref_id, &e);
  for (auto& e : entries) {
    if (e.amount >= 0) continue;
    int64_t credit = -e.amount;
    if (e.ref_type == "purchase" && e.ref_id) {
      auto it = bill_of.find(*e.ref_id);
      if (it != bill_of.end()) {
        int64_t take = std::min(credit, it->second->amount);
        it->second->amount -= take;
        credit -= take;
      }
    }
    pool += credit;
  }
  // Whatever is left pays the oldest amounts owed.
  std::optional<std::string> due;
  for (auto& e : entries) {
    if (e.amount <= 0) continue;
    int64_t take = std::min(pool, e.amount);
    pool -= take;
    if (e.amount - take > 0 && e.kind == "bill" && e.due && (!due || *e.due < *due)) due = e.due;
  }
  return due;
}

}  // namespace

Json supplier_payables(db::Db& db) {
  std::vector<Owed> owed;
  std::map<std::string, size_t> at;
  {
    auto& st = db.cached(R"sql(
SELECT s.id, s.name, SUM(l.amount) AS balance
FROM supplier_ledger l JOIN suppliers s ON s.id = l.supplier_id
WHERE s.active = 1 GROUP BY s.id HAVING balance > 0)sql");
    while (st.step()) {
      at[st.text(0)] = owed.size();
      owed.push_back({st.text(0), st.text(1), st.i64(2), {}});
    }
  }
  if (!owed.empty()) {
    auto& st = db.cached(R"sql(
SELECT l.supplier_id, l.kind, l.amount, l.ref_type, l.ref_id, l.due_date
FROM supplier_ledger l JOIN suppliers s ON s.id = l.supplier_id
WHERE s.active = 1 ORDER BY l.supplier_id, l.created_at, l.id)sql");
    while (st.step()) {
      auto it = at.find(st.text(0));
      if (it == at.end()) continue;
      owed[it->second].entries.push_back({st.text(1), st.i64(2), st.opt_text(3), st.opt_text(4), st.opt_text(5)});
    }
  }
  std::vector<std::pair<std::optional<std::string>, const Owed*>> rows;
  for (const auto& o : owed) rows.emplace_back(earliest_unpaid_due(o.entries), &o);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first && *a.first < *b.first;
  });
  Json out = Json::array();
  for (const auto& [due, o] : rows)
    out.push_back({{"id", o->id}, {"name", o->name}, {"balance", o->balance}, {"due", json_or_null(due)}});
  return out;
}

}  // namespace tillane

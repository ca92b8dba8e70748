#include "db/numbering.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "db/settings.h"

namespace tillane {

std::optional<int64_t> parse_i64_strict(std::string_view s) {
  bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s[0] == '-') || s[0] == '+' || s == "-") return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string zero_pad(int64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(n));
  return buf;
}

namespace {
// The highest number this computer's prefix has already used for a sequence,
// read from the documents themselves; 0 for a sequence with no document table.
int64_t highest_used(db::Db& db, std::string_view name) {
  std::string prefix = get_setting_or(db, "invoice.prefix", "C1-");
  const char* sql = nullptr;
  std::string lead;
  if (name == "invoice") {
    sql = "SELECT invoice_no FROM sales WHERE substr(invoice_no, 1, length(?1)) = ?1";
    lead = prefix;
  } else if (name == "return") {
    sql = "SELECT return_no FROM sale_returns WHERE substr(return_no, 1, length(?1)) = ?1";
    lead = prefix + "R";
  } else if (name == "po" || name == "grn") {
    sql = "SELECT number FROM purchases WHERE substr(number, 1, length(?1)) = ?1";
    lead = (name == "po" ? "PO-" : "GRN-") + prefix;
  } else if (name == "transfer") {
    sql = "SELECT number FROM transfers WHERE substr(number, 1, length(?1)) = ?1";
    lead = "TR-" + prefix;
  } else if (name == "rx") {
    sql = "SELECT number FROM prescriptions WHERE substr(number, 1, length(?1)) = ?1";
    lead = "RX-" + prefix;
  } else {
    return 0;
  }
  int64_t best = 0;
  auto st = db.prepare(sql);
  st.bind(1, lead);
  while (st.step()) {
    auto v = st.opt_text(0);
    if (!v || v->size() <= lead.size()) continue;
    std::string_view digits = std::string_view(*v).substr(lead.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (auto n = parse_i64_strict(digits); n && *n > best) best = *n;
  }
  return best;
}

int64_t after(int64_t v, std::string_view key) {
  if (v == std::numeric_limits<int64_t>::max())
    throw AppError::db("the sequence " + std::string(key) + " has no numbers left");
  return v + 1;
}
}  // namespace

int64_t next_seq(db::Db& db, std::string_view name) {
  std::string key = "seq." + std::string(name);
  auto stored = get_setting(db, key);
  int64_t next = 1;
  if (stored) {
    if (auto v = parse_i64_strict(*stored))
      next = after(*v, key);
    else
      next = after(highest_used(db, name), key);
  }
  set_setting(db, key, std::to_string(next));
  return next;
}

std::string next_doc_number(db::Db& db, std::string_view label, std::string_view name) {
  std::string prefix = get_setting_or(db, "invoice.prefix", "C1-");
  int64_t n = next_seq(db, name);
  return std::string(label) + "-" + prefix + zero_pad(n, 4);
}

}  // namespace tillane

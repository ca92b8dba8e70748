#include "db/numbering.h"

#include <charconv>
#include <cstdio>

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
// Where a sequence's numbers are stored, to find the highest one already used
// when the stored value is damaged. Each entry: table, column, the text before
// the number.
int64_t highest_used(db::Db& db, std::string_view name) {
  std::string prefix = get_setting_or(db, "invoice.prefix", "C1-");
  std::string table, column, lead;
  if (name == "invoice") {
    table = "sales", column = "invoice_no", lead = prefix;
  } else if (name == "return") {
    table = "sale_returns", column = "return_no", lead = prefix + "R";
  } else if (name == "po" || name == "grn") {
    table = "purchases", column = "number";
    lead = (name == "po" ? "PO-" : "GRN-") + prefix;
  } else if (name == "transfer") {
    table = "transfers", column = "number", lead = "TR-" + prefix;
  } else if (name == "rx") {
    table = "prescriptions", column = "number", lead = "RX-" + prefix;
  } else {
    return 0;
  }
  int64_t best = 0;
  try {
    auto st = db.prepare("SELECT " + column + " FROM " + table + " WHERE substr(" + column +
                         ", 1, length(?1)) = ?1");
    st.bind(1, lead);
    while (st.step()) {
      auto v = st.opt_text(0);
      if (!v || v->size() <= lead.size()) continue;
      std::string_view digits = std::string_view(*v).substr(lead.size());
      if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      if (auto n = parse_i64_strict(digits); n && *n > best) best = *n;
    }
  } catch (const AppError&) {
    // A table or column that does not exist: nothing used yet.
  }
  return best;
}
}  // namespace

int64_t next_seq(db::Db& db, std::string_view name) {
  std::string key = "seq." + std::string(name);
  auto stored = get_setting(db, key);
  int64_t next = 1;
  if (stored) {
    if (auto v = parse_i64_strict(*stored)) {
      next = *v + 1;
    } else {
      next = highest_used(db, name) + 1;
    }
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

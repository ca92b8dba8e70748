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
// Where each sequence's documents keep their numbers, and what stands before
// the digits of this computer's numbers.
struct DocKind {
  std::string_view seq;
  std::string_view table;
  std::string_view column;
  std::string_view label;  // "" for the invoice and the return
};
constexpr DocKind kDocKinds[] = {
    {"invoice", "sales", "invoice_no", ""},     {"return", "sale_returns", "return_no", ""},
    {"po", "purchases", "number", "PO-"},       {"grn", "purchases", "number", "GRN-"},
    {"transfer", "transfers", "number", "TR-"}, {"rx", "prescriptions", "number", "RX-"},
};

std::string lead_of(const DocKind& k, const std::string& prefix) {
  if (k.seq == "return") return prefix + "R";
  if (k.label.empty()) return prefix;
  return std::string(k.label) + prefix;
}

const DocKind* kind_of(std::string_view seq) {
  for (const auto& k : kDocKinds)
    if (k.seq == seq) return &k;
  return nullptr;
}

// The sequence value a number stands for when it is this computer's.
std::optional<int64_t> own_value(std::string_view number, std::string_view lead) {
  if (number.size() <= lead.size() || number.substr(0, lead.size()) != lead) return std::nullopt;
  std::string_view digits = number.substr(lead.size());
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return parse_i64_strict(digits);
}

// The highest number this computer's prefix has already used for a sequence,
// read from the documents themselves; 0 for a sequence with no document table.
int64_t highest_used(db::Db& db, std::string_view name) {
  const DocKind* k = kind_of(name);
  if (!k) return 0;
  std::string lead = lead_of(*k, get_setting_or(db, "invoice.prefix", "C1-"));
  // Table and column names come from the list above, never from input.
  auto st = db.prepare("SELECT \"" + std::string(k->column) + "\" FROM \"" + std::string(k->table) +
                       "\" WHERE substr(\"" + std::string(k->column) + "\", 1, length(?1)) = ?1");
  st.bind(1, lead);
  int64_t best = 0;
  while (st.step()) {
    auto v = st.opt_text(0);
    if (!v) continue;
    if (auto n = own_value(*v, lead); n && *n > best) best = *n;
  }
  return best;
}

std::optional<int64_t> stored_seq(db::Db& db, std::string_view name) {
  auto v = get_setting(db, "seq." + std::string(name));
  if (!v) return std::nullopt;
  return parse_i64_strict(*v);
}

void raise_to(db::Db& db, std::string_view name, int64_t used) {
  if (used <= 0) return;
  auto stored = stored_seq(db, name);
  if (!stored || *stored < used) set_setting(db, "seq." + std::string(name), std::to_string(used));
}
}  // namespace

void raise_sequences_to_used(db::Db& db) {
  for (const auto& k : kDocKinds) raise_to(db, k.seq, highest_used(db, k.seq));
}

void raise_sequence_for(db::Db& db, std::string_view table, std::string_view number) {
  std::optional<std::string> prefix;
  for (const auto& k : kDocKinds) {
    if (k.table != table) continue;
    if (!prefix) prefix = get_setting_or(db, "invoice.prefix", "C1-");
    if (auto n = own_value(number, lead_of(k, *prefix))) raise_to(db, k.seq, *n);
  }
}

void keep_sequences_of(db::Db& from, db::Db& to) {
  auto st = from.prepare("SELECT key, value FROM settings WHERE key LIKE 'seq.%'");
  while (st.step()) {
    auto v = parse_i64_strict(st.text(1));
    if (v) raise_to(to, st.text(0).substr(4), *v);
  }
}

namespace {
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

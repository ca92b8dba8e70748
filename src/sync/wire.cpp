#include "sync/wire.h"

#include <charconv>

#include "app/error_log.h"

namespace tillane::sync {

Json change_json(const Change& c) {
  Json out = Json::object();
  out["tbl"] = c.tbl;
  out["op"] = c.op;
  out["key"] = c.key ? Json(*c.key) : Json(nullptr);
  if (c.row) out["row"] = *c.row;
  return out;
}

Json push_request(const std::vector<Change>& changes) {
  Json list = Json::array();
  for (const auto& c : changes) list.push_back(change_json(c));
  Json out = Json::object();
  out["changes"] = std::move(list);
  out["appVersion"] = kAppVersion;
  return out;
}

Json pull_request_json(const PullRequest& p) {
  Json out = Json::object();
  out["x"] = p.x;
  out["r"] = p.r;
  out["full"] = p.full;
  return out;
}

int64_t parse_pull_r(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char ch : digits)
    if (ch < '0' || ch > '9') return 0;
  // Parse with the sign so that the lowest value fits.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return 0;
  return v;
}

namespace {
// A record sent as an array holds every member, no more and no fewer.
void check_length(const Json& v, const char* name, size_t n) {
  if (v.is_array() && v.size() != n)
    throw DecodeError("invalid length " + std::to_string(v.size()) + ", expected struct " + name + " with " +
                      std::to_string(n) + " elements");
}
}  // namespace

Change read_change(const Json& v) {
  check_length(v, "Change", 4);
  RecordReader r(v, "Change", {"tbl", "op", "key", "row"});
  Change c;
  c.tbl = r.text("tbl");
  c.op = r.text("op");
  c.key = r.opt_text("key");
  if (const Json* row = r.get("row")) {
    if (!row->is_object())
      throw DecodeError("field `row`: invalid type: " + describe_json(*row) + ", expected a map");
    c.row = *row;
  }
  return c;
}

Pulled read_pulled(const Json& v) {
  check_length(v, "Pulled", 4);
  RecordReader r(v, "Pulled", {"changes", "x", "r", "more"});
  Pulled p;
  r.required("changes");
  p.changes = r.list("changes", [](const Json& e) { return read_change(e); });
  p.x = r.text("x");
  p.r = r.integer("r");
  p.more = r.boolean("more");
  return p;
}

std::optional<std::string> received_row_key(const Change& c, const SyncTable& table) {
  if (c.row) {
    std::string key;
    for (size_t i = 0; i < table.pk.size(); ++i) {
      if (i) key += '|';
      auto it = c.row->find(table.pk[i]);
      if (it == c.row->end()) continue;
      key += it->is_string() ? it->get<std::string>() : it->dump();
    }
    return key;
  }
  return c.key;
}

}  // namespace tillane::sync

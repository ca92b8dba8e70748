// The JSON records exchanged with the sync functions: the change of one row,
// the push and pull requests and the pulled page. Readers of what the service
// sends are strict (a missing, repeated or mistyped member refuses the whole
// reply) and take each record as an object or as an array of its members in
// order. Plain values; no state.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sync/sync_table.h"

namespace tillane::sync {

struct Change {
  std::string tbl;
  std::string op;                  // "upsert" or "delete"
  std::optional<std::string> key;  // always set by the push
  std::optional<Json> row;         // an object; upserts only
};

// A change as the push sends it; a delete has no `row` member at all.
Json change_json(const Change& c);
// {changes, appVersion}; an empty list is the heartbeat.
Json push_request(const std::vector<Change>& changes);

struct PullRequest {
  std::string x = "0";
  int64_t r = 0;
  bool full = false;
};
Json pull_request_json(const PullRequest& p);
// cloud.pull_r as sent: an optional sign and decimal digits in the signed
// 64-bit range; any other text is 0.
int64_t parse_pull_r(std::string_view text);

struct Pulled {
  std::vector<Change> changes;
  std::string x;
  int64_t r = 0;
  bool more = false;
};
// Throws DecodeError with the reader's description.
Change read_change(const Json& v);
Pulled read_pulled(const Json& v);

// The key of a received change: from its row's key columns when it has a row
// (texts as they are, other values as compact JSON, missing ones empty),
// else its `key`; none when it has neither.
std::optional<std::string> received_row_key(const Change& c, const SyncTable& table);

}  // namespace tillane::sync

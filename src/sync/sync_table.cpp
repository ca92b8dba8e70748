#include "sync/sync_table.h"

#include <mutex>
#include <set>

#include "base/json.h"
#include "errors/app_error.h"

namespace tillane::sync {

namespace {

constexpr std::string_view kBuiltIn =
#include "sync/sync_tables.json.inc"
    ;

std::vector<std::string> text_list(const Json& v, std::string_view member) {
  if (!v.is_array())
    throw DecodeError("`" + std::string(member) + "`: invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(json_text(e));
  return out;
}

SyncTable read_sync_table(const Json& v) {
  if (!v.is_object()) throw DecodeError("invalid type: " + describe_json(v) + ", expected struct SyncTable");
  SyncTable s;
  auto pk = v.find("pk");
  if (pk == v.end()) throw DecodeError("missing field `pk`");
  s.pk = text_list(*pk, "pk");
  auto cols = v.find("columns");
  if (cols == v.end()) throw DecodeError("missing field `columns`");
  s.columns = text_list(*cols, "columns");
  if (auto it = v.find("scope"); it != v.end()) s.scope = json_text(*it);
  if (auto it = v.find("where"); it != v.end() && !it->is_null()) s.where = json_text(*it);
  if (auto it = v.find("append"); it != v.end()) s.append = json_bool(*it);
  return s;
}

struct Loaded {
  SyncTables tables;
  std::string fault;  // set when the built-in text could not be read
};

const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded out;
    try {
      out.tables = load_sync_tables(kBuiltIn);
    } catch (const DecodeError& e) {
      out.fault = std::string("sync_tables.json cannot be read: ") + e.what();
    }
    return out;
  }();
  return l;
}

}  // namespace

SyncTables load_sync_tables(std::string_view text) {
  // A table named twice is replaced by its later entry; a member given twice
  // inside one object refuses the document. Table objects are taken out as
  // they close, in document order.
  std::vector<std::pair<std::string, Json>> tables;
  std::vector<std::set<std::string>> open;  // member names of each open object
  std::string table_name;
  auto cb = [&](int, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::key: {
        std::string k = parsed.get<std::string>();
        if (open.size() == 1) {
          table_name = k;
        } else if (!open.back().insert(k).second) {
          throw DecodeError("duplicate field `" + k + "`");
        }
        break;
      }
      case Json::parse_event_t::object_end:
        open.pop_back();
        if (open.size() == 1) {
          tables.emplace_back(table_name, std::move(parsed));
          return false;
        }
        break;
      case Json::parse_event_t::value:
        if (open.size() == 1) throw DecodeError("table `" + table_name + "`: invalid type: " + describe_json(parsed) +
                                                ", expected struct SyncTable");
        break;
      default:
        break;
    }
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), cb);
  } catch (const nlohmann::json::exception& e) {
    throw DecodeError(e.what());
  }
  if (!doc.is_object()) throw DecodeError("invalid type: " + describe_json(doc) + ", expected a map");
  SyncTables out;
  for (auto& [name, v] : tables) {
    try {
      out.insert_or_assign(name, read_sync_table(v));
    } catch (const DecodeError& e) {
      throw DecodeError("table `" + name + "`: " + e.what());
    }
  }
  return out;
}

const SyncTables& sync_tables() {
  const Loaded& l = loaded();
  if (!l.fault.empty()) throw AppError::invalid(l.fault);
  return l.tables;
}

const SyncTable* find_sync_table(std::string_view table) {
  const auto& tables = sync_tables();
  auto it = tables.find(table);
  return it == tables.end() ? nullptr : &it->second;
}

const std::set<std::string>& shared_setting_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out;
    const SyncTable* s = find_sync_table("settings");
    if (!s || !s->where) return out;
    const std::string& w = *s->where;
    size_t piece = 0, start = 0;
    while (true) {
      size_t q = w.find('\'', start);
      std::string_view part(w.data() + start, (q == std::string::npos ? w.size() : q) - start);
      if (piece % 2 == 1) out.emplace(part);
      if (q == std::string::npos) break;
      start = q + 1;
      ++piece;
    }
    return out;
  }();
  return keys;
}

bool is_shared_setting(std::string_view key) {
  const auto& keys = shared_setting_keys();
  return keys.find(std::string(key)) != keys.end();
}

}  // namespace tillane::sync

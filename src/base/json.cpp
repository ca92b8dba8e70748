#include "base/json.h"

#include <limits>
#include <memory>
#include <unordered_set>

namespace tillane {

namespace {

using Member = std::pair<const std::string, Json>;
using Members = std::vector<Member>;

// Objects up to this size are searched for a duplicate member directly; a
// larger one keeps a hash set of its keys, so decoding stays linear.
constexpr size_t kLinearKeyScan = 16;

// SAX handler that builds the value itself: members are appended in order
// (ordered_json's own insert looks each key up first, which is quadratic),
// duplicate members and nesting beyond kMaxJsonDepth are refused.
class StrictBuilder {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    Frame& f = stack_.back();
    auto& members = static_cast<Members&>(f.node->get_ref<Json::object_t&>());
    if (f.keys) {
      if (!f.keys->insert(k).second) duplicate(k);
    } else {
      for (const auto& m : members)
        if (m.first == k) duplicate(k);
      if (members.size() + 1 > kLinearKeyScan) {
        f.keys = std::make_unique<std::unordered_set<std::string>>();
        f.keys->reserve(members.size() * 2 + 2);
        for (const auto& m : members) f.keys->insert(m.first);
        f.keys->insert(k);
      }
    }
    members.emplace_back(std::move(k), Json());
    f.slot = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    throw DecodeError(ex.what());
  }

 private:
  struct Frame {
    Json* node;
    Json* slot = nullptr;  // an object's value waiting for its member
    std::unique_ptr<std::unordered_set<std::string>> keys;
  };

  [[noreturn]] static void duplicate(const std::string& k) { throw DecodeError("duplicate field `" + k + "`"); }

  // Places a value where the innermost open container takes it.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.node->is_array()) {
      auto& items = f.node->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *f.slot = std::move(v);
    return f.slot;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& v) {
    if (stack_.size() >= kMaxJsonDepth)
      throw DecodeError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    Json* node = place(std::move(v));
    stack_.push_back(Frame{node, nullptr, nullptr});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> stack_;
};

}  // namespace

Json parse_strict(std::string_view text) {
  // The reader takes a NUL byte for the end of the text; JSON has no place
  // for one outside a string, and inside a string it must be escaped.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    throw DecodeError("a NUL byte at offset " + std::to_string(nul) + " is not JSON");
  Json root;
  StrictBuilder builder(root);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const nlohmann::json::exception& e) {
    throw DecodeError(e.what());
  }
  return root;
}

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string json_text(const Json& v) {
  if (!v.is_string()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a string");
  return v.get<std::string>();
}

int64_t json_int(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw DecodeError("invalid value: integer `" + v.dump() + "`, expected i64");
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  throw DecodeError("invalid type: " + describe_json(v) + ", expected i64");
}

double json_real(const Json& v) {
  if (!v.is_number()) throw DecodeError("invalid type: " + describe_json(v) + ", expected f64");
  return v.get<double>();
}

bool json_bool(const Json& v) {
  if (!v.is_boolean()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a boolean");
  return v.get<bool>();
}

std::map<std::string, std::string> json_string_map(const Json& v) {
  if (!v.is_object()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a map");
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = json_text(it.value());
  return out;
}

RecordReader::RecordReader(const Json& v, std::string_view record_name, std::vector<std::string> fields,
                           bool accept_array)
    : v_(v), name_(record_name), fields_(std::move(fields)) {
  if (v.is_array() && accept_array) {
    array_ = true;
    if (v.size() > fields_.size())
      throw DecodeError("invalid length " + std::to_string(v.size()) + ", expected struct " + name_ +
                        " with " + std::to_string(fields_.size()) + " elements");
  } else if (!v.is_object()) {
    throw DecodeError("invalid type: " + describe_json(v) + ", expected struct " + name_);
  }
}

const Json* RecordReader::get(std::string_view f) const {
  if (array_) {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == f) {
        if (i >= v_.size() || v_[i].is_null()) return nullptr;
        return &v_[i];
      }
    return nullptr;
  }
  auto it = v_.find(f);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool RecordReader::has(std::string_view f) const { return get(f) != nullptr; }

std::string RecordReader::field_prefix(std::string_view f) const { return std::string(f) + ": "; }

const Json& RecordReader::required(std::string_view f) const {
  const Json* v = get(f);
  if (!v) throw DecodeError("missing field `" + std::string(f) + "`");
  return *v;
}

// A present field read with `fn`; a bad value's message names the field.
template <class F>
static auto field_of(std::string_view f, const Json& v, F fn) {
  try {
    return fn(v);
  } catch (const DecodeError& e) {
    throw DecodeError(std::string(f) + ": " + e.what());
  }
}
template <class F>
static auto opt_field_of(std::string_view f, const Json* v, F fn) -> std::optional<decltype(fn(Json()))> {
  if (!v) return std::nullopt;
  return field_of(f, *v, fn);
}

std::string RecordReader::text(std::string_view f) const { return field_of(f, required(f), json_text); }
std::optional<std::string> RecordReader::opt_text(std::string_view f) const {
  return opt_field_of(f, get(f), json_text);
}
int64_t RecordReader::integer(std::string_view f) const { return field_of(f, required(f), json_int); }
std::optional<int64_t> RecordReader::opt_int(std::string_view f) const { return opt_field_of(f, get(f), json_int); }
double RecordReader::real(std::string_view f) const { return field_of(f, required(f), json_real); }
std::optional<double> RecordReader::opt_real(std::string_view f) const { return opt_field_of(f, get(f), json_real); }
bool RecordReader::boolean(std::string_view f) const { return field_of(f, required(f), json_bool); }
std::optional<bool> RecordReader::opt_bool(std::string_view f) const { return opt_field_of(f, get(f), json_bool); }
Json RecordReader::value(std::string_view f) const {
  const Json* v = get(f);
  return v ? *v : Json();
}

Args::Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

ArgRefusal Args::refuse(const char* key, const std::string& reason) const {
  return ArgRefusal("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

const Json* Args::optional(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& Args::required(const char* key) const {
  const Json* v = optional(key);
  if (!v) throw refuse(key, "command " + command_ + " missing required key " + key);
  return *v;
}

std::string Args::text(const char* key) const {
  const Json& v = required(key);
  try { return json_text(v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
std::optional<std::string> Args::opt_text(const char* key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  try { return json_text(*v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
int64_t Args::integer(const char* key) const {
  const Json& v = required(key);
  try { return json_int(v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
std::optional<int64_t> Args::opt_int(const char* key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  try { return json_int(*v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
bool Args::boolean(const char* key) const {
  const Json& v = required(key);
  try { return json_bool(v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
std::optional<bool> Args::opt_bool(const char* key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  try { return json_bool(*v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}
Json Args::value(const char* key) const {
  // "any JSON value" is kept as given; a missing member is refused.
  if (!args_.is_object() || !args_.contains(key))
    throw refuse(key, "command " + command_ + " missing required key " + key);
  return args_.at(key);
}
std::map<std::string, std::string> Args::string_map(const char* key) const {
  const Json& v = required(key);
  try { return json_string_map(v); } catch (const DecodeError& e) { throw refuse(key, e.what()); }
}

}  // namespace tillane

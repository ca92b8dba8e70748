#include "base/json.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace tillane {

namespace {

using Member = std::pair<const std::string, Json>;
using Members = std::vector<Member>;

// Objects up to this size are searched for a duplicate member directly; a
// larger one keeps a hash index of its keys, so decoding stays linear.
constexpr size_t kLinearKeyScan = 16;

// The members of a large object by the hash of their names: open addressing
// over member positions, at most half full, so four bytes a slot.
class KeyIndex {
 public:
  bool contains(const Members& members, std::string_view key) const {
    for (size_t i = start(key);; i = (i + 1) & mask()) {
      if (slots_[i] == 0) return false;
      if (members[slots_[i] - 1].first == key) return true;
    }
  }
  // Adds member `pos`; the bytes the index grew by.
  size_t add(const Members& members, size_t pos) {
    size_t grown = 0;
    if ((used_ + 1) * 2 > slots_.size()) {
      std::vector<uint32_t> old = std::move(slots_);
      slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
      grown = (slots_.size() - old.size()) * sizeof(uint32_t);
      for (uint32_t s : old)
        if (s) place(members, s - 1);
    }
    place(members, pos);
    ++used_;
    return grown;
  }

 private:
  size_t mask() const { return slots_.size() - 1; }
  size_t start(std::string_view key) const { return std::hash<std::string_view>{}(key) & mask(); }
  void place(const Members& members, size_t pos) {
    size_t i = start(members[pos].first);
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = static_cast<uint32_t>(pos + 1);
  }
  std::vector<uint32_t> slots_;
  size_t used_ = 0;
};

// What the allocator adds to every block, about; and the bytes a text takes
// beyond its own object once it no longer fits inside it.
constexpr size_t kBlock = 16;
size_t text_heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + kBlock : 0; }

std::string mib(size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

// SAX handler that builds the value itself: members are appended in order
// (ordered_json's own insert looks each key up first, which is quadratic),
// duplicate members, nesting beyond kMaxJsonDepth and text with NUL are
// refused, and the memory the value takes is counted against a budget as it
// grows.
class StrictBuilder {
 public:
  StrictBuilder(Json& root, size_t text_size)
      : root_(root), text_size_(text_size), budget_(kJsonCostFloor + kJsonCostPerByte * text_size) {
    stack_.reserve(16);
  }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) {
    if (v.find('\0') != std::string::npos) {
      const std::string* member = current_member();
      throw JsonRefusal("text with the NUL character (\\u0000) is not accepted" +
                        (member ? " in `" + *member + "`" : std::string()));
    }
    charge(sizeof(std::string) + kBlock + text_heap(v));
    return put(Json(std::move(v)));
  }
  bool binary(Json::binary_t& v) { return put(Json(Json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) { return open(Json::object(), sizeof(Json::object_t)); }
  bool start_array(std::size_t) { return open(Json::array(), sizeof(Json::array_t)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    if (k.find('\0') != std::string::npos)
      throw JsonRefusal("a member name with the NUL character (\\u0000) is not accepted");
    Frame& f = stack_.back();
    auto& members = static_cast<Members&>(f.node->get_ref<Json::object_t&>());
    if (f.keys) {
      if (f.keys->contains(members, k)) duplicate(k);
    } else {
      for (const auto& m : members)
        if (m.first == k) duplicate(k);
    }
    charge(text_heap(k));
    grow(members, sizeof(Member));
    members.emplace_back(std::move(k), Json());
    f.slot = &members.back().second;
    if (!f.keys && members.size() > kLinearKeyScan) {
      f.keys = std::make_unique<KeyIndex>();
      for (size_t i = 0; i + 1 < members.size(); ++i) charge(f.keys->add(members, i));
    }
    if (f.keys) charge(f.keys->add(members, members.size() - 1));
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    throw DecodeError(ex.what());
  }

 private:
  struct Frame {
    Json* node;
    Json* slot = nullptr;  // an object's value waiting for its member
    std::unique_ptr<KeyIndex> keys;
  };

  [[noreturn]] static void duplicate(const std::string& k) { throw DecodeError("duplicate field `" + k + "`"); }

  void charge(size_t bytes) {
    cost_ += bytes;
    if (cost_ > budget_)
      throw JsonRefusal("the text holds too many values: read, they would take more than " + mib(budget_) +
                        " MiB, for " + mib(text_size_) + " MiB of text");
  }
  // Counts the larger block a full vector moves to when one more goes in.
  template <class V>
  void grow(const V& v, size_t item) {
    if (v.size() == v.capacity()) charge(std::max<size_t>(v.capacity(), 1) * item + kBlock);
  }

  // The member whose value is being read, when it is one.
  const std::string* current_member() const {
    if (stack_.empty() || !stack_.back().node->is_object()) return nullptr;
    const auto& members = static_cast<const Members&>(stack_.back().node->get_ref<const Json::object_t&>());
    return members.empty() ? nullptr : &members.back().first;
  }

  // Places a value where the innermost open container takes it.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.node->is_array()) {
      auto& items = f.node->get_ref<Json::array_t&>();
      grow(items, sizeof(Json));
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
  bool open(Json&& v, size_t container) {
    if (stack_.size() >= kMaxJsonDepth)
      throw DecodeError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    charge(container + kBlock);
    Json* node = place(std::move(v));
    stack_.push_back(Frame{node, nullptr, nullptr});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  size_t text_size_;
  size_t budget_;
  size_t cost_ = 0;
  std::vector<Frame> stack_;
};

// A container that still holds something.
bool filled(const Json& v) {
  return (v.is_array() && !v.get_ref<const Json::array_t&>().empty()) ||
         (v.is_object() && !v.get_ref<const Json::object_t&>().empty());
}

}  // namespace

void release_json(Json& root) noexcept {
  // The path from the root to the container being emptied; its last child
  // goes once that child is a scalar or an empty container, whose
  // destructor allocates nothing.
  std::array<Json*, kMaxJsonDepth + 2> path;
  size_t depth = 0;
  path[depth++] = &root;
  while (depth > 0) {
    Json& top = *path[depth - 1];
    Json* last = nullptr;
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      if (!items.empty()) last = &items.back();
    } else if (top.is_object()) {
      auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
      if (!members.empty()) last = &members.back().second;
    }
    if (!last) {
      --depth;
      continue;
    }
    if (filled(*last)) {
      if (depth == path.size()) return;  // deeper than any text we read: the destructor's task
      path[depth++] = last;
      continue;
    }
    if (top.is_array()) {
      top.get_ref<Json::array_t&>().pop_back();
    } else {
      static_cast<Members&>(top.get_ref<Json::object_t&>()).pop_back();
    }
  }
  root = nullptr;
}

Json parse_strict(std::string_view text) {
  // The reader takes a NUL byte for the end of the text; JSON has no place
  // for one outside a string, and inside a string it must be escaped.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    throw DecodeError("a NUL byte at offset " + std::to_string(nul) + " is not JSON");
  Json root;
  StrictBuilder builder(root, text.size());
  try {
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const nlohmann::json::exception& e) {
    release_json(root);
    throw DecodeError(e.what());
  } catch (...) {
    release_json(root);
    throw;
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

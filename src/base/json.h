// The one strict JSON decoder for every input record, and the readers that
// take command arguments and records apart.
//
// parse_strict refuses a duplicate member within one object, nesting beyond
// a few hundred levels, text holding the NUL character and text whose values
// would take more memory than a few times its own size; output keeps the
// order of insertion (ordered_json). A record reader takes an object, or where
// the record allows it, an array holding the fields in declared order.
// Integers are whole numbers written without a fraction or exponent, within the
// signed 64-bit range. Failures are DecodeError with a reader's description;
// the command table turns an argument's failure into its refusal text.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tillane {

using Json = nlohmann::ordered_json;

// A value that does not fit the record it is read into.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An optional value as JSON: the value, or null when absent.
template <class T>
Json json_or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// JSON that is well formed but not taken: text with the NUL character, or
// more values than the decoder reads from a text of its size.
struct JsonRefusal : DecodeError {
  using DecodeError::DecodeError;
};

// Objects and arrays nest at most this deep in decoded text.
inline constexpr size_t kMaxJsonDepth = 256;
// The decoded value of a text of n bytes may take about
// kJsonCostFloor + kJsonCostPerByte * n bytes of memory (a tiny value costs
// more than ten times its text: `[],` is 3 bytes of text and over 50 once read).
inline constexpr size_t kJsonCostFloor = 8u << 20;
inline constexpr size_t kJsonCostPerByte = 3;

// Parses text as JSON; refuses syntax errors, duplicate members, a NUL byte
// anywhere (escaped as \u0000 in a string or a member name too; binary data
// travels as base64), nesting deeper than kMaxJsonDepth, and values beyond the
// cost above (JsonRefusal). Linear in the text's size. A failed allocation
// is passed on as std::bad_alloc, after what was built is freed.
Json parse_strict(std::string_view text);

// Frees a value without allocating, bottom up (the library's own destructor
// first copies every child of a container aside, which needs memory as wide
// as the container). For values of up to kMaxJsonDepth levels; deeper ones
// are left to the destructor. Leaves null behind.
void release_json(Json& v) noexcept;

// Describes a JSON value for messages: `string "abc"`, `integer 5`, `map`, `null`.
std::string describe_json(const Json& v);

// Scalar readers shared by the record reader and the argument reader.
std::string json_text(const Json& v);
int64_t json_int(const Json& v);
double json_real(const Json& v);
bool json_bool(const Json& v);

// Reads the members of one record. Missing members of required fields fail
// with "missing field `name`"; a member that is null counts as missing for
// required fields and as absent for optional ones. Unknown members are ignored.
class RecordReader {
 public:
  // `fields` is the declared order, used when the record comes as an array.
  RecordReader(const Json& v, std::string_view record_name, std::vector<std::string> fields,
               bool accept_array = true);
  // The reader keeps a reference: it cannot take a temporary.
  RecordReader(Json&&, std::string_view, std::vector<std::string>, bool = true) = delete;

  bool has(std::string_view field) const;
  const Json* get(std::string_view field) const;  // nullptr when missing or null

  std::string text(std::string_view f) const;
  std::optional<std::string> opt_text(std::string_view f) const;
  int64_t integer(std::string_view f) const;
  std::optional<int64_t> opt_int(std::string_view f) const;
  double real(std::string_view f) const;
  std::optional<double> opt_real(std::string_view f) const;
  bool boolean(std::string_view f) const;
  std::optional<bool> opt_bool(std::string_view f) const;
  // Defaults for fields that the record declares with a default.
  bool boolean_or(std::string_view f, bool def) const { return opt_bool(f).value_or(def); }
  int64_t int_or(std::string_view f, int64_t def) const { return opt_int(f).value_or(def); }
  std::string text_or(std::string_view f, std::string def) const {
    return opt_text(f).value_or(std::move(def));
  }
  // Any JSON value (null when missing).
  Json value(std::string_view f) const;
  const Json& required(std::string_view f) const;

  // Reads a field holding a list, decoding each element with `fn`.
  template <class F>
  auto list(std::string_view f, F fn) const -> std::vector<decltype(fn(std::declval<const Json&>()))> {
    std::vector<decltype(fn(std::declval<const Json&>()))> out;
    const Json* v = get(f);
    if (!v) return out;
    if (!v->is_array()) throw DecodeError(field_prefix(f) + "invalid type: " + describe_json(*v) + ", expected a sequence");
    for (const auto& e : *v) {
      try {
        out.push_back(fn(e));
      } catch (const DecodeError& e2) {
        throw DecodeError(field_prefix(f) + e2.what());
      }
    }
    return out;
  }

 private:
  std::string field_prefix(std::string_view f) const;
  const Json& v_;
  std::string name_;
  std::vector<std::string> fields_;
  bool array_ = false;
};

// Reads a map of text to text (a JSON object of strings).
std::map<std::string, std::string> json_string_map(const Json& v);

// The arguments of one command, read one by one in the order of its table row.
// A refusal is ArgRefusal with the text the shell sends back:
// "invalid args `{key}` for command `{cmd}`: {reason}".
struct ArgRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  Args(std::string_view command, const Json& args);
  // Args keeps a reference: it cannot take a temporary.
  Args(std::string_view, Json&&) = delete;

  std::string text(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  int64_t integer(const char* key) const;
  std::optional<int64_t> opt_int(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  Json value(const char* key) const;  // any JSON value; required
  std::map<std::string, std::string> string_map(const char* key) const;
  // A named record decoded by `fn` (which throws DecodeError on a bad shape).
  template <class F>
  auto record(const char* key, F fn) const {
    const Json& v = required(key);
    try {
      return fn(v);
    } catch (const DecodeError& e) {
      throw refuse(key, e.what());
    }
  }

  const std::string& command() const { return command_; }

 private:
  const Json& required(const char* key) const;
  const Json* optional(const char* key) const;
  ArgRefusal refuse(const char* key, const std::string& reason) const;
  std::string command_;
  const Json& args_;
};

}  // namespace tillane

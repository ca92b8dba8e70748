// The cloud service client: password sign-in and sign-up, REST reads, device
// registration and the two sync functions, each one blocking HTTPS request
// over libcurl with the headers and time-out of its kind. Every failure comes
// back as one sentence for the shop's staff; a missing connection is the one
// text that begins with "No internet". No state between calls: any thread may
// call it, and no caller holds the shared database lock meanwhile.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "db/connection.h"

namespace tillane::sync {

// A result or the error text of a failed exchange.
template <class T>
using CloudResult = std::expected<T, std::string>;

inline constexpr std::string_view kNoInternet =
    "No internet connection. Changes are kept on this computer and upload when it returns.";
inline constexpr std::string_view kNoInternetPrefix = "No internet";

// True for the client's text of a missing connection.
bool is_offline_error(std::string_view text);

// What came back from one request.
struct Exchange {
  bool responded = false;  // a status line and headers arrived
  long status = 0;
  std::string body;
  bool body_complete = false;  // the whole body was read
  bool timed_out = false;
  std::string transport_error;  // libcurl's description when the exchange failed
};

// The error text of a failed exchange (transport failure or status >= 400).
std::string map_cloud_error(const Exchange& ex);
// The body of a successful exchange as one JSON value.
CloudResult<Json> read_json_body(const Exchange& ex);

// The trimmed, lower-cased address; Invalid when it has no at sign or the
// password is shorter than 8 characters. No network call.
std::string check_credentials_input(std::string_view email, std::string_view password);
// path "token?grant_type=password" signs in, "signup" signs up. The access
// token, none when the reply holds none, or the error text.
CloudResult<std::optional<std::string>> auth_request(std::string_view path, std::string_view email,
                                                     std::string_view password);
// The access token; Invalid with the error text, or "Could not sign in.".
std::string sign_in_password(std::string_view email, std::string_view password);
// GET /rest/v1/{query} with the access token; Invalid with the error text.
Json rest_get(std::string_view access_token, std::string_view query);
// POST /functions/v1/{name} with the device token; the reply as JSON.
CloudResult<Json> call_sync_function(std::string_view device_token, std::string_view function_name,
                                     const Json& body);

// The answer of register-device.
struct Registered {
  std::string device_token;
  std::optional<std::string> business_name;
  std::optional<std::string> vertical;
  std::optional<std::string> prefix;
};
// POST /functions/v1/register-device with the access token and the finished
// body; Invalid with the error text. Reads and writes nothing locally.
Registered register_device(std::string_view access_token, const Json& body);

// cloud.device_token, "Not connected" when missing, or the database error's text.
CloudResult<std::string> load_device_token(db::Db& db);

}  // namespace tillane::sync

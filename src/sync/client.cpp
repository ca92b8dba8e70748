#include "sync/client.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "base/text.h"
#include "db/settings.h"
#include "errors/app_error.h"
#include "base/case_fold.h"
#include "sync/cloud_config.h"

namespace tillane::sync {

namespace {

constexpr long kShortTimeoutMs = 30'000;
constexpr long kSyncTimeoutMs = 90'000;

struct Transfer {
  std::string body;
  bool headers_done = false;
  bool final_status = false;  // the status line seen last is not an interim 1xx
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    auto sp = line.find(' ');
    t->final_status = sp != std::string_view::npos && sp + 1 < line.size() && line[sp + 1] != '1';
    t->headers_done = false;
  } else if ((line == "\r\n" || line == "\n") && t->final_status) {
    t->headers_done = true;
  }
  return size * n;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request, built anew. `headers` are sent in the given order.
Exchange perform(bool post, const std::string& url, const std::vector<std::string>& headers,
                 const std::string* body, long timeout_ms) {
  init_curl_once();
  Exchange ex;
  CURL* h = curl_easy_init();
  if (!h) {
    ex.transport_error = "the HTTP client could not start";
    return ex;
  }
  curl_slist* list = nullptr;
  for (const auto& line : headers) list = curl_slist_append(list, line.c_str());
  // libcurl's own extras stay out: no Accept, no Expect: 100-continue.
  list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  Transfer t;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  ex.status = status;
  ex.responded = rc == CURLE_OK || (t.headers_done && status > 0);
  ex.body_complete = rc == CURLE_OK;
  ex.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  if (rc != CURLE_OK) ex.transport_error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  ex.body = std::move(t.body);
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return ex;
}

bool failed(const Exchange& ex) { return !ex.responded || ex.status >= 400; }

std::string url_of(std::string_view path) { return cloud_config().base_url + std::string(path); }
std::string apikey_header() { return "apikey: " + cloud_config().api_key; }
std::string bearer_header(std::string_view token) { return "Authorization: Bearer " + std::string(token); }
const std::string kJsonType = "Content-Type: application/json";

// The body of an HTTP error as JSON, when it is readable JSON at all.
std::optional<Json> error_body(const Exchange& ex) {
  if (!ex.body_complete) return std::nullopt;
  try {
    return parse_strict(ex.body);
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

// The value of the first of `names` that the object has; null when none.
const Json* first_member(const Json& obj, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    auto it = obj.find(n);
    if (it != obj.end()) return &*it;
  }
  return nullptr;
}

std::string auth_error_text(const Exchange& ex) {
  if (!ex.responded) return std::string(kNoInternet);
  auto body = error_body(ex);
  if (body && body->is_object()) {
    const Json* code = body->contains("error_code") ? &(*body)["error_code"] : first_member(*body, {"code"});
    if (code && code->is_string()) {
      const std::string& c = code->get_ref<const std::string&>();
      if (c == "invalid_credentials") return "The email or password is wrong.";
      if (c == "email_not_confirmed")
        return "Confirm your email first: open the link we sent, then press Connect again.";
      if (c == "user_already_exists" || c == "email_exists")
        return "An account with this email already exists. Choose \u201cI already have an account\u201d.";
      if (c == "weak_password") return "Choose a longer password (at least 8 characters, with letters and numbers).";
    }
    const Json* msg = first_member(*body, {"msg", "error_description"});
    if (msg && msg->is_string()) return msg->get<std::string>();
  }
  return "Could not sign in to the cloud.";
}

}  // namespace

bool is_offline_error(std::string_view text) { return text.starts_with(kNoInternetPrefix); }

std::string map_cloud_error(const Exchange& ex) {
  if (!ex.responded) return std::string(kNoInternet);
  const std::string text = ex.body_complete ? ex.body : std::string();
  std::string detail = text;
  if (auto body = error_body(ex); body && body->is_object()) {
    const Json* m = first_member(*body, {"error", "msg", "message", "error_description"});
    if (m && m->is_string()) detail = m->get<std::string>();
  }
  return "Cloud error " + std::to_string(ex.status) + ": " + detail;
}

CloudResult<Json> read_json_body(const Exchange& ex) {
  if (!ex.body_complete) {
    if (ex.timed_out) return std::unexpected(ex.transport_error);
    return std::unexpected("Failed to read JSON: " + ex.transport_error);
  }
  try {
    return parse_strict(ex.body);
  } catch (const DecodeError& e) {
    return std::unexpected(std::string("Failed to read JSON: ") + e.what());
  }
}

std::string check_credentials_input(std::string_view email, std::string_view password) {
  std::string normalised = lower_unicode(trim(email));
  if (normalised.find('@') == std::string::npos || utf8_length(password) < 8)
    throw AppError::invalid("Enter your email and a password of at least 8 characters.");
  return normalised;
}

CloudResult<std::optional<std::string>> auth_request(std::string_view path, std::string_view email,
                                                     std::string_view password) {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  std::string text = body.dump();
  Exchange ex = perform(true, url_of("/auth/v1/" + std::string(path)), {apikey_header(), kJsonType}, &text,
                        kShortTimeoutMs);
  if (failed(ex)) return std::unexpected(auth_error_text(ex));
  auto reply = read_json_body(ex);
  if (!reply) return std::unexpected(reply.error());
  try {
    RecordReader r(*reply, "AuthResponse", {"access_token"});
    return r.opt_text("access_token");
  } catch (const DecodeError& e) {
    return std::unexpected(std::string("Failed to read JSON: ") + e.what());
  }
}

std::string sign_in_password(std::string_view email, std::string_view password) {
  auto r = auth_request("token?grant_type=password", email, password);
  if (!r) throw AppError::invalid(r.error());
  if (!*r) throw AppError::invalid("Could not sign in.");
  return **r;
}

Json rest_get(std::string_view access_token, std::string_view query) {
  Exchange ex = perform(false, url_of("/rest/v1/" + std::string(query)),
                        {apikey_header(), bearer_header(access_token)}, nullptr, kShortTimeoutMs);
  if (failed(ex)) throw AppError::invalid(map_cloud_error(ex));
  auto reply = read_json_body(ex);
  if (!reply) throw AppError::invalid(reply.error());
  return std::move(*reply);
}

CloudResult<Json> call_sync_function(std::string_view device_token, std::string_view function_name,
                                     const Json& body) {
  std::string text = body.dump();
  Exchange ex = perform(true, url_of("/functions/v1/" + std::string(function_name)),
                        {apikey_header(), "x-device-token: " + std::string(device_token), kJsonType}, &text,
                        kSyncTimeoutMs);
  if (failed(ex)) return std::unexpected(map_cloud_error(ex));
  return read_json_body(ex);
}

Registered register_device(std::string_view access_token, const Json& body) {
  std::string text = body.dump();
  Exchange ex = perform(true, url_of("/functions/v1/register-device"),
                        {apikey_header(), bearer_header(access_token), kJsonType}, &text, kShortTimeoutMs);
  if (failed(ex)) throw AppError::invalid(map_cloud_error(ex));
  auto reply = read_json_body(ex);
  if (!reply) throw AppError::invalid(reply.error());
  try {
    RecordReader r(*reply, "Registered", {"deviceToken", "businessName", "vertical", "prefix"}, false);
    Registered out;
    out.device_token = r.text("deviceToken");
    out.business_name = r.opt_text("businessName");
    out.vertical = r.opt_text("vertical");
    out.prefix = r.opt_text("prefix");
    return out;
  } catch (const DecodeError& e) {
    throw AppError::invalid(std::string("Failed to read JSON: ") + e.what());
  }
}

CloudResult<std::string> load_device_token(db::Db& db) {
  try {
    auto token = get_setting(db, "cloud.device_token");
    if (!token) return std::unexpected(std::string("Not connected"));
    return *token;
  } catch (const AppError& e) {
    return std::unexpected(e.message());
  }
}

}  // namespace tillane::sync

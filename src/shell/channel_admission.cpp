#include "shell/channel_admission.h"

#include <malloc.h>

#include "base/json.h"

namespace tillane::shell {

namespace {
thread_local Exchange* t_exchange = nullptr;

// The framing the head announces: one body length or chunks, and no NUL
// byte anywhere in it.
std::optional<Refusal> check_framing(const RawHead& raw, std::string_view head) {
  if (raw.framing_error) return Refusal{400, raw.framing_error};
  // The library reads a header value only up to a NUL, so "key\0anything"
  // would pass as the key.
  if (head.find('\0') != std::string_view::npos) return Refusal{400, "Refused: a NUL byte in the request head"};
  return std::nullopt;
}

// A length for every body that may have one, within the budget, and JSON,
// not a form.
std::optional<Refusal> check_body(const httplib::Request& req, const RawHead& raw) {
  if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") && !raw.chunked && !raw.has_length)
    return Refusal{411, "Refused: the request must give its body's length"};
  if (raw.length > kMaxBodyBytes) return Refusal{413, "Refused: the body is too large"};
  // The library reads form bodies only through a reader of parts, which
  // the channel has none of: every body here is JSON.
  const std::string type_header = req.get_header_value("Content-Type");
  std::string_view type = trim_ows(type_header);
  if (type.size() >= 10 && iequals(type.substr(0, 10), "multipart/"))
    return Refusal{415, "Refused: the body must be JSON, not a form"};
  return std::nullopt;
}

}  // namespace

Exchange& exchange() {
  static thread_local Exchange none;
  return t_exchange ? *t_exchange : none;
}

ExchangeScope::ExchangeScope(Exchange& ex) { t_exchange = &ex; }
ExchangeScope::~ExchangeScope() { t_exchange = nullptr; }

httplib::Server::HandlerResponse admit_request(const httplib::Request& req, httplib::Response& res,
                                               const CallerRule& caller) {
  using R = httplib::Server::HandlerResponse;
  Exchange& ex = exchange();
  ex.checked = true;
  // Answers go uncompressed: on loopback, compressing every file and answer
  // costs far more time than the bytes it saves (the library would otherwise
  // use its strongest brotli setting for each response).
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

  RawHead raw = read_raw_head(ex.head);
  ex.has_body = raw.chunked || raw.length > 0;
  ex.chunked = raw.chunked;
  ex.length = raw.length;
  std::optional<Refusal> no = check_framing(raw, ex.head);
  if (!no) no = check_caller(req, raw, caller);
  if (!no) no = check_body(req, raw);
  if (!no) return R::Unhandled;
  refuse(res, no->status, no->text);
  return R::Handled;
}

void finish_exchange(httplib::Response& res) {
  Exchange& ex = exchange();
  if (!ex.checked || (ex.has_body && !ex.body_read)) ex.close = true;
  if (ex.close && res.get_header_value("Connection") != "close") {
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
  }
}

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// Answers and closes the connection afterwards.
void refuse(httplib::Response& res, int status, const std::string& text) {
  plain(res, status, text);
  exchange().close = true;
}

void json_answer(httplib::Response& res, const Reply& r) {
  auto enc = encode_reply(r);
  res.status = enc.ok ? 200 : 400;
  res.set_content(enc.body, "application/json");
}

bool BodySlots::take(Clock::time_point deadline, const std::atomic<bool>& stopping) {
  std::unique_lock l(mu_);
  while (free_ == 0) {
    if (stopping || Clock::now() >= deadline) return false;
    cv_.wait_for(l, std::chrono::milliseconds(50));
  }
  --free_;
  return true;
}

void BodySlots::give() {
  {
    std::lock_guard g(mu_);
    ++free_;
  }
  cv_.notify_one();
}

SlotHold::~SlotHold() {
  if (!s_) return;
  // A large body leaves many small blocks free; hand their pages back.
  malloc_trim(0);
  s_->give();
}

// A large body waits here for its turn; otherwise answers 503 and returns false.
bool take_slot(BodySlots& slots, const ChannelLimits& limits, const std::atomic<bool>& stopping,
               httplib::Response& res, SlotHold& slot) {
  const Exchange& ex = exchange();
  if (!ex.chunked && ex.length <= kLargeBodyBytes) return true;
  if (!slots.take(Clock::now() + limits.large_body_wait, stopping)) {
    refuse(res, 503, "Refused: too many large requests at once; try again");
    return false;
  }
  slot.hold(&slots);
  return true;
}

// Reads the whole body, up to kMaxBodyBytes however it is sent; otherwise
// answers and returns false.
bool read_body(const httplib::ContentReader& reader, httplib::Response& res, std::string& body) {
  bool too_large = false;
  bool no_memory = false;
  try {
    // One block of the announced size: appending would double it as it grows.
    if (!exchange().chunked && exchange().length <= kMaxBodyBytes) body.reserve(exchange().length);
  } catch (const std::bad_alloc&) {
    refuse(res, 503, kNoMemory);
    return false;
  }
  bool ok = reader([&](const char* data, size_t n) {
    if (n > kMaxBodyBytes - body.size()) {
      too_large = true;
      return false;
    }
    try {
      body.append(data, n);
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return false;
    }
    return true;
  });
  if (no_memory) {
    std::string().swap(body);
    refuse(res, 503, kNoMemory);
    return false;
  }
  if (too_large) {
    refuse(res, 413, "Refused: the body is too large");
    return false;
  }
  if (!ok) {
    refuse(res, 400, "Refused: the body did not arrive whole");
    return false;
  }
  exchange().body_read = true;
  return true;
}

// Parses a body as one JSON object of arguments, or answers 400 (503 when
// memory runs out). The body's memory is given back either way.
bool read_args(std::string& body, httplib::Response& res, Json& out) {
  try {
    out = parse_strict(body);
  } catch (const std::bad_alloc&) {
    std::string().swap(body);
    json_answer(res, {false, Json(std::string(kNoMemory))});
    res.status = 503;
    return false;
  } catch (const JsonRefusal& e) {
    std::string().swap(body);
    json_answer(res, {false, Json("Refused: " + std::string(e.what()))});
    return false;
  } catch (const std::exception& e) {
    std::string().swap(body);
    json_answer(res, {false, Json("Refused: the body is not JSON: " + std::string(e.what()))});
    return false;
  }
  std::string().swap(body);
  if (!out.is_object()) {
    json_answer(res, {false, Json(std::string("Refused: the arguments must be a JSON object"))});
    return false;
  }
  return true;
}

}  // namespace tillane::shell

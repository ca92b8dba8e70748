// Admission: what a request may bring once its caller is let in. The head's
// framing (one clear body length or chunks, no NUL byte), a length for every
// body, the body budget (kMaxBodyBytes, read into one block, large bodies
// `large_bodies` at a time), JSON bodies only (no forms), and the arguments
// as one JSON object. A refused request is answered at once and its
// connection closed. Internal to the channel.
//
// Threads: each worker keeps its exchange in a thread-local (ExchangeScope);
// BodySlots is guarded by its own mutex.
#pragma once
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "base/json.h"
#include "shell/channel_gate.h"

namespace tillane::shell {

// The exchange under way on this worker thread.
struct Exchange {
  std::string_view head;
  bool checked = false;    // the admission check ran
  bool has_body = false;   // the head announces a body
  bool chunked = false;    // its length is not known before it arrives
  uint64_t length = 0;     // the announced length
  bool body_read = false;  // a handler read all of it
  bool close = false;      // close the connection after the answer
};

// The exchange of this thread (a blank one outside an ExchangeScope).
Exchange& exchange();

// Makes `ex` this thread's exchange while it lives.
class ExchangeScope {
 public:
  explicit ExchangeScope(Exchange& ex);
  ~ExchangeScope();
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;
};

// The pre-routing check of every request, after its head and before its
// body: framing, the caller (check_caller), then the body's length and type.
httplib::Server::HandlerResponse admit_request(const httplib::Request& req, httplib::Response& res,
                                               const CallerRule& caller);

// The post-routing step: a connection stays open only when the request was
// admitted and any body it announced was read whole; the answer says so.
void finish_exchange(httplib::Response& res);

inline constexpr const char* kNoMemory = "Refused: not enough memory for this request";

void plain(httplib::Response& res, int status, const std::string& text);
// Answers and closes the connection afterwards.
void refuse(httplib::Response& res, int status, const std::string& text);
// 200 with the value, or 400 with the failure value.
void json_answer(httplib::Response& res, const Reply& r);

// The turns of large bodies.
class BodySlots {
 public:
  explicit BodySlots(unsigned n) : free_(std::max(1u, n)) {}
  // Waits for a slot until the deadline or until the channel stops; true
  // with a slot, which give() returns.
  bool take(Clock::time_point deadline, const std::atomic<bool>& stopping);
  void give();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

// A large body's slot, held until the answer is made.
class SlotHold {
 public:
  SlotHold() = default;
  void hold(BodySlots* s) { s_ = s; }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold();

 private:
  BodySlots* s_ = nullptr;
};

// A large body waits here for its turn; otherwise answers 503 and returns false.
bool take_slot(BodySlots& slots, const ChannelLimits& limits, const std::atomic<bool>& stopping,
               httplib::Response& res, SlotHold& slot);

// Reads the whole body, up to kMaxBodyBytes however it is sent; otherwise
// answers and returns false.
bool read_body(const httplib::ContentReader& reader, httplib::Response& res, std::string& body);

// Parses a body as one JSON object of arguments, or answers 400 (503 when
// memory runs out). The body's memory is given back either way.
bool read_args(std::string& body, httplib::Response& res, Json& out);

}  // namespace tillane::shell

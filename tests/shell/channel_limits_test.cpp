// The channel under slow, idle, oversized and malformed requests: what they
// get back, and that the interface's own requests are still answered.
#include <sys/resource.h>

#include <future>
#include <thread>

#include "raw_http.h"
#include "shell/embedded.h"
#include "shell_fixture.h"
#include "support/sanitizers.h"

namespace tillane::shell {
namespace {

using namespace std::chrono_literals;
using testing::ChannelFixture;
using testing::RawAnswer;
using testing::RawConn;
using Clock = std::chrono::steady_clock;

std::string keyed_post(const ChannelFixture& f, const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: " + f.host() + "\r\nOrigin: " + f.origin() +
         "\r\nX-Tillane-Key: " + f.key + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string page_get(const ChannelFixture& f, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + f.host() + "\r\n\r\n";
}

std::string first_asset() {
  for (const auto& file : embedded_files())
    if (file.path != "/index.html") return std::string(file.path);
  return "";
}

// A client that gives up after a second: "answered" below means within it.
httplib::Client quick_client(const ChannelFixture& f) {
  httplib::Client c("127.0.0.1", f.port);
  c.set_connection_timeout(1, 0);
  c.set_read_timeout(1, 0);
  c.set_write_timeout(1, 0);
  return c;
}

// The page, one of its files and a window operation, each answered within a second.
void expect_the_interface_is_answered(const ChannelFixture& f) {
  const std::string asset = first_asset();
  ASSERT_FALSE(asset.empty());
  for (const std::string& path : {std::string("/"), asset}) {
    SCOPED_TRACE(path);
    auto t0 = Clock::now();
    auto r = quick_client(f).Get(path.c_str());
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(Clock::now() - t0, 1s);
  }
  auto t0 = Clock::now();
  auto r = quick_client(f).Post("/shell/window/minimize", f.page_headers(), "{}", "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "null");
  EXPECT_LT(Clock::now() - t0, 1s);
}

TEST(ChannelLane, FilesAndShellOperationsAnswerWhileCommandsHoldTheLane) {
  ChannelFixture f;
  const unsigned waiting = ChannelLimits{}.waiting_commands;
  const unsigned extra = 4;
  std::vector<std::future<httplib::Result>> calls;
  for (unsigned i = 0; i < waiting + extra; ++i)
    calls.push_back(std::async(std::launch::async, [&] {
      httplib::Client c("127.0.0.1", f.port);
      c.set_read_timeout(30, 0);
      return c.Post("/ipc/hold", f.page_headers(), "{}", "application/json");
    }));
  // Those past the limit are refused at once; the rest wait on the lane.
  std::vector<httplib::Result> refused;
  auto deadline = Clock::now() + 1500ms;
  while (refused.size() < extra && Clock::now() < deadline) {
    for (auto& c : calls)
      if (c.valid() && c.wait_for(0s) == std::future_status::ready) refused.push_back(c.get());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(refused.size(), extra);
  for (auto& r : refused) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, R"("Refused: too many commands are waiting; try again")");
  }
  EXPECT_EQ(f.holds, 1);

  expect_the_interface_is_answered(f);
  // The lane was held all along: every call not refused is still waiting.
  size_t still_waiting = 0;
  for (auto& c : calls) {
    if (!c.valid()) continue;  // refused above
    EXPECT_EQ(c.wait_for(0s), std::future_status::timeout);
    ++still_waiting;
  }
  EXPECT_EQ(still_waiting, calls.size() - extra);
  EXPECT_EQ(f.holds, 1);

  f.release();
  int held = 0;
  for (auto& c : calls) {
    if (!c.valid()) continue;
    auto r = c.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"held\"");
    ++held;
  }
  EXPECT_EQ(held, static_cast<int>(waiting));
  EXPECT_EQ(f.holds, static_cast<int>(waiting));
}

TEST(ChannelConnections, SlowAndIdleConnectionsLeaveTheInterfaceItsAnswers) {
  ChannelFixture f;
  const unsigned crowd = 2 * ChannelLimits{}.workers;
  // Half send a request a byte at a time, without the key; the others made
  // one request each and stay kept alive.
  std::vector<RawConn> slow, idle;
  const std::string request = page_get(f, "/");
  for (unsigned i = 0; i < crowd; ++i) {
    slow.emplace_back(f.port);
    ASSERT_TRUE(slow.back().send_all(request.substr(0, 1)));
    idle.emplace_back(f.port);
    ASSERT_TRUE(idle.back().send_all(request));
    auto a = idle.back().read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
  }
  for (size_t sent = 1; sent < 4; ++sent) {
    for (auto& c : slow) c.send_all(request.substr(sent, 1));
    expect_the_interface_is_answered(f);
    auto r = quick_client(f).Post("/ipc/echo", f.page_headers(), R"({"value": 7})", "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->body, "7");
    std::this_thread::sleep_for(300ms);
  }
}

TEST(ChannelConnections, PastTheOpenLimitTheOldestWaitingConnectionMakesRoom) {
  ChannelLimits limits;
  limits.open_connections = 8;
  ChannelFixture f(true, nullptr, true, limits);
  std::vector<RawConn> crowd;
  for (int i = 0; i < 20; ++i) {
    crowd.emplace_back(f.port);
    ASSERT_TRUE(crowd.back().send_all("GET / HTTP/1.1\r\n"));
  }
  // The first ones were closed to make room; the last ones still wait.
  EXPECT_TRUE(crowd.front().closed_within(2s));
  EXPECT_FALSE(crowd.back().closed_within(200ms));
  expect_the_interface_is_answered(f);
}

TEST(ChannelConnections, SlowIdleAndFinishedConnectionsAreClosedAfterTheirTimeOuts) {
  ChannelLimits limits;
  limits.idle_timeout = 300ms;
  limits.head_timeout = 300ms;
  ChannelFixture f(true, nullptr, true, limits);
  const std::string request = page_get(f, "/");
  struct Case {
    const char* name;
    std::string sent;
    bool dribble;     // one more byte every 50 ms
    int answer;       // what comes before the close (0: nothing)
  } cases[] = {
      {"connected, nothing sent", "", false, 0},
      {"half a head", request.substr(0, request.size() / 2), false, 408},
      {"a byte at a time", request.substr(0, 1), true, 408},
      {"kept alive after an answer", request, false, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(f.port);
    ASSERT_TRUE(conn.send_all(c.sent));
    if (c.answer) {
      std::optional<RawAnswer> a;
      if (!c.dribble) a = conn.read_answer(2s);
      for (size_t next = c.sent.size(); c.dribble && !a && next < request.size(); ++next) {
        conn.send_all(request.substr(next, 1));
        a = conn.read_answer(50ms);
      }
      ASSERT_TRUE(a);
      EXPECT_EQ(a->status, c.answer);
    }
    EXPECT_TRUE(conn.closed_within(2s));
  }
}

TEST(ChannelConnections, ARefusedRequestIsAnsweredBeforeItsBodyAndItsConnectionClosed) {
  ChannelFixture f;
  const std::string base = "POST /ipc/echo HTTP/1.1\r\nHost: " + f.host() + "\r\n";
  const std::string keyed = base + "X-Tillane-Key: " + f.key + "\r\n";
  struct Case {
    const char* name;
    std::string head;  // the body is never sent
    int status;
    const char* text;
  } cases[] = {
      {"no key, a long body", base + "Content-Length: 1000000000\r\n", 403, "Refused: missing or wrong channel key"},
      {"no key, chunked", base + "Transfer-Encoding: chunked\r\n", 403, "Refused: missing or wrong channel key"},
      {"no key, elsewhere", "PUT /other HTTP/1.1\r\nHost: " + f.host() + "\r\nContent-Length: 50000000\r\n", 403,
       "Refused: missing or wrong channel key"},
      {"over the limit", keyed + "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n", 413,
       "Refused: the body is too large"},
      {"an empty Origin", keyed + "Origin:\r\nContent-Length: 2\r\n", 403,
       "Refused: the request comes from another origin"},
      {"an Origin of spaces", keyed + "Origin:   \r\nContent-Length: 2\r\n", 403,
       "Refused: the request comes from another origin"},
      {"a second, foreign Origin", keyed + "Origin: " + f.origin() + "\r\nOrigin: http://evil.example\r\nContent-Length: 2\r\n",
       403, "Refused: the request comes from another origin"},
      {"two different lengths", keyed + "Content-Length: 2\r\nContent-Length: 20\r\n", 400,
       "Refused: two different body lengths"},
      {"a length that is not a number", keyed + "Content-Length: 2x\r\n", 400,
       "Refused: the body length is not a number"},
      {"a signed length", keyed + "Content-Length: +2\r\n", 400, "Refused: the body length is not a number"},
      {"a length and chunks", keyed + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400,
       "Refused: a body with both a length and chunks"},
      {"another coding", keyed + "Transfer-Encoding: gzip, chunked\r\n", 400,
       "Refused: only the chunked transfer coding is understood"},
      {"no length at all", keyed, 411, "Refused: the request must give its body's length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(f.port);
    ASSERT_TRUE(conn.send_all(c.head + "\r\n"));
    auto a = conn.read_answer(2s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, c.status);
    EXPECT_EQ(a->body, c.text);
    EXPECT_EQ(a->header("connection"), "close");
    EXPECT_TRUE(conn.closed_within(3s));
  }
  EXPECT_EQ(f.runs, 0);
}

TEST(ChannelConnections, MalformedOrOddRequestsAreAnsweredAndTheirConnectionsClosed) {
  ChannelFixture f;
  const std::string host = "Host: " + f.host() + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* text;  // nullptr: any body
  } cases[] = {
      {"not a request line", "GARBAGE\r\n\r\n", 400, "Refused"},
      {"an address too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414, "Refused"},
      {"a head too large", "GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n",
       431, "Refused: the request's head is too large"},
      {"a page request with a body nobody reads", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello",
       200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(f.port);
    conn.send_all(c.request);
    auto a = conn.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, c.status);
    if (c.text) {
      EXPECT_EQ(a->body, c.text);
    } else {
      EXPECT_FALSE(a->body.empty());
    }
    EXPECT_EQ(a->header("connection"), "close");
    EXPECT_TRUE(conn.closed_within(3s));
  }
}

TEST(ChannelConnections, AChunkedBodyIsHeldToTheLimitToo) {
  ChannelFixture f;
  const std::string head = "POST /ipc/echo HTTP/1.1\r\nHost: " + f.host() + "\r\nX-Tillane-Key: " + f.key +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Within the limit it is carried like any other body.
  {
    RawConn conn(f.port);
    ASSERT_TRUE(conn.send_all(head + "b\r\n{\"value\": 4\r\n1\r\n}\r\n0\r\n\r\n"));
    auto a = conn.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, "4");
  }
  // 256 MiB in chunks of 1 MiB: refused once the limit is passed, long before the end.
  RawConn conn(f.port);
  ASSERT_TRUE(conn.send_all(head));
  const size_t total = 256u << 20, chunk = 1u << 20;
  auto sender = std::async(std::launch::async, [&] {
    const std::string piece = "100000\r\n" + std::string(chunk, 'x') + "\r\n";
    size_t sent = 0;
    while (sent < total && conn.send_all(piece)) sent += chunk;
    return sent;
  });
  auto a = conn.read_answer(10s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 413);
  EXPECT_EQ(a->body, "Refused: the body is too large");
  EXPECT_EQ(a->header("connection"), "close");
  EXPECT_LT(sender.get(), total);
  EXPECT_EQ(f.runs, 1);  // only the first
}

TEST(ChannelRequests, HandMadeRequestsGetTheirAnswers) {
  ChannelFixture f;
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::pair<int, std::string>> answers;  // status and body, in order
  } cases[] = {
      {"a NUL byte after the arguments", keyed_post(f, "/ipc/echo", "{}\0garbage"s),
       {{400, R"("Refused: the body is not JSON: a NUL byte at offset 2 is not JSON")"}}},
      {"a NUL byte inside a value", keyed_post(f, "/ipc/echo", "{\"value\": \"a\0b\"}"s),
       {{400, R"("Refused: the body is not JSON: a NUL byte at offset 12 is not JSON")"}}},
      {"the same length twice",
       "POST /ipc/echo HTTP/1.1\r\nHost: " + f.host() + "\r\nX-Tillane-Key: " + f.key +
           "\r\nContent-Length: 12\r\nContent-Length: 12\r\n\r\n{\"value\": 1}",
       {{200, "1"}}},
      {"two requests pipelined",
       keyed_post(f, "/ipc/echo", R"({"value": "first"})") + keyed_post(f, "/ipc/echo", R"({"value": "second"})"),
       {{200, "\"first\""}, {200, "\"second\""}}},
      {"a page and a command pipelined", page_get(f, "/missing") + keyed_post(f, "/ipc/echo", R"({"value": 3})"),
       {{404, "Not found"}, {200, "3"}}},
      {"a command refused for its arguments, then another",
       keyed_post(f, "/ipc/echo", "[1]") + keyed_post(f, "/ipc/echo", R"({"value": 5})"),
       {{400, R"("Refused: the arguments must be a JSON object")"}, {200, "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(f.port);
    ASSERT_TRUE(conn.send_all(c.request));
    for (const auto& [status, body] : c.answers) {
      auto a = conn.read_answer();
      ASSERT_TRUE(a);
      EXPECT_EQ(a->status, status);
      EXPECT_EQ(a->body, body);
    }
  }
  // A request the server reads in pieces, split inside its head and its body.
  const std::string r = keyed_post(f, "/ipc/echo", R"({"value": "pieces"})");
  RawConn conn(f.port);
  const std::vector<size_t> cuts{0, 7, 40, r.size() - 5, r.size()};
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    ASSERT_TRUE(conn.send_all(r.substr(cuts[i], cuts[i + 1] - cuts[i])));
    std::this_thread::sleep_for(20ms);
  }
  auto a = conn.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "\"pieces\"");
}

TEST(ChannelStop, StopsWithinTwoSecondsWhateverTheClientsDo) {
  ChannelFixture f;
  // A request a byte at a time, a body that stops half way, a kept-alive
  // connection, and a command waiting on a held lane.
  RawConn dribble(f.port), half_body(f.port), idle(f.port);
  const std::string request = page_get(f, "/");
  ASSERT_TRUE(dribble.send_all(request.substr(0, 3)));
  const std::string post = keyed_post(f, "/ipc/echo", R"({"value": "never finished"})");
  ASSERT_TRUE(half_body.send_all(post.substr(0, post.size() - 10)));
  ASSERT_TRUE(idle.send_all(request));
  ASSERT_TRUE(idle.read_answer());
  auto held = std::async(std::launch::async, [&] { return f.post("/ipc/hold", "{}"); });
  auto deadline = Clock::now() + 2s;
  while (f.holds == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(f.holds, 1);
  std::atomic<bool> dribbling{true};
  std::thread more([&] {
    for (size_t i = 3; dribbling && i < request.size(); ++i) {
      dribble.send_all(request.substr(i, 1));
      std::this_thread::sleep_for(100ms);
    }
  });

  auto t0 = Clock::now();
  f.server->stop();
  EXPECT_LT(Clock::now() - t0, 2s);
  dribbling = false;
  more.join();

  auto r = held.get();
  // Answered as stopping, or cut off; never answered as done.
  EXPECT_TRUE(!r || r->status == 503) << r->status << " " << r->body;
  for (RawConn* c : {&dribble, &half_body, &idle}) EXPECT_TRUE(c->closed_within(1s));
}

TEST(ChannelRequests, ANulInTheHeadOrAFormBodyIsRefusedBeforeAnythingRuns) {
  ChannelFixture f;
  using namespace std::string_literals;
  const std::string form_body = "--x\r\nContent-Disposition: form-data; name=\"value\"\r\n\r\n1\r\n--x--\r\n";
  auto head = [&](const std::string& extra, size_t length) {
    return "POST /ipc/echo HTTP/1.1\r\nHost: " + f.host() + "\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* text;
  } cases[] = {
      {"the key followed by a NUL", head("X-Tillane-Key: " + f.key + "\0junk\r\n"s, 2) + "{}", 400,
       "Refused: a NUL byte in the request head"},
      {"a NUL inside another header", head("X-Tillane-Key: " + f.key + "\r\nX-Note: a\0b\r\n"s, 2) + "{}", 400,
       "Refused: a NUL byte in the request head"},
      {"a form body", head("X-Tillane-Key: " + f.key + "\r\nContent-Type: multipart/form-data; boundary=x\r\n",
                           form_body.size()) + form_body,
       415, "Refused: the body must be JSON, not a form"},
      {"a form body, the type in capitals",
       head("X-Tillane-Key: " + f.key + "\r\nContent-Type: Multipart/Form-Data; boundary=x\r\n", form_body.size()) +
           form_body,
       415, "Refused: the body must be JSON, not a form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn(f.port);
    ASSERT_TRUE(conn.send_all(c.request));
    auto a = conn.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, c.status);
    EXPECT_EQ(a->body, c.text);
    EXPECT_EQ(a->header("connection"), "close");
  }
  EXPECT_EQ(f.runs, 0);
  // An escaped NUL in the arguments is refused as it is decoded.
  auto r = f.post("/ipc/echo", R"({"value": "Panadol\u0000 500mg"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, R"("Refused: text with the NUL character (\\u0000) is not accepted in `value`")");
  EXPECT_EQ(f.runs, 0);
}

TEST(ChannelMemory, ABodyOfTheLargestSizeCostsAFewTimesItsSize) {
  TILLANE_SKIP_UNDER_ADDRESS_SANITIZER("Heap figures");
  ChannelFixture f;
  // Empty arrays (3 bytes of text, over 50 once read), and one long text.
  std::string tiny = "{\"openingCash\":1,\"a\":[";
  tiny.reserve(kMaxBodyBytes);
  while (tiny.size() + 7 < kMaxBodyBytes) tiny += "[],";
  tiny += "[]]}";
  const std::string text = "{\"openingCash\":2,\"q\":\"" + std::string(kMaxBodyBytes - 40, 'a') + "\"}";
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string answer;
  } cases[] = {
      {"tiny values", keyed_post(f, "/ipc/needs_int", tiny), 400,
       R"("Refused: the text holds too many values: read, they would take more than 104 MiB, for 32 MiB of text")"},
      {"one long text", keyed_post(f, "/ipc/needs_int", text), 200, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RawAnswer> a;
    size_t rise = tillane::testing::peak_memory_rise([&] {
      RawConn conn(f.port);
      ASSERT_TRUE(conn.send_all(c.request));
      a = conn.read_answer(30s);
    });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, c.status);
    EXPECT_EQ(a->body, c.answer);
    EXPECT_LT(rise, 6 * kMaxBodyBytes) << rise / (1 << 20) << " MiB";
  }
}

TEST(ChannelMemory, LargeBodiesAreReadAndDecodedAFewAtATime) {
  ChannelLimits limits;
  limits.large_bodies = 1;
  limits.large_body_wait = 200ms;
  ChannelFixture f(true, nullptr, true, limits);
  const std::string big = "{\"value\":\"" + std::string(kLargeBodyBytes + 1, 'a') + "\"}";
  // The first large body keeps its turn while its command holds the lane.
  auto first = std::async(std::launch::async, [&] { return f.post("/ipc/hold", big); });
  auto end = Clock::now() + 10s;
  while (f.holds == 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(f.holds, 1);
  auto second = f.post("/ipc/echo", big);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 503);
  EXPECT_EQ(second->body, "Refused: too many large requests at once; try again");
  // Small bodies do not wait for a turn.
  auto small = quick_client(f).Post("/shell/window/minimize", f.page_headers(), "{}", "application/json");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  f.release();
  auto held = first.get();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "\"held\"");
  auto again = f.post("/ipc/echo", big);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body.size(), kLargeBodyBytes + 3);
}

// Caps this process's address space at `room` bytes above what it maps now,
// and puts the old limit back when it goes.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(size_t room) {
    ::getrlimit(RLIMIT_AS, &old_);
    rlimit cap = old_;
    cap.rlim_cur = tillane::testing::memory_figure("VmSize") + room;
    ok_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
  }
  ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

TEST(ChannelMemory, AnAllocationThatFailsRefusesThatRequestAlone) {
  TILLANE_SKIP_UNDER_ADDRESS_SANITIZER("Address-space limits");
  ChannelFixture f;
  std::string tiny = "{\"value\":[";
  tiny.reserve(kMaxBodyBytes);
  while (tiny.size() + 7 < kMaxBodyBytes) tiny += "[],";
  tiny += "[]]}";
  const std::string request = keyed_post(f, "/ipc/echo", tiny);
  RawConn conn(f.port);
  std::optional<RawAnswer> a;
  {
    // Room for the body, not for what decoding it would take.
    AddressSpaceCap cap(kMaxBodyBytes + (24u << 20));
    ASSERT_TRUE(cap.ok());
    ASSERT_TRUE(conn.send_all(request));
    a = conn.read_answer(30s);
  }
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 503);
  EXPECT_EQ(a->body, R"("Refused: not enough memory for this request")");
  EXPECT_EQ(f.runs, 0);
  // The program goes on.
  auto r = f.post("/ipc/echo", R"({"value": 7})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "7");
}

}  // namespace
}  // namespace tillane::shell

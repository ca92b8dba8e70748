// A hand-made HTTP server on 127.0.0.1 for tests of the cloud client and the
// sync pass: each connection carries one request, answered by the test's
// handler exactly as it says (status and body, a reply cut short, or no reply
// at all). Requests are kept with their headers in the order sent. The
// handler runs on the server's thread.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tillane::testing {

struct FakeRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  std::string header(const std::string& name) const;  // name compared without case
};

struct FakeReply {
  int status = 200;
  std::string body = "{}";
  bool no_reply = false;  // close the connection without a word
  bool cut_short = false;  // announce more body than is sent, then close
};

class FakeCloud {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeCloud(Handler handler = {});
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_handler(Handler h);
  std::vector<FakeRequest> requests();
  // Points the cloud client of this process at this server.
  void use();

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  Handler handler_;
  std::vector<FakeRequest> requests_;
  bool stop_ = false;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace tillane::testing

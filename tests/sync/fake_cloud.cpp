#include "sync/fake_cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "base/text.h"
#include "sync/cloud_config.h"

namespace tillane::testing {

namespace {

int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

bool read_request(int c, FakeRequest& req) {
  std::string data;
  char buf[65536];
  size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t length = 0;
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : trim(line.substr(colon + 1));
    if (lower_ascii(name) == "content-length") length = std::stoul(value);
    req.headers.emplace_back(name, value);
    pos = e + 2;
  }
  while (rest.size() < length) {
    ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0) return false;
    rest.append(buf, static_cast<size_t>(n));
  }
  req.body = rest.substr(0, length);
  return true;
}

void write_all(int c, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(c, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (lower_ascii(k) == lower_ascii(name)) return v;
  return "";
}

FakeCloud::FakeCloud(Handler handler) : handler_(std::move(handler)) {
  fd_ = listen_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

FakeCloud::~FakeCloud() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

void FakeCloud::set_handler(Handler h) {
  std::lock_guard g(mu_);
  handler_ = std::move(h);
}

std::vector<FakeRequest> FakeCloud::requests() {
  std::lock_guard g(mu_);
  return requests_;
}

void FakeCloud::use() { sync::set_cloud_config_for_tests({base_url(), "test-publishable-key", ""}); }

void FakeCloud::serve() {
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, 100);
    Handler h;
    {
      std::lock_guard g(mu_);
      if (stop_) return;
      h = handler_;
    }
    if (n <= 0) continue;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    FakeRequest req;
    if (read_request(c, req)) {
      {
        std::lock_guard g(mu_);
        requests_.push_back(req);
      }
      FakeReply reply = h ? h(req) : FakeReply{};
      if (!reply.no_reply) {
        size_t announced = reply.body.size() + (reply.cut_short ? 100 : 0);
        write_all(c, "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                         "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n" +
                         reply.body);
      }
    }
    close(c);
  }
}

int closed_port() {
  int port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

}  // namespace tillane::testing

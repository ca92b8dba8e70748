#include "shell/channel.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>

#include "shell/context.h"
#include "shell/embedded.h"
#include "shell/key.h"
#include "app/log.h"

namespace tillane::shell {

namespace {
constexpr const char* kTarget = "tillane::shell::channel";

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void json_answer(httplib::Response& res, const Reply& r) {
  auto enc = encode_reply(r);
  res.status = enc.ok ? 200 : 400;
  res.set_content(enc.body, "application/json");
}

// Parses a body as one JSON object of arguments, or answers 400.
bool read_args(const httplib::Request& req, httplib::Response& res, Json& out) {
  try {
    out = parse_strict(req.body);
  } catch (const std::exception& e) {
    json_answer(res, {false, Json("Refused: the body is not JSON: " + std::string(e.what()))});
    return false;
  }
  if (!out.is_object()) {
    json_answer(res, {false, Json(std::string("Refused: the arguments must be a JSON object"))});
    return false;
  }
  return true;
}
}  // namespace

ChannelServer::ChannelServer(CommandTable& table, const ShellOps& ops, std::string key)
    : table_(table), ops_(ops), key_(std::move(key)), server_(std::make_unique<httplib::Server>()) {
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let another
  // process bind the same port beside us and take our connections.
  // TCP_NODELAY (inherited by accepted sockets) keeps a kept-alive answer,
  // written as head and body, from waiting on a delayed acknowledgement.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
}

ChannelServer::~ChannelServer() { stop(); }

std::string ChannelServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string serve_line(int port, const std::string& key) {
  return "Tillane is serving at http://127.0.0.1:" + std::to_string(port) + "/#key=" + key;
}

int ChannelServer::bind(int port) {
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  install_routes();
  return port_;
}

void ChannelServer::install_routes() {
  auto& s = *server_;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string origin = "http://" + host;
  const std::string csp = content_security_policy(port_);

  s.set_payload_max_length(kMaxBodyBytes);
  s.set_keep_alive_max_count(1000);
  s.set_default_headers({{"Content-Security-Policy", csp},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}});

  // Answers go uncompressed: on loopback, compressing every file and answer
  // costs far more time than the bytes it saves (the library would otherwise
  // use its strongest brotli setting for each response).
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Every handler admits its request first. The checks run inside the
  // handlers, after the body was read, so that a refused request leaves a
  // kept-alive connection clean for the next one.
  auto admit = [this, host, origin](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Host") != host) {
      logging::warn(kTarget, "refused a request with a foreign Host header");
      plain(res, 403, "Refused: the Host header does not name this server");
      return false;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
      logging::warn(kTarget, "refused a request from a foreign origin");
      plain(res, 403, "Refused: the request comes from another origin");
      return false;
    }
    bool channel = req.path.starts_with("/ipc/") || req.path.starts_with("/shell/");
    if (channel || req.method == "OPTIONS") {
      if (!same_key(key_, req.get_header_value("X-Tillane-Key"))) {
        logging::warn(kTarget, "refused a channel request without the right key");
        plain(res, 403, "Refused: missing or wrong channel key");
        return false;
      }
      if (req.method != "POST") {
        plain(res, 405, "Refused: channel requests use POST");
        return false;
      }
    }
    return true;
  };

  s.Post(R"(/ipc/(.+))", [this, admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    Json args;
    if (!read_args(req, res, args)) return;
    // The reply may come from another thread; the promise lives as long as it.
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    table_.handle(req.matches[1].str(), std::move(args), [done](Reply r) { done->set_value(std::move(r)); });
    json_answer(res, answer.get());
  });

  s.Post(R"(/shell/([^/]+)/([^/]+))", [this, admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    std::string module = req.matches[1].str(), op = req.matches[2].str();
    Json args;
    if (!read_args(req, res, args)) return;
    if (!ops_.streams(module, op)) {
      json_answer(res, ops_.call(module, op, args, [](const Json&) { return true; }));
      return;
    }
    res.status = 200;
    res.set_chunked_content_provider(
        "application/x-ndjson", [this, module, op, args](size_t, httplib::DataSink& sink) {
          EventSink emit = [&sink](const Json& event) {
            std::string line = event.dump() + "\n";
            return sink.is_writable() && sink.write(line.data(), line.size());
          };
          Reply r = ops_.call(module, op, args, emit);
          Json last = Json::object();
          last["ok"] = r.ok;
          last["value"] = r.value;
          std::string line = last.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
          if (sink.is_writable()) sink.write(line.data(), line.size());
          sink.done();
          return true;
        });
  });

  s.Get(R"(/.*)", [admit](const httplib::Request& req, httplib::Response& res) {
    if (!admit(req, res)) return;
    const EmbeddedFile* f = find_embedded_file(req.path == "/" ? "/index.html" : req.path);
    if (!f) {
      plain(res, 404, "Not found");
      return;
    }
    res.status = 200;
    res.set_content(f->bytes.data(), f->bytes.size(), std::string(f->content_type).c_str());
  });

  auto elsewhere = [admit](const httplib::Request& req, httplib::Response& res) {
    if (admit(req, res)) plain(res, 404, "Not found");
  };
  s.Post(R"(/.*)", elsewhere);
  s.Put(R"(/.*)", elsewhere);
  s.Patch(R"(/.*)", elsewhere);
  s.Delete(R"(/.*)", elsewhere);
  s.Options(R"(/.*)", elsewhere);

  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      std::string text = res.status == 404   ? "Not found"
                         : res.status == 413 ? "Refused: the body is too large"
                         : res.status == 405 ? "Refused: method not allowed"
                                             : "Refused";
      res.set_content(text, "text/plain; charset=utf-8");
    }
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logging::error(kTarget, "a channel request failed: " + what);
    plain(res, 500, "The request failed: " + what);
  });
}

void ChannelServer::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void ChannelServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tillane::shell

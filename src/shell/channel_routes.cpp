// The channel's routes: the answers' common headers, the admission of every
// request (shell/channel_admission.h), and what each path does —
// POST /ipc/{command} runs a command through the command table,
// POST /shell/{module}/{operation} runs a shell operation (streamed as
// ndjson when it reports progress), GET serves the embedded interface files
// by exact path, and everything else is 404 without its body read. Failures
// of a handler are answered here too.
#include <future>

#include "app/log.h"
#include "shell/channel.h"
#include "shell/channel_admission.h"
#include "shell/context.h"
#include "shell/embedded.h"

namespace tillane::shell {

namespace {

// What the routes use of the server; it outlives every request.
struct RouteContext {
  CommandTable& table;
  const ShellOps& ops;
  const ChannelLimits& limits;
  const std::atomic<bool>& stopping;
  std::atomic<unsigned>& waiting;
  BodySlots& large;
};

// Limits of the library and the headers of every answer.
void set_answer_defaults(httplib::Server& s, const ChannelLimits& limits, const std::string& csp) {
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(std::max<time_t>(1, limits.idle_timeout.count() / 1000));
  s.set_default_headers({{"Content-Security-Policy", csp},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}});
}

// The body of a channel request as its arguments, its large-body turn held
// in `slot` until the answer is made; false once refused.
bool read_request_args(const RouteContext& ctx, httplib::Response& res, const httplib::ContentReader& reader,
                       SlotHold& slot, Json& args) {
  if (!take_slot(ctx.large, ctx.limits, ctx.stopping, res, slot)) return false;
  std::string body;
  if (!read_body(reader, res, body)) return false;
  return read_args(body, res, args);
}

// POST /ipc/{command}: the command's reply, waited for here.
void serve_command(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
  SlotHold slot;
  Json args;
  if (!read_request_args(ctx, res, reader, slot, args)) return;
  // Waiting requests each hold a worker; past the limit the others would
  // have none left for files and shell operations.
  if (ctx.waiting.fetch_add(1) >= std::max(1u, ctx.limits.waiting_commands)) {
    ctx.waiting.fetch_sub(1);
    json_answer(res, {false, Json(std::string("Refused: too many commands are waiting; try again"))});
    res.status = 503;
    return;
  }
  struct Release {
    std::atomic<unsigned>& n;
    ~Release() { n.fetch_sub(1); }
  } release{ctx.waiting};
  // The reply may come from another thread; the promise lives as long as it.
  auto done = std::make_shared<std::promise<Reply>>();
  auto answer = done->get_future();
  ctx.table.handle(req.matches[1].str(), std::move(args), [done](Reply r) { done->set_value(std::move(r)); });
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (ctx.stopping) {
      refuse(res, 503, "Refused: Tillane is stopping");
      return;
    }
  }
  json_answer(res, answer.get());
}

// POST /shell/{module}/{operation}: the operation's reply, or for a streaming
// one its events and outcome as ndjson lines.
void serve_shell_op(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) {
  std::string module = req.matches[1].str(), op = req.matches[2].str();
  SlotHold slot;
  Json args;
  if (!read_request_args(ctx, res, reader, slot, args)) return;
  const ShellOps& ops = ctx.ops;
  if (!ops.streams(module, op)) {
    json_answer(res, ops.call(module, op, args, [](const Json&) { return true; }));
    return;
  }
  res.status = 200;
  res.set_chunked_content_provider(
      "application/x-ndjson", [&ops, module, op, args](size_t, httplib::DataSink& sink) {
        EventSink emit = [&sink](const Json& event) {
          std::string line = event.dump() + "\n";
          return sink.is_writable() && sink.write(line.data(), line.size());
        };
        Reply r = ops.call(module, op, args, emit);
        Json last = Json::object();
        last["ok"] = r.ok;
        last["value"] = r.value;
        std::string line = last.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        if (sink.is_writable()) sink.write(line.data(), line.size());
        sink.done();
        return true;
      });
}

// GET: an embedded interface file by its exact path ("/" is the index).
void serve_file(const httplib::Request& req, httplib::Response& res) {
  const EmbeddedFile* f = find_embedded_file(req.path == "/" ? "/index.html" : req.path);
  if (!f) {
    plain(res, 404, "Not found");
    return;
  }
  res.status = 200;
  res.set_content(f->bytes.data(), f->bytes.size(), std::string(f->content_type).c_str());
}

// Other paths and methods: nothing there, and no body is read.
void install_elsewhere(httplib::Server& s) {
  auto elsewhere = [](const httplib::Request&, httplib::Response& res) { plain(res, 404, "Not found"); };
  auto elsewhere_body = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    plain(res, 404, "Not found");
  };
  s.Post(R"(/.*)", elsewhere_body);
  s.Put(R"(/.*)", elsewhere_body);
  s.Patch(R"(/.*)", elsewhere_body);
  s.Delete(R"(/.*)", elsewhere_body);
  s.Delete(R"(/.*)", elsewhere);
  s.Options(R"(/.*)", elsewhere);
}

// The library's own refusals get a plain text; a handler that throws gets
// 500 (503 when memory ran out) and is logged.
void install_failure_answers(httplib::Server& s) {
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
    } catch (const std::bad_alloc&) {
      refuse(res, 503, kNoMemory);
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logging::error(kChannelLog, "a channel request failed: " + what);
    refuse(res, 500, "The request failed: " + what);
  });
}

}  // namespace

void ChannelServer::install_routes() {
  auto& s = *server_;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const CallerRule caller{host, "http://" + host, key_};
  const std::string csp = content_security_policy(port_);
  gate_->set_csp(csp);
  set_answer_defaults(s, limits_, csp);

  // Every request is admitted here, after its head and before its body: a
  // refused request is answered at once and its connection closed.
  s.set_pre_routing_handler([caller](const httplib::Request& req, httplib::Response& res) {
    return admit_request(req, res, caller);
  });
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) { finish_exchange(res); });

  const RouteContext ctx{table_, ops_, limits_, stopping_, waiting_, *large_};
  s.Post(R"(/ipc/(.+))", [ctx](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { serve_command(ctx, req, res, reader); });
  s.Post(R"(/shell/([^/]+)/([^/]+))",
         [ctx](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
           serve_shell_op(ctx, req, res, reader);
         });
  s.Get(R"(/.*)", serve_file);
  install_elsewhere(s);
  install_failure_answers(s);
}

}  // namespace tillane::shell

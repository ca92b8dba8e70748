#include "app/command_table.h"

#include <new>

#include "errors/crash.h"

namespace tillane {

void StateRegistry::set(std::shared_ptr<AppState> s) {
  {
    std::lock_guard g(mu_);
    state_ = std::move(s);
  }
  cv_.notify_all();
}

AppState& StateRegistry::wait() {
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return state_ != nullptr; });
  return *state_;
}

std::shared_ptr<AppState> StateRegistry::get() const {
  std::lock_guard g(mu_);
  return state_;
}

CommandTable::CommandTable(StateRegistry& registry) : registry_(registry) {}

void CommandTable::add(std::string name, Fn fn, RunMode mode) {
  entries_[std::move(name)] = Entry{std::move(fn), nullptr, mode};
}

void CommandTable::add_stateless(std::string name, StatelessFn fn) {
  entries_[std::move(name)] = Entry{nullptr, std::move(fn), RunMode::Main};
}

bool CommandTable::contains(std::string_view name) const { return entries_.contains(std::string(name)); }

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (auto& [k, _] : entries_) out.push_back(k);
  return out;
}

Json error_record(const AppError& e) {
  Json j = Json::object();
  j["code"] = std::string(e.code());
  j["message"] = e.message();
  return j;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Reply CommandTable::run(const std::string& name, const Entry& e, const Json& args) {
  try {
    Args a(name, args);
    Json result = e.stateless ? e.stateless(a) : e.fn(registry_.wait(), a);
    return {true, std::move(result)};
  } catch (const ArgRefusal& r) {
    return {false, Json(r.what())};
  } catch (const AppError& err) {
    return {false, error_record(err)};
  } catch (const DecodeError& ex) {
    // JSON that a command read itself (not its arguments) and could not use.
    return {false, error_record(AppError::json(ex.what()))};
  } catch (const nlohmann::json::exception& ex) {
    return {false, error_record(AppError::json(ex.what()))};
  } catch (const std::bad_alloc&) {
    // Memory ran out for this request alone; the program goes on.
    return {false, Json("Command " + name + " refused: not enough memory for it")};
  } catch (const std::exception& ex) {
    // A fault in a command must not take the till down: record it as a crash
    // line and answer the request.
    record_crash(std::string("command ") + name + " failed: " + ex.what(), __FILE__, __LINE__);
    return {false, Json(std::string(ex.what()))};
  } catch (...) {
    record_crash("command " + name + " failed", __FILE__, __LINE__);
    return {false, Json("command " + name + " failed")};
  }
}

Reply CommandTable::call(std::string_view name, const Json& args) {
  auto it = entries_.find(std::string(name));
  if (it == entries_.end()) return {false, Json(not_found_text(name))};
  return run(it->first, it->second, args);
}

void CommandTable::handle(std::string name, Json args, ReplyFn reply) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    reply({false, Json(not_found_text(name))});
    return;
  }
  const Entry* e = &it->second;
  const std::string* key = &it->first;
  auto answer = std::make_shared<ReplyFn>(std::move(reply));
  auto job = [this, e, key, args = std::move(args), answer]() mutable {
    Reply r = run(*key, *e, args);
    release_json(args);
    (*answer)(std::move(r));
  };
  bool queued = e->mode == RunMode::Task ? pool_.post(std::move(job)) : lane_.post(std::move(job));
  // The program is stopping: the request is still answered, once.
  if (!queued) (*answer)({false, Json(stopping_text(*key))});
}

bool CommandTable::stop_within(std::chrono::steady_clock::time_point deadline) {
  bool lane_done = lane_.stop_within(deadline);
  bool pool_done = pool_.stop_within(deadline);
  return lane_done && pool_done;
}

std::string stopping_text(std::string_view name) { return "Command " + std::string(name) + " refused: Tillane is closing"; }

EncodedReply encode_reply(const Reply& r) {
  try {
    return {r.ok, r.value.dump()};
  } catch (const std::exception& ex) {
    return {false, Json(std::string(ex.what())).dump(-1, ' ', false, Json::error_handler_t::replace)};
  }
}

}  // namespace tillane

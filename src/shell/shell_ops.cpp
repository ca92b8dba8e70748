#include "shell/shell_ops.h"

#include <algorithm>

namespace tillane::shell {

void ShellOps::register_module(std::string module, ShellHandler handler, std::vector<std::string> streaming) {
  order_.push_back(module);
  modules_[std::move(module)] = Module{std::move(handler), std::move(streaming)};
}

std::string ShellOps::refusal_text(std::string_view module, std::string_view operation) {
  return "Shell operation " + std::string(module) + "." + std::string(operation) +
         " is not allowed for the window main";
}

bool ShellOps::allowed(std::string_view module, std::string_view operation) const {
  return ctx_.allows(module, operation) && modules_.find(module) != modules_.end();
}

bool ShellOps::streams(std::string_view module, std::string_view operation) const {
  auto it = modules_.find(module);
  if (it == modules_.end() || !ctx_.allows(module, operation)) return false;
  const auto& s = it->second.streaming;
  return std::find(s.begin(), s.end(), operation) != s.end();
}

Reply ShellOps::call(std::string_view module, std::string_view operation, const Json& args,
                     const EventSink& emit) const {
  if (!allowed(module, operation)) return {false, Json(refusal_text(module, operation))};
  auto it = modules_.find(module);
  try {
    return it->second.handler(ShellCall{operation, args, emit});
  } catch (const std::exception& e) {
    return {false, Json(std::string(e.what()))};
  }
}

}  // namespace tillane::shell

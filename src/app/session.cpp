#include "app/session.h"

#include "app/app_state.h"

namespace tillane {

Session require_session(AppState& state) {
  auto s = state.session_copy();
  if (!s) throw AppError::no_session();
  return *s;
}

void set_session(AppState& state, std::optional<Session> s) { state.replace_session(std::move(s)); }

}  // namespace tillane

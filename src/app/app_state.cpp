#include "app/app_state.h"

namespace tillane {

void request_sync(SyncWake& wake) {
  {
    std::lock_guard g(wake.mu);
    wake.flag = true;
  }
  wake.cv.notify_one();
}

bool wait_for_sync_request(SyncWake& wake, std::chrono::milliseconds timeout) {
  std::unique_lock l(wake.mu);
  bool woken = wake.cv.wait_for(l, timeout, [&] { return wake.flag; });
  wake.flag = false;
  return woken;
}

AppState::AppState(std::string device_id_, std::filesystem::path data_dir_, std::filesystem::path db_path_,
                   std::shared_ptr<SyncWake> wake, db::Db db)
    : device_id(std::move(device_id_)),
      data_dir(std::move(data_dir_)),
      db_path(std::move(db_path_)),
      sync_wake(std::move(wake)),
      db_(std::move(db)) {}

std::optional<Session> AppState::session_copy() const {
  std::lock_guard g(session_mu_);
  return session_;
}

void AppState::replace_session(std::optional<Session> s) {
  std::lock_guard g(session_mu_);
  session_ = std::move(s);
}

}  // namespace tillane

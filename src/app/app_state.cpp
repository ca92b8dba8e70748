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
  ++wake.waiters;
  bool woken = wake.cv.wait_for(l, timeout, [&] { return wake.flag; });
  --wake.waiters;
  wake.flag = false;
  return woken;
}

void FairMutex::lock() {
  std::unique_lock l(mu_);
  if (shut_) throw AppError::invalid("Tillane is closing.");
  if (!held_ && queue_.empty()) {
    held_ = true;
    return;
  }
  const uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  cv_.wait(l, [&] { return shut_ || (!held_ && queue_.front() == ticket); });
  if (shut_) {
    std::erase(queue_, ticket);
    cv_.notify_all();  // the next in the queue may be first now
    throw AppError::invalid("Tillane is closing.");
  }
  queue_.pop_front();
  held_ = true;
}

void FairMutex::unlock() {
  {
    std::lock_guard g(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

void FairMutex::shut() {
  {
    std::lock_guard g(mu_);
    shut_ = true;
  }
  cv_.notify_all();
}

bool FairMutex::is_shut() const {
  std::lock_guard g(mu_);
  return shut_;
}

size_t FairMutex::waiting() const {
  std::lock_guard g(mu_);
  return queue_.size();
}

AppState::AppState(std::string device_id_, std::filesystem::path data_dir_, std::filesystem::path db_path_,
                   std::shared_ptr<SyncWake> wake, db::Db db)
    : device_id(std::move(device_id_)),
      data_dir(std::move(data_dir_)),
      db_path(std::move(db_path_)),
      sync_wake(std::move(wake)),
      db_(std::move(db)) {}

void AppState::begin_closing() {
  db_mu_.shut();
  std::lock_guard g(checkpoint_mu_);
  if (checkpointer_) checkpointer_->stop();
}

void AppState::start_wal_checkpoints(WalCheckpointOptions options) {
  std::lock_guard g(checkpoint_mu_);
  if (checkpointer_ || closing()) return;
  auto c = std::make_unique<WalCheckpointer>(db_path, options);
  {
    auto db = lock_db();
    hand_checkpoints_off(*db);
  }
  checkpointer_ = std::move(c);
}

std::optional<Session> AppState::session_copy() const {
  std::lock_guard g(session_mu_);
  return session_;
}

void AppState::replace_session(std::optional<Session> s) {
  std::lock_guard g(session_mu_);
  session_ = std::move(s);
}

}  // namespace tillane

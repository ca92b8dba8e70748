// Memory kept for one open connection by the layers above (the catalogue
// index, the dashboard's stock copy), owned by the connection's Db: each
// cache is made on first use and dropped when the connection closes (Db's
// destructor, or a Db given another connection), so a later connection,
// even one SQLite puts at the same address, starts with none. Used under
// the connection's own rule: one thread at a time.
#pragma once
#include <memory>
#include <utility>
#include <vector>

namespace tillane::db {

class Db;

class ConnectionCaches {
 public:
  ConnectionCaches() = default;
  ConnectionCaches(ConnectionCaches&& o) noexcept : slots_(std::exchange(o.slots_, {})) {}
  ConnectionCaches& operator=(ConnectionCaches&& o) noexcept {
    if (this != &o) slots_ = std::exchange(o.slots_, {});
    return *this;
  }

  // The connection's cache of type T, made with T() the first time. Its
  // address stays the same until the connection closes.
  template <class T>
  T& get() {
    const void* k = key<T>();
    for (auto& slot : slots_)
      if (slot.first == k) return static_cast<Holder<T>&>(*slot.second).value;
    slots_.emplace_back(k, std::make_unique<Holder<T>>());
    return static_cast<Holder<T>&>(*slots_.back().second).value;
  }

 private:
  friend class Db;
  // The connection closed.
  void drop() { slots_.clear(); }

  struct Slot {
    virtual ~Slot() = default;
  };
  template <class T>
  struct Holder : Slot {
    T value;
  };
  template <class T>
  static const void* key() {
    static const char k = 0;
    return &k;
  }
  std::vector<std::pair<const void*, std::unique_ptr<Slot>>> slots_;
};

}  // namespace tillane::db

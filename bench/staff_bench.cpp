// Sign-in and the staff lists on a shop with 200 staff.
#include <argon2.h>
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "db/clock.h"
#include "app/app_state.h"
#include "svc/setup/login.h"
#include "svc/setup/approvals.h"
#include "svc/setup/pins.h"
#include "svc/setup/setup_init.h"
#include "svc/setup/users.h"

namespace tillane {
namespace {

// A hash with the smallest Argon2 costs, so a sign-in measures everything but the PIN check.
std::string cheap_hash(const char* pin) {
  const uint8_t salt[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  char out[128];
  argon2id_hash_encoded(1, 8, 1, pin, 4, salt, sizeof salt, 32, out, sizeof out);
  return out;
}

// An owner (real PIN hash "1234") and 199 staff (cheap hashes of "2222"),
// with `audit_rows` audit entries spread over the staff.
struct Shop {
  std::shared_ptr<AppState> state;
  std::string owner_id, cheap_id;
  explicit Shop(int audit_rows) {
    state = bench::memory_state("bench-device");
    SetupInput in{"pharmacy", "Bench Pharmacy", "Gulberg", {}, {}, {}, "Owner", "1234"};
    auto g = state->lock_db();
    owner_id = write_setup(*g, state->device_id, in, hash_pin("1234")).user_id;
    std::string cheap = cheap_hash("2222");
    const char* roles[] = {"Manager", "Pharmacist", "Cashier", "Inventory Manager", "Accountant", "Warehouse"};
    for (int i = 0; i < 199; ++i) {
      std::string id = new_id();
      if (i == 0) cheap_id = id;
      g->run("INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at) "
             "SELECT ?1, ?2, id, ?3, 1, ?4, ?4 FROM roles WHERE name = ?5",
             id, "Staff " + std::to_string(i), cheap, now_rfc3339(), roles[i % 6]);
    }
    g->run(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
              INSERT INTO audit_log(id, user_id, user_name, action, summary, device_id, created_at)
              SELECT 'b' || i, (SELECT id FROM users WHERE rowid = 1 + i % 200), 'x', 'sign_in',
                     'Signed in', 'd', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || i || ' minutes') FROM n)",
           audit_rows);
  }
};

void BM_SignInWithRealPinHash(benchmark::State& st) {
  Shop s(0);
  for (auto _ : st) benchmark::DoNotOptimize(login(*s.state, s.owner_id, "1234"));
}
BENCHMARK(BM_SignInWithRealPinHash)->Unit(benchmark::kMillisecond);

void BM_SignInApartFromThePinCheck(benchmark::State& st) {
  Shop s(0);
  for (auto _ : st) benchmark::DoNotOptimize(login(*s.state, s.cheap_id, "2222"));
}
BENCHMARK(BM_SignInApartFromThePinCheck)->Unit(benchmark::kMicrosecond);

void BM_Approvers200Staff(benchmark::State& st) {
  Shop s(0);
  for (auto _ : st) {
    auto g = s.state->lock_db();
    benchmark::DoNotOptimize(list_approvers(*g, Perm::refund));
  }
}
BENCHMARK(BM_Approvers200Staff)->Unit(benchmark::kMicrosecond);

// Argument: audit entries in the log (lastActive reads them all).
void BM_ListUsers200Staff(benchmark::State& st) {
  Shop s(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto g = s.state->lock_db();
    benchmark::DoNotOptimize(list_users(*g));
  }
}
BENCHMARK(BM_ListUsers200Staff)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tillane

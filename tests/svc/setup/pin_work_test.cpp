// PINs are hashed and checked with the database connection free: every
// Argon2 run of sign-in, confirming a PIN, approvals, saving a user's PIN and
// first-time set-up looks at the connection and finds it unlocked.
#include <gtest/gtest.h>

#include <future>

#include "wiring.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/setup/approvals.h"
#include "svc/setup/pins.h"

namespace tillane::testing {
namespace {

using namespace std::chrono_literals;

// At each hash or check, tries to take the connection from another thread.
class ConnectionProbe {
 public:
  explicit ConnectionProbe(AppState& state) {
    set_pin_hook_for_tests([this, &state] {
      auto taken = std::async(std::launch::async, [&state] { auto db = state.lock_db(); });
      free_.push_back(taken.wait_for(1s) == std::future_status::ready);
      // A probe still waiting ends once the connection is released.
      waiting_.push_back(std::move(taken));
    });
  }
  ~ConnectionProbe() { set_pin_hook_for_tests(nullptr); }

  // How many Argon2 runs there were, and whether the connection was free at each.
  std::vector<bool> runs() {
    waiting_.clear();
    auto out = free_;
    free_.clear();
    return out;
  }

 private:
  std::vector<bool> free_;
  std::vector<std::future<void>> waiting_;
};

TEST(PinWork, RunsWithTheDatabaseConnectionFree) {
  ShopFixture shop;
  shop.add_user("manager", "Manager", "3333", "Maria");
  const Json new_user = {{"input", {{"name", "Hina"}, {"roleId", shop.role_id("Cashier")}, {"pin", "5678"},
                                    {"active", true}}}};
  const Json new_pin = {{"input", {{"id", shop.id("cashier")}, {"name", "Bilal"}, {"roleId", shop.role_id("Cashier")},
                                   {"pin", "8765"}, {"active", true}}}};
  struct Case {
    const char* name;
    std::function<std::string()> run;  // the outcome's code
    std::string code;
  } cases[] = {
      {"sign-in, right PIN",
       [&] { return code_of(shop.call("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}})); }, "ok"},
      {"sign-in, wrong PIN",
       [&] { return code_of(shop.call("login", {{"userId", shop.id("cashier")}, {"pin", "0000"}})); }, "invalid"},
      {"confirming one's PIN",
       [&] {
         shop.sign_in("cashier");
         return code_of(shop.call("confirm_pin", {{"pin", "2222"}}));
       },
       "ok"},
      {"an approval",
       [&] {
         try {
           Session cashier = shop.sign_in("cashier");
           std::optional<Approval> approval = Approval{shop.id("manager"), "3333"};
           check_approval_ahead(shop.state, approval);
           auto db = shop.state.lock_db();
           auto by = require_or_approve(shop.state, *db, cashier, Perm::change_price, "change prices at the counter",
                                        approval);
           return std::string(by == "Maria" ? "ok" : "wrong approver");
         } catch (const AppError& e) {
           return std::string(e.code());
         }
       },
       "ok"},
      {"adding a user with a PIN",
       [&] {
         shop.sign_in_owner();
         return code_of(shop.call("save_user", new_user));
       },
       "ok"},
      {"giving a user a new PIN",
       [&] {
         shop.sign_in_owner();
         return code_of(shop.call("save_user", new_pin));
       },
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionProbe probe(shop.state);
    EXPECT_EQ(c.run(), c.code);
    auto runs = probe.runs();
    ASSERT_FALSE(runs.empty());
    for (bool free : runs) EXPECT_TRUE(free);
  }
  // The new PIN was stored: Bilal signs in with it.
  EXPECT_EQ(code_of(shop.call("login", {{"userId", shop.id("cashier")}, {"pin", "8765"}})), "ok");

  // First-time set-up on a new computer.
  auto state = fresh_state();
  StateRegistry registry;
  CommandTable table{registry};
  registry.set(state);
  register_all_commands(table);
  ConnectionProbe probe(*state);
  Json input = {{"input", {{"vertical", "pharmacy"}, {"businessName", "Shifa"}, {"branchName", "Gulberg"},
                           {"ownerName", "Sana"}, {"pin", "1234"}}}};
  EXPECT_EQ(code_of(table.call("setup_initialize", input)), "ok");
  auto runs = probe.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0]);
}

TEST(PinWork, APinChangedWhileItIsCheckedIsCheckedAgainstTheNewOne) {
  for (const char* pin : {"2222", "9999"}) {
    SCOPED_TRACE(pin);
    ShopFixture shop;
    const std::string cashier = shop.id("cashier");
    const std::string reset = cached_pin_hash("9999");
    int runs = 0;
    // During the first check, the cashier's PIN is reset to 9999 elsewhere.
    set_pin_hook_for_tests([&] {
      if (runs++ == 0) {
        auto db = shop.state.lock_db();
        db->run("UPDATE users SET pin_hash = ?1 WHERE id = ?2", reset, cashier);
      }
    });
    Reply r = shop.call("login", {{"userId", cashier}, {"pin", pin}});
    set_pin_hook_for_tests(nullptr);
    EXPECT_EQ(runs, 2);
    if (std::string(pin) == "9999") {
      EXPECT_EQ(code_of(r), "ok");
    } else {
      EXPECT_EQ(message_of(r), "Wrong PIN. 4 tries left before a one-minute wait.");
      EXPECT_FALSE(shop.state.session_copy());
    }
  }
}

TEST(PinWork, AnApprovalCheckedAheadIsCheckedAgainIfThePinChangedSince) {
  ShopFixture shop;
  shop.add_user("manager", "Manager", "3333", "Maria");
  const std::string reset = cached_pin_hash("9999");
  Session cashier = shop.sign_in("cashier");
  std::optional<Approval> approval = Approval{shop.id("manager"), "3333"};
  check_approval_ahead(shop.state, approval);
  ASSERT_TRUE(approval->checked);
  EXPECT_TRUE(approval->checked->right);
  auto db = shop.state.lock_db();
  db->run("UPDATE users SET pin_hash = ?1 WHERE id = ?2", reset, shop.id("manager"));
  try {
    require_or_approve(shop.state, *db, cashier, Perm::change_price, "change prices at the counter", approval);
    ADD_FAILURE() << "approved with the old PIN";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "Wrong PIN for the approving staff member.");
  }
}

}  // namespace
}  // namespace tillane::testing

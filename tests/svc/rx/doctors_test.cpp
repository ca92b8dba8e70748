#include <gtest/gtest.h>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

class Doctors : public ::testing::Test, public CustomerShop {
 protected:
  Reply save_doc(const Json& input) { return call("save_doctor", {{"input", input}}); }
  std::string created_at(const std::string& id) {
    auto db = state.lock_db();
    return db->opt_text("SELECT created_at FROM doctors WHERE id = ?1", id).value_or("-");
  }
};

TEST_F(Doctors, SaveCreatesThenUpdatesAndTheListReadsBack) {
  EXPECT_EQ(ok("list_doctors"), Json::array());
  Json id = ok("save_doctor", {{"input",
                                {{"id", nullptr},
                                 {"name", "  dr. Zaidi "},
                                 {"specialty", " GP "},
                                 {"clinic", "City Clinic"},
                                 {"registrationNo", " PMC-1 "},
                                 {"phone", "  "}}}});
  ASSERT_TRUE(id.is_string());
  ok("save_doctor", {{"input", {{"name", "Dr. Ahmed"}}}});
  Json list = ok("list_doctors");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Dr. Ahmed");
  EXPECT_EQ(list[1], (Json{{"id", id},
                           {"name", "dr. Zaidi"},
                           {"specialty", "GP"},
                           {"clinic", "City Clinic"},
                           {"registrationNo", "PMC-1"},
                           {"phone", nullptr}}));

  std::string first = created_at(id);
  set_clock_for_tests(catalogue_now() + std::chrono::hours(1));
  EXPECT_EQ(ok("save_doctor", {{"input", {{"id", id}, {"name", "Dr. Zaidi"}, {"clinic", ""}}}}), id);
  set_clock_for_tests(catalogue_now());
  EXPECT_EQ(created_at(id), first);
  list = ok("list_doctors");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "Dr. Zaidi");
  EXPECT_EQ(list[1]["clinic"], nullptr);
  EXPECT_EQ(list[1]["specialty"], nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'doctor'"), 0);

  // An id no doctor has yet makes a doctor with exactly that id.
  EXPECT_EQ(ok("save_doctor", {{"input", {{"id", "doc-from-elsewhere"}, {"name", "Dr. B"}}}}), "doc-from-elsewhere");
  EXPECT_EQ(ok("list_doctors").size(), 3u);
}

TEST_F(Doctors, RefusalsWriteNothing) {
  std::string approval = user_with({{"sell", "approval"}});
  std::string denied = user_with({{"sell", "deny"}});
  struct Case {
    const char* rule;
    std::string who;
    Json input;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"blank name", "owner", {{"name", "   "}}, "invalid", "Add the doctor's name."},
      {"missing name", "owner", {{"clinic", "x"}}, "refused", ""},
      {"approval", approval, {{"name", "Dr. X"}}, "approval_required", "A manager's PIN is needed to add doctors."},
      {"deny", denied, {{"name", "Dr. X"}}, "forbidden",
       "Your role can't add doctors. Ask the owner to change your permissions."},
  };
  for (const auto& c : cases) {
    sign_in(c.who);
    std::string before = writes();
    Reply r = save_doc(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(writes(), before) << c.rule;
  }
  sign_out();
  EXPECT_EQ(code_of(call("list_doctors")), "no_session");
}

}  // namespace
}  // namespace tillane::testing

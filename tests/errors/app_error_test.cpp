#include "errors/app_error.h"

#include <gtest/gtest.h>

#include "app/command_table.h"

namespace tillane {

TEST(AppError, RendersEachVariantWithItsCodeAndText) {
  struct Case {
    AppError e;
    const char* code;
    const char* message;
  } cases[] = {
      {AppError::invalid("Choose your name first."), "invalid", "Choose your name first."},
      {AppError::invalid(""), "invalid", ""},
      {AppError::no_session(), "no_session", "Please sign in again."},
      {AppError::forbidden("Not allowed."), "forbidden", "Not allowed."},
      {AppError::approval_required("Needs approval."), "approval_required", "Needs approval."},
      {AppError::db("audit log is append-only"), "db", "Database error: audit log is append-only"},
      {AppError::no_rows(), "db", "Database error: Query returned no rows"},
      {AppError::io("No such file or directory"), "io", "File error: No such file or directory"},
      {AppError::json("bad"), "json", "Data error: bad"},
      {AppError::invalid("PASSWORD_NEEDED:This backup is protected. Enter its password."), "invalid",
       "PASSWORD_NEEDED:This backup is protected. Enter its password."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.code(), c.code);
    EXPECT_EQ(c.e.message(), c.message);
    auto rec = error_record(c.e);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec.begin().key(), "code");
    EXPECT_EQ(rec["message"], c.message);
  }
}

TEST(AppError, DebugRenderingNamesTheVariant) {
  EXPECT_EQ(AppError::no_session().debug(), "NoSession");
  EXPECT_EQ(AppError::invalid("x").debug(), "Invalid(\"x\")");
}

}  // namespace tillane

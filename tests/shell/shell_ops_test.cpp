#include "shell/shell_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/modules.h"
#include "shell_fixture.h"

namespace tillane::shell {
namespace {

TEST(ShellGrant, RefusesEveryOperationOutsideTheGrantWithAPlainText) {
  testing::ChannelFixture f;
  const char* refused[][2] = {
      {"window", "set_size"},    {"window", "maximize"},     {"window", "unmaximize"},
      {"window", "create"},      {"window", "set_title"},    {"webview", "create_webview"},
      {"process", "exit"},       {"dialog", "message"},      {"dialog", "ask"},
      {"dialog", "confirm"},     {"log", "log"},             {"fs", "read_file"},
      {"shell", "execute"},      {"updater", "download"},    {"updater", "install"},
      {"app", "name"},           {"opener", "open_path"},    {"event", "emit"},
  };
  for (const auto& [module, op] : refused) {
    SCOPED_TRACE(std::string(module) + "." + op);
    auto r = f.post(std::string("/shell/") + module + "/" + op, "{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, Json(ShellOps::refusal_text(module, op)).dump());
  }
}

TEST(ShellServeMode, WindowOperationsDoNothingVersionIsDevAndNoUpdateCheckRuns) {
  // The updater points nowhere: a check that ran would fail.
  Updater updater(UpdaterConfig{.endpoint = "https://127.0.0.1:1/latest.json", .current_version = "0.6.0"});
  testing::ChannelFixture f(/*serve=*/true, &updater);
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/shell/window/minimize", 200, "null"},
      {"/shell/window/toggle_maximize", 200, "null"},
      {"/shell/window/close", 200, "null"},
      {"/shell/window/start_dragging", 200, "null"},
      {"/shell/window/internal_toggle_maximize", 200, "null"},
      {"/shell/process/restart", 200, "null"},
      {"/shell/app/version", 200, "\"dev\""},
      {"/shell/updater/check", 200, "null"},
      {"/shell/dialog/open", 400, "\"File dialogs are available only in the desktop window\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = f.post(c.path, "{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
  // Without a window the page is told to use its own clipboard; bad arguments are refused first.
  auto copied = f.post("/shell/clipboard/write_text", R"({"text":"Category\tSales"})");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->status, 400);
  EXPECT_EQ(copied->body, "\"The clipboard is available only in the desktop window\"");
  auto bad = f.post("/shell/clipboard/write_text", R"({"text":12})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("invalid clipboard arguments"), std::string::npos) << bad->body;
}

TEST(ShellWindowMode, VersionIsTheProgramsOwn) {
  testing::ChannelFixture f(/*serve=*/false);
  auto r = f.post("/shell/app/version", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "\"0.6.0\"");
}

TEST(DialogOptions, ReadsTheInterfacesOptionsAndRefusesBadOnes) {
  auto o = decode_dialog_options(parse_strict(R"({
    "title": "Choose a Tillane backup",
    "filters": [{"name": "Tillane backup", "extensions": ["db", "tillanebackup"]}],
    "defaultPath": "/srv/backups"})"));
  EXPECT_EQ(o.title, "Choose a Tillane backup");
  ASSERT_EQ(o.filters.size(), 1u);
  EXPECT_EQ(o.filters[0].name, "Tillane backup");
  EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"db", "tillanebackup"}));
  EXPECT_EQ(o.default_path, "/srv/backups");
  EXPECT_FALSE(o.directory);
  EXPECT_TRUE(decode_dialog_options(parse_strict(R"({"directory": true})")).directory);
  for (const char* bad : {R"({"filters": [{"extensions": ["csv"]}]})", R"({"filters": "csv"})",
                          R"({"directory": "yes"})", R"({"title": 5})"})
    EXPECT_THROW(decode_dialog_options(parse_strict(bad)), DecodeError) << bad;
}

TEST(ShellOps, KeepsTheModulesInTheirRegistrationOrder) {
  ShellOps ops(app_context());
  auto answer = [](const ShellCall&) { return Reply{true, nullptr}; };
  for (const char* name : {"zeta", "alpha", "mid"}) ops.register_module(name, answer);
  EXPECT_EQ(ops.modules(), (std::vector<std::string>{"zeta", "alpha", "mid"}));  // not sorted
}

TEST(ShellOps, StartUpRegistersThePlugInsInTheirOrder) {
  ShellOps ops(app_context());
  ShellEnv env{app_context(), true};
  register_shell_modules(ops, env);
  const auto& modules = ops.modules();
  auto at = [&](const char* name) { return std::find(modules.begin(), modules.end(), name) - modules.begin(); };
  // File dialogs, the opener, the updater, then process control.
  const char* plug_ins[] = {"dialog", "opener", "updater", "process"};
  for (const char* name : plug_ins) ASSERT_LT(at(name), std::ssize(modules)) << name << " is not registered";
  for (size_t i = 1; i < std::size(plug_ins); ++i) EXPECT_LT(at(plug_ins[i - 1]), at(plug_ins[i])) << plug_ins[i];
  EXPECT_TRUE(ops.streams("updater", "download_and_install"));
  EXPECT_FALSE(ops.streams("updater", "check"));
}

}  // namespace
}  // namespace tillane::shell

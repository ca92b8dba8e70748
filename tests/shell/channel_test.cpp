#include <future>
#include <regex>

#include "shell/embedded.h"
#include "shell_fixture.h"

namespace tillane::shell {
namespace {

using testing::ChannelFixture;

TEST(Channel, AnswersACommandWithItsResultAndAFailureWithItsRecordOrText) {
  ChannelFixture f;
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"/ipc/echo", R"({"value": {"a": [1, 2]}})", 200, R"({"a":[1,2]})"},
      {"/ipc/fail_invalid", "{}", 400, R"({"code":"invalid","message":"RX_REQUIRED:A prescription is needed."})"},
      {"/ipc/needs_int", "{}", 400,
       R"("invalid args `openingCash` for command `needs_int`: command needs_int missing required key openingCash")"},
      {"/ipc/Echo", "{}", 400, R"("Command Echo not found")"},
      {"/ipc/echo%20", "{}", 400, R"("Command echo  not found")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = f.post(c.path, c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.answer);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
}

TEST(Channel, RefusesWithoutTheRightKeyAndRunsNothing) {
  ChannelFixture f;
  std::string wrong = f.key;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    const char* name;
    std::optional<std::string> key;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"one digit off", wrong},
      {"a prefix", f.key.substr(0, 32)},
      {"upper case", [&] {
         std::string k = f.key;
         for (auto& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return k;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers h{{"Origin", f.origin()}};
    if (c.key) h.emplace("X-Tillane-Key", *c.key);
    for (const char* path : {"/ipc/echo", "/shell/app/version"}) {
      auto r = f.client().Post(path, h, R"({"value": 1})", "application/json");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403);
      EXPECT_EQ(r->body, "Refused: missing or wrong channel key");
      EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  EXPECT_EQ(f.runs, 0);
}

TEST(Channel, RefusesAForeignHostOrOrigin) {
  ChannelFixture f;
  const std::string other_port = "127.0.0.1:" + std::to_string(f.port == 65535 ? 1 : f.port + 1);
  struct Case {
    const char* header;
    std::string value;
    const char* text;
  } cases[] = {
      {"Host", "evil.example", "Refused: the Host header does not name this server"},
      {"Host", "localhost:" + std::to_string(f.port), "Refused: the Host header does not name this server"},
      {"Host", other_port, "Refused: the Host header does not name this server"},
      {"Origin", "http://evil.example", "Refused: the request comes from another origin"},
      {"Origin", "null", "Refused: the request comes from another origin"},
      {"Origin", "http://" + other_port, "Refused: the request comes from another origin"},
      {"Origin", "https://" + f.host(), "Refused: the request comes from another origin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + ": " + c.value);
    httplib::Headers h{{"X-Tillane-Key", f.key}};
    h.emplace("Origin", std::string(c.header) == "Origin" ? c.value : f.origin());
    if (std::string(c.header) == "Host") h.emplace("Host", c.value);
    auto r = f.client().Post("/ipc/echo", h, R"({"value": 1})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->body, c.text);
    // Pages are refused to a foreign Host too (DNS rebinding).
    if (std::string(c.header) == "Host") {
      auto page = f.client().Get("/", {{"Host", c.value}});
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 403);
    }
  }
  EXPECT_EQ(f.runs, 0);
  // No Origin at all (a tool on this computer holding the key) is fine.
  auto r = f.client().Post("/ipc/echo", {{"X-Tillane-Key", f.key}}, R"({"value": 1})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(Channel, RefusesABodyThatIsNotAJsonObject) {
  ChannelFixture f;
  struct Case {
    const char* body;
    const char* starts;
  } cases[] = {
      {"", "\"Refused: the body is not JSON: "},
      {"{value: 1}", "\"Refused: the body is not JSON: "},
      {R"({"value": 1, "value": 2})", "\"Refused: the body is not JSON: "},
      {"[1]", "\"Refused: the arguments must be a JSON object\""},
      {"\"text\"", "\"Refused: the arguments must be a JSON object\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    for (const char* path : {"/ipc/echo", "/shell/app/version"}) {
      auto r = f.post(path, c.body);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400);
      EXPECT_TRUE(r->body.starts_with(c.starts)) << r->body;
    }
  }
  EXPECT_EQ(f.runs, 0);
}

TEST(Channel, RefusesABodyOverTheLimit) {
  ChannelFixture f;
  std::string big = R"({"value": ")" + std::string(kMaxBodyBytes, 'x') + R"("})";
  auto r = f.post("/ipc/echo", big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(f.runs, 0);
  // A large body within the limit is carried.
  std::string fits = R"({"value": ")" + std::string(1 << 20, 'y') + R"("})";
  auto ok = f.post("/ipc/echo", fits);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body.size(), (1u << 20) + 2);
}

TEST(Channel, UnknownPathsAndMethodsRunNothing) {
  ChannelFixture f;
  auto c = f.client();
  auto h = f.page_headers();
  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/nope.js", 404},       {"GET", "/index.html/", 404},  {"GET", "/INDEX.HTML", 404},
      {"POST", "/other", 404},        {"POST", "/ipc/", 404},        {"POST", "/shell/app", 404},
      {"POST", "/shell/app/version/extra", 404},                     {"GET", "/ipc/echo", 405},
      {"PUT", "/ipc/echo", 405},      {"DELETE", "/ipc/echo", 405},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    httplib::Result r = std::string(k.method) == "GET"    ? c.Get(k.path, h)
                        : std::string(k.method) == "PUT"  ? c.Put(k.path, h, "{}", "application/json")
                        : std::string(k.method) == "DELETE" ? c.Delete(k.path, h)
                                                            : c.Post(k.path, h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    EXPECT_FALSE(r->body.empty());
  }
  EXPECT_EQ(f.runs, 0);
}

TEST(Channel, EveryAnswerCarriesThePolicyAndNoCorsHeaders) {
  ChannelFixture f;
  const std::string csp =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; font-src 'self' data:; "
      "script-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; connect-src http://127.0.0.1:" +
      std::to_string(f.port);
  auto c = f.client();
  std::vector<httplib::Result> answers;
  answers.push_back(c.Get("/"));
  answers.push_back(c.Get("/missing"));
  answers.push_back(f.post("/ipc/echo", R"({"value": 1})"));
  answers.push_back(c.Post("/ipc/echo", "{}", "application/json"));
  answers.push_back(c.Options("/ipc/echo", {{"Origin", "http://evil.example"},
                                            {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "x-tillane-key"}}));
  for (auto& r : answers) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), csp);
    for (const auto& [name, value] : r->headers) EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
  }
  EXPECT_EQ(answers.back()->status, 403);
}

TEST(Channel, ServesEveryEmbeddedFileByItsExactPath) {
  ChannelFixture f;
  auto c = f.client();
  ASSERT_FALSE(embedded_files().empty());
  for (const auto& file : embedded_files()) {
    SCOPED_TRACE(std::string(file.path));
    auto r = c.Get(std::string(file.path).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, file.bytes);
    EXPECT_EQ(r->get_header_value("Content-Type"), file.content_type);
  }
  auto root = c.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(root->body.find("<title>Tillane</title>"), std::string::npos);
}

TEST(Channel, AnswersUncompressedWhateverTheBrowserAccepts) {
  ChannelFixture f;
  auto c = f.client();
  c.set_decompress(false);
  httplib::Headers page{{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  auto index = c.Get("/", page);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->get_header_value("Content-Encoding"), "");
  EXPECT_NE(index->body.find("<title>Tillane</title>"), std::string::npos);
  auto headers = f.page_headers();
  headers.emplace("Accept-Encoding", "gzip, deflate, br, zstd");
  auto r = c.Post("/ipc/echo", headers, R"({"value": "plain"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(r->body, "\"plain\"");
}

TEST(Channel, CommandsSentBeforeSetUpWaitForTheState) {
  ChannelFixture f(true, nullptr, /*set_state=*/false);
  auto early = std::async(std::launch::async, [&] { return f.post("/ipc/echo", R"({"value": "early"})"); });
  EXPECT_EQ(early.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Shell operations need no state and answer meanwhile.
  auto version = f.post("/shell/app/version", "{}");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "\"dev\"");
  f.registry.set(tillane::testing::fresh_state());
  auto r = early.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "\"early\"");
}

TEST(Channel, KeepsTheConnectionAliveAcrossRequests) {
  ChannelFixture f;
  auto c = f.client();
  for (int i = 0; i < 20; ++i) {
    auto r = c.Post("/ipc/echo", f.page_headers(), R"({"value": )" + std::to_string(i) + "}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, std::to_string(i));
  }
}

TEST(ServeLine, NamesTheAddressWithTheKeyInTheFragment) {
  std::string key = make_channel_key();
  std::string line = serve_line(43210, key);
  EXPECT_EQ(line, "Tillane is serving at http://127.0.0.1:43210/#key=" + key);
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(make_channel_key(), key);
}

TEST(ChannelKey, ComparesOnlyEqualKeys) {
  EXPECT_TRUE(same_key("abcd", "abcd"));
  EXPECT_FALSE(same_key("abcd", "abce"));
  EXPECT_FALSE(same_key("abcd", "abc"));
  EXPECT_FALSE(same_key("", ""));
}

}  // namespace
}  // namespace tillane::shell

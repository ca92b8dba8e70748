#include "shell/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "minisign_kit.h"
#include "shell_fixture.h"
#include "support/sanitizers.h"

namespace tillane::shell {
namespace {

using testing::MinisignKit;
using testing::read_file;
using testing::write_file;

// An update host on loopback: latest.json and the new program, signed with a
// key pair made for the test.
class FeedHost {
 public:
  FeedHost() {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(feed_delay);
      res.set_content(feed, "application/json");
    });
    server_.Get("/tillane-new", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(program, "application/octet-stream");
    });
    server_.Get("/tillane-chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        sink.write(program.data(), program.size());
        sink.done();
        return true;
      });
    });
    // A length past any limit, of which only what is read is sent.
    server_.Get("/tillane-huge", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(huge_length, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::string block(64 * 1024, 'H');
                                 huge_sent += block.size();
                                 return sink.write(block.data(), block.size());
                               });
    });
    // A large program made on the fly, block by block, without a length.
    server_.Get("/tillane-stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= stream_blocks * stream_block().size()) {
          sink.done();
          return true;
        }
        return sink.write(stream_block().data(), stream_block().size());
      });
    });
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FeedHost() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  void publish(const std::string& version, const std::string& signature, const std::string& path = "/tillane-new") {
    Json f = {{"version", version},
              {"notes", "Faster checkout.\nFixes."},
              {"pub_date", "2026-12-01T09:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url(path)}, {"signature", signature}}}}}};
    feed = f.dump();
  }

  static const std::string& stream_block() {
    static const std::string b = [] {
      std::string out(1 << 20, '\0');
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 2654435761u) >> 13);
      return out;
    }();
    return b;
  }

  std::string feed;
  std::string program = std::string(300'000, 'N') + "new program";
  size_t huge_length = size_t{2} << 30;
  std::atomic<size_t> huge_sent{0};
  size_t stream_blocks = 0;
  std::chrono::milliseconds feed_delay{0};
  int port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.path() / "tillane";
    write_file(target, "old program");
    ::chmod(target.c_str(), 0755);
    host.publish("0.7.0", signed_for(host.program, "0.7.0"));
  }
  // A signature whose trusted comment names the version, as releases are signed.
  std::string signed_for(const std::string& data, const std::string& version, bool legacy = false) {
    return kit.sign(data, legacy, "timestamp:1767225600\tfile:tillane\tversion:" + version);
  }
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoint = host.url("/latest.json");
    c.pubkey = kit.public_key_setting();
    c.current_version = "0.6.0";
    c.target = target;
    c.allow_plain_http = true;
    return c;
  }
  size_t files_in_dir() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) n += e.is_regular_file();
    return n;
  }

  tillane::testing::TempDir dir;
  std::filesystem::path target;
  MinisignKit kit;
  FeedHost host;
};

struct Recorded {
  std::vector<std::string> events;
  std::optional<uint64_t> total;
  uint64_t received = 0;
  ProgressEvents sink() {
    ProgressEvents e;
    e.started = [this](std::optional<uint64_t> t) {
      events.push_back("Started");
      total = t;
      return true;
    };
    e.progress = [this](uint64_t n) {
      if (events.back() != "Progress") events.push_back("Progress");
      received += n;
      return true;
    };
    e.finished = [this] {
      events.push_back("Finished");
      return true;
    };
    return e;
  }
};

TEST(UpdateVersions, ComparesNumericallyWithPreReleasesFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.7.0", "0.6.0", true},   {"0.6.1", "0.6.0", true},       {"1.0.0", "0.99.99", true},
      {"0.10.0", "0.9.0", true},  {"0.6.0", "0.6.0", false},      {"0.5.9", "0.6.0", false},
      {"v0.7.0", "0.6.0", true},  {"0.7.0-beta.1", "0.6.0", true}, {"0.7.0-beta.1", "0.7.0", false},
      {"0.7.0", "0.7.0-rc.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  for (const char* bad : {"", "0.7", "0.7.x", "latest", "0..1"}) EXPECT_THROW(version_newer(bad, "0.6.0"), UpdateError);
}

TEST_F(UpdaterTest, OffersOnlyANewerVersion) {
  Updater u(config());
  auto offered = u.check();
  ASSERT_TRUE(offered);
  EXPECT_EQ(update_json(*offered).dump(),
            R"({"version":"0.7.0","currentVersion":"0.6.0","body":"Faster checkout.\nFixes.","date":"2026-12-01T09:00:00Z"})");
  for (const char* same_or_older : {"0.6.0", "0.5.2"}) {
    host.publish(same_or_older, "unused");
    EXPECT_FALSE(u.check()) << same_or_older;
    EXPECT_FALSE(u.pending());
  }
}

TEST(UpdateVersions, TheSignedVersionIsAFieldOfTheTrustedComment) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:0.7.0", "0.7.0"},
      {"timestamp:1767225600\tfile:tillane\tversion:0.7.0", "0.7.0"},
      {"timestamp:1 version:0.7.0-rc.1 file:x", "0.7.0-rc.1"},
      {"timestamp:1767225600\tfile:tillane", std::nullopt},
      {"version: 0.7.0", std::nullopt},
      {"myversion:0.7.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

TEST_F(UpdaterTest, InstallsAVerifiedDownloadInPlaceWithProgressEvents) {
  struct Case {
    const char* path;
    bool legacy;
  } cases[] = {{"/tillane-new", false}, {"/tillane-chunked", false}, {"/tillane-new", true}};
  for (auto [path, legacy] : cases) {
    SCOPED_TRACE(std::string(path) + (legacy ? " legacy" : ""));
    write_file(target, "old program");
    host.publish("0.7.0", signed_for(host.program, "0.7.0", legacy), path);
    Updater u(config());
    auto offered = u.check();
    ASSERT_TRUE(offered);
    Recorded r;
    u.download_and_install(*offered, r.sink());
    EXPECT_EQ(r.events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    if (std::string(path) == "/tillane-new")
      EXPECT_EQ(r.total, host.program.size());
    else
      EXPECT_FALSE(r.total);
    EXPECT_EQ(r.received, host.program.size());
    EXPECT_EQ(read_file(target), host.program);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(files_in_dir(), 1u);
  }
}

TEST_F(UpdaterTest, ABadOrMissingSignatureInstallsNothingAndDeletesTheDownload) {
  MinisignKit stranger;
  struct Case {
    const char* name;
    std::string signature;
  } cases[] = {
      {"signed by another key", stranger.sign(host.program, false, "version:0.7.0")},
      {"signature of other bytes", signed_for("something else", "0.7.0")},
      {"legacy signature of other bytes", signed_for("something else", "0.7.0", true)},
      {"older release's signature", signed_for(host.program, "0.5.0")},
      {"signature naming no version", kit.sign(host.program)},
      {"empty signature", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.publish("0.7.0", c.signature);
    Updater u(config());
    // Whatever the check finds wrong offers nothing; an update that gets past it
    // (or is handed over regardless) installs nothing either.
    std::optional<UpdateInfo> offered;
    try {
      offered = u.check();
    } catch (const UpdateError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("The update's signature is not valid: ")) << e.what();
    }
    UpdateInfo forced{.version = "0.7.0", .current_version = "0.6.0", .url = host.url("/tillane-new"),
                      .signature = c.signature};
    Recorded r;
    try {
      u.download_and_install(offered.value_or(forced), r.sink());
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("The update's signature is not valid: ")) << e.what();
    }
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_EQ(files_in_dir(), 1u);
  }
}

TEST_F(UpdaterTest, AnOlderSignedReleaseIsNotOfferedAsANewerVersion) {
  // The feed's host says 0.7.0, but the file and its signature are 0.5.0's.
  host.publish("0.7.0", signed_for(host.program, "0.5.0"));
  Updater u(config());
  try {
    u.check();
    ADD_FAILURE() << "offered";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()), "The update's signature is not valid: it was made for version 0.5.0, not 0.7.0");
  }
  EXPECT_FALSE(u.pending());
  // The same release under its own version is not newer than the running one.
  host.publish("0.5.0", signed_for(host.program, "0.5.0"));
  EXPECT_FALSE(u.check());
}

TEST_F(UpdaterTest, ADownloadPastTheLimitIsRefusedAsTooLarge) {
  // Announced as 2 GiB: refused on the length, before its body is read.
  host.publish("0.7.0", signed_for(host.program, "0.7.0"), "/tillane-huge");
  {
    Updater u(config());
    auto offered = u.check();
    ASSERT_TRUE(offered);
    Recorded r;
    try {
      u.download_and_install(*offered, r.sink());
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), "The update is too large to download: 2 GiB, more than the 1 GiB Tillane accepts");
    }
    EXPECT_TRUE(r.events.empty());
    EXPECT_LT(host.huge_sent.load(), size_t{64} << 20);
  }
  // Without a length: refused once the bytes pass the limit.
  host.stream_blocks = 3;
  host.publish("0.7.0", signed_for(host.program, "0.7.0"), "/tillane-stream");
  auto c = config();
  c.max_download_bytes = 2u << 20;
  Updater u(c);
  auto offered = u.check();
  ASSERT_TRUE(offered);
  Recorded r;
  try {
    u.download_and_install(*offered, r.sink());
    ADD_FAILURE() << "installed";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()), "The update is too large to download: more than the 2 MiB Tillane accepts");
  }
  EXPECT_LE(r.received, 2u << 20);
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_EQ(files_in_dir(), 1u);
}

// The peak memory of this process, in bytes, since the last reset.
uint64_t peak_rss() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(UpdaterTest, ALargeDownloadIsCheckedWhileItStreamsWithoutHoldingIt) {
  TILLANE_SKIP_UNDER_ADDRESS_SANITIZER("Heap figures");
  // 192 MiB, signed from a file written block by block.
  host.stream_blocks = 192;
  auto file = dir.path() / "release";
  {
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < host.stream_blocks; ++i) out << FeedHost::stream_block();
  }
  host.publish("0.7.0", kit.sign_file(file, false, "version:0.7.0"), "/tillane-stream");
  std::filesystem::remove(file);
  Updater u(config());
  auto offered = u.check();
  ASSERT_TRUE(offered);
  // Writing 5 resets the peak to what is in use now.
  std::ofstream("/proc/self/clear_refs") << "5";
  uint64_t before = peak_rss();
  Recorded r;
  u.download_and_install(*offered, r.sink());
  uint64_t grown = peak_rss() - before;
  EXPECT_EQ(r.received, host.stream_blocks << 20);
  EXPECT_EQ(std::filesystem::file_size(target), host.stream_blocks << 20);
  EXPECT_LT(grown, uint64_t{48} << 20) << "the download raised the peak memory by " << (grown >> 20) << " MiB";
}

TEST_F(UpdaterTest, FetchesOnlyHttpsOutsideTheTestConfiguration) {
  auto c = config();
  c.allow_plain_http = false;
  Updater u(c);
  try {
    u.check();
    ADD_FAILURE() << "fetched a plain http feed";
  } catch (const UpdateError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("the update address is not an https address")) << e.what();
  }
  UpdateInfo plain{.version = "0.7.0", .url = host.url("/tillane-new"), .signature = signed_for(host.program, "0.7.0")};
  Recorded r;
  EXPECT_THROW(u.download_and_install(plain, r.sink()), UpdateError);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(read_file(target), "old program");
}

TEST_F(UpdaterTest, ABrokenFeedOrASlowOneFailsTheCheck) {
  Updater u(config());
  for (std::string feed : {std::string("not json"), std::string(R"({"version": "0.7.0"})"),
                           std::string(R"({"version": "0.7.0", "platforms": {"windows-x86_64": {}}})"),
                           std::string(R"({"version": "seven", "platforms": {}})"),
                           R"({"version": "0.7.0", "platforms": {"linux-x86_64": {"url": ")" + host.url("/tillane-new") +
                               R"("}}})"}) {
    host.feed = feed;
    EXPECT_THROW(u.check(), UpdateError) << feed;
  }
  host.publish("0.7.0", "sig");
  host.feed_delay = std::chrono::milliseconds(1500);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(u.check(200), UpdateError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_F(UpdaterTest, TheInterfaceChecksAndInstallsOverTheChannelWithStreamedEvents) {
  Updater u(config());
  testing::ChannelFixture f(/*serve=*/false, &u);
  auto none_yet = f.post("/shell/updater/download_and_install", "{}");
  ASSERT_TRUE(none_yet);
  EXPECT_NE(none_yet->body.find("There is no update to install"), std::string::npos);

  auto check = f.post("/shell/updater/check", R"({"timeout": 20000})");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->status, 200);
  EXPECT_EQ(parse_strict(check->body)["version"], "0.7.0");

  auto install = f.post("/shell/updater/download_and_install", "{}");
  ASSERT_TRUE(install);
  EXPECT_EQ(install->status, 200);
  EXPECT_EQ(install->get_header_value("Content-Type"), "application/x-ndjson");
  std::vector<Json> lines;
  std::stringstream in(install->body);
  for (std::string l; std::getline(in, l);) lines.push_back(parse_strict(l));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front().dump(),
            R"({"event":"Started","data":{"contentLength":)" + std::to_string(host.program.size()) + "}}");
  uint64_t received = 0;
  for (size_t i = 1; i + 2 < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["event"], "Progress");
    received += lines[i]["data"]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(received, host.program.size());
  EXPECT_EQ(lines[lines.size() - 2].dump(), R"({"event":"Finished"})");
  EXPECT_EQ(lines.back().dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(read_file(target), host.program);
}

}  // namespace
}  // namespace tillane::shell

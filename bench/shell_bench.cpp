// The desktop shell's channel: a small command's round trip over a kept-alive
// connection, and serve mode's start-up until the first page is served.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench_support.h"
#include "app/command_table.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/key.h"
#include "shell/modules.h"

extern char** environ;

namespace {

using namespace tillane;
using Clock = std::chrono::steady_clock;

double median(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void BM_ChannelRoundTrip(benchmark::State& state) {
  StateRegistry registry;
  registry.set(std::make_shared<AppState>("bench", "", "", std::make_shared<SyncWake>(), db::Db::open_memory()));
  CommandTable table(registry);
  table.add("echo", [](AppState&, const Args& a) -> Json { return a.value("value"); });
  shell::ShellOps ops(shell::app_context());
  shell::ShellEnv env{shell::app_context(), true};
  shell::register_app_module(ops, env);
  const std::string key = shell::make_channel_key();
  shell::ChannelServer server(table, ops, key);
  int port = server.bind(0);
  server.start();
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers h{{"X-Tillane-Key", key}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  const std::string body = R"({"value": {"q": "paracetamol", "limit": 20}})";
  std::vector<double> samples;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = c.Post("/ipc/echo", h, body, "application/json");
    auto t1 = Clock::now();
    if (!r || r->status != 200) {
      state.SkipWithError("the round trip failed");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  state.counters["median_us"] = median(samples);
}
BENCHMARK(BM_ChannelRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Start the program in serve mode, read its first line, fetch "/".
void BM_ServeStartToFirstPage(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    bench::TempDir tmp;
    const auto& dir = tmp.path();
    std::vector<std::string> env_text;
    for (char** v = environ; *v; ++v) env_text.emplace_back(*v);
    env_text.push_back("TILLANE_DATA_DIR=" + (dir / "data").string());
    env_text.push_back("XDG_STATE_HOME=" + (dir / "state").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string bin = TILLANE_BINARY, serve = "--serve";
    char* argv[] = {bin.data(), serve.data(), nullptr};
    pid_t pid = -1;
    auto t0 = Clock::now();
    posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    auto colon = line.find("127.0.0.1:");
    int port = colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 10));
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/");
    auto t1 = Clock::now();
    if (!r || r->status != 200) state.SkipWithError("no first page");
    samples.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
  }
  state.counters["median_ms"] = median(samples);
}
BENCHMARK(BM_ServeStartToFirstPage)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

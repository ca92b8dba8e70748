// Dispatch through the command table: parse the argument text, decode, run a
// small command, encode the answer. The body alone is measured beside it so
// the difference is the table's own cost.
#include <benchmark/benchmark.h>

#include <future>

#include "app/command_table.h"
#include "bench_support.h"

namespace tillane {
namespace {

Json small_body(int64_t cash, const std::optional<std::string>& notes) {
  Json out = Json::object();
  out["countedCash"] = cash;
  out["notes"] = notes ? Json(*notes) : Json(nullptr);
  return out;
}

struct Bench {
  StateRegistry registry;
  CommandTable table{registry};
  Bench() {
    registry.set(bench::memory_state());
    table.add("close_shift", [](AppState&, const Args& a) -> Json {
      return small_body(a.integer("countedCash"), a.opt_text("notes"));
    });
  }
};

const std::string kArgs = R"({"countedCash":125050,"notes":"Till short by Rs 5"})";

void BM_CommandBodyAlone(benchmark::State& st) {
  std::optional<std::string> notes = "Till short by Rs 5";
  for (auto _ : st) benchmark::DoNotOptimize(small_body(125050, notes));
}
BENCHMARK(BM_CommandBodyAlone);

void BM_DispatchSmallCommand(benchmark::State& st) {
  Bench b;
  for (auto _ : st) {
    Json args = parse_strict(kArgs);
    Reply r = b.table.call("close_shift", args);
    EncodedReply e = encode_reply(r);
    benchmark::DoNotOptimize(e.body.data());
  }
}
BENCHMARK(BM_DispatchSmallCommand);

void BM_DispatchRefusedArguments(benchmark::State& st) {
  Bench b;
  const std::string bad = R"({"countedCash":1.5})";
  for (auto _ : st) {
    Json args = parse_strict(bad);
    EncodedReply e = encode_reply(b.table.call("close_shift", args));
    benchmark::DoNotOptimize(e.body.data());
  }
}
BENCHMARK(BM_DispatchRefusedArguments);

// The same through the command lane: posting, the lane thread and the reply.
void BM_DispatchThroughTheLane(benchmark::State& st) {
  Bench b;
  for (auto _ : st) {
    std::promise<std::string> done;
    b.table.handle("close_shift", parse_strict(kArgs), [&](Reply r) { done.set_value(encode_reply(r).body); });
    benchmark::DoNotOptimize(done.get_future().get());
  }
}
BENCHMARK(BM_DispatchThroughTheLane);

}  // namespace
}  // namespace tillane

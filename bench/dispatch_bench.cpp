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

// Decoding a body of 1 MiB: one object of 50,000 members (the goal is under
// 50 ms), and the same members as an array of small objects beside it.
std::string member_text(int i) {
  std::string n = std::to_string(i);
  return "\"product_" + std::string(6 - n.size(), '0') + n + "\":" + std::to_string(1000 + i);
}

std::string wide_object() {
  std::string t = "{";
  for (int i = 0; i < 50000; ++i) t += (i ? "," : "") + member_text(i);
  return t + "}";
}

void BM_DecodeWideObject(benchmark::State& st) {
  const std::string text = wide_object();
  for (auto _ : st) {
    Json v = parse_strict(text);
    benchmark::DoNotOptimize(v.size());
  }
  st.counters["bytes"] = static_cast<double>(text.size());
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_DecodeWideObject)->Unit(benchmark::kMillisecond);

void BM_DecodeManySmallObjects(benchmark::State& st) {
  std::string text = "[";
  for (int i = 0; i < 50000; ++i) text += (i ? ",{" : "{") + member_text(i) + "}";
  text += "]";
  for (auto _ : st) {
    Json v = parse_strict(text);
    benchmark::DoNotOptimize(v.size());
  }
  st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeManySmallObjects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane

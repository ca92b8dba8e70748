// The largest request bodies the channel takes, decoded: the time, and how
// far the resident memory peaks above where it was (counter "peak_MiB").
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "base/json.h"

namespace tillane {
namespace {

constexpr size_t kBody = 32u << 20;

size_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

template <class F>
void measure(benchmark::State& st, const std::string& text, F decode) {
  double peak = 0;
  for (auto _ : st) {
    st.PauseTiming();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t base = status_bytes("VmRSS");
    st.ResumeTiming();
    decode(text);
    st.PauseTiming();
    size_t hwm = status_bytes("VmHWM");
    peak = std::max(peak, hwm > base ? static_cast<double>(hwm - base) / (1 << 20) : 0.0);
    st.ResumeTiming();
  }
  st.counters["body_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  st.counters["peak_MiB"] = peak;
}

// Empty arrays, 3 bytes of text each: refused once their cost passes the budget.
void BM_DecodeLargestBodyOfTinyValues(benchmark::State& st) {
  std::string text = "{\"a\":[";
  text.reserve(kBody);
  while (text.size() + 7 < kBody) text += "[],";
  text += "[]]}";
  measure(st, text, [](const std::string& t) {
    try {
      benchmark::DoNotOptimize(parse_strict(t).size());
    } catch (const JsonRefusal&) {
    }
  });
}
BENCHMARK(BM_DecodeLargestBodyOfTinyValues)->Unit(benchmark::kMillisecond)->Iterations(3);

// One search text as long as a body may be.
void BM_DecodeLargestBodyOfOneText(benchmark::State& st) {
  const std::string text = "{\"q\":\"" + std::string(kBody - 10, 'a') + "\"}";
  measure(st, text, [](const std::string& t) { benchmark::DoNotOptimize(parse_strict(t).size()); });
}
BENCHMARK(BM_DecodeLargestBodyOfOneText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tillane

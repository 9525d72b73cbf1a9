// Overlap repair with one new outline against many stored parcels, and
// validity of large polygons. Run: quarvo_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "quarvo.h"

namespace {

// Stored parcels on a square grid sharing edges, each 0.0005 degrees wide,
// and a new outline first that overlaps a few of them in the middle.
std::string parcelCollection(int count) {
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  const double d = 0.0005;
  std::string s = R"({"type":"FeatureCollection","features":[)";
  char buf[512];
  const double cx = 117.0 + side / 2 * d + d / 3, cy = 30.0 + side / 2 * d + d / 3;
  std::snprintf(buf, sizeof buf,
                R"({"type":"Feature","properties":{"id":"new"},"geometry":{"type":"Polygon","coordinates":[[[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f]]]}})",
                cx, cy, cx + 2 * d, cy, cx + 2 * d, cy + 2 * d, cx, cy + 2 * d, cx, cy);
  s += buf;
  for (int i = 0; i < count; ++i) {
    const double x = 117.0 + (i % side) * d, y = 30.0 + (i / side) * d;
    std::snprintf(buf, sizeof buf,
                  R"(,{"type":"Feature","properties":{"id":%d,"jUid":"u"},"geometry":{"type":"Polygon","coordinates":[[[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f]]]}})",
                  i, x, y, x + d, y, x + d, y + d, x, y + d, x, y);
    s += buf;
  }
  return s + "]}";
}

// A valid lobed outline with a little vertex jitter, like a long surveyed
// boundary. (A zig-zag star with long spikes between dense vertices is a worst
// case for GEOS's validity check, whose noder then meets every segment.)
std::string largePolygon(int vertices) {
  std::string s = R"({"type":"Polygon","coordinates":[[)";
  char buf[64];
  for (int i = 0; i <= vertices; ++i) {
    const double a = 2 * M_PI * (i % vertices) / vertices;
    const double r = 0.01 * (1.0 + 0.05 * std::sin(37 * a) + 0.0001 * (i % 2));
    std::snprintf(buf, sizeof buf, "%s[%.9f,%.9f]", i ? "," : "", 117 + r * std::cos(a), 30 + r * std::sin(a));
    s += buf;
  }
  return s + "]]}";
}

void BM_CheckAndFixOverlapped(benchmark::State& state) {
  const std::string input = parcelCollection(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const char* out = check_and_fix_overlapped(input.c_str(), true, -1);
    if (!*out) state.SkipWithError("empty result");
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckAndFixOverlapped)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_IsValid(benchmark::State& state) {
  const std::string input = largePolygon(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!is_valid(input.c_str())) state.SkipWithError("not valid");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IsValid)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();

// find_bench.cc - the search of --find over 256 KiB of random bytes held in
// memory (one piece as a file is read), in bytes per second: patterns of
// each kind with the vector filters, and the plain loop for comparison.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>

#include "base/exit_status.h"
#include "find/find_pattern.h"
#include "find/find_search.h"

namespace {

const std::string& piece() {
  static const std::string bytes = [] {
    std::mt19937_64 random(27);
    std::string b(1 << 18, '\0');
    for (char& c : b) c = (char)random();
    return b;
  }();
  return bytes;
}

// Searches the piece for a pattern that it does not hold, so that every
// start is tested.
void search(benchmark::State& state, const char* text, int ignore_case,
            int vectors) {
  static FindPattern pattern;
  if (parse_find_pattern(&pattern, text, ignore_case, 0) != STATUS_OK) {
    state.SkipWithError("bad pattern");
    return;
  }
  const unsigned char* data = (const unsigned char*)piece().data();
  const size_t n = piece().size();
  for (auto _ : state) {
    size_t at = find_first(&pattern, data, n, vectors);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

void BM_FindLiteral(benchmark::State& state) {
  search(state, "\"IHDR\" 0d 0a", 0, 1);
}
void BM_FindWildcards(benchmark::State& state) {
  search(state, "4d 5a ?? ?? 50 45", 0, 1);
}
void BM_FindTyped(benchmark::State& state) {
  search(state, "l=305419896", 0, 1);
}
void BM_FindAnyCase(benchmark::State& state) {
  search(state, "\"ihdr\" 0d 0a", 1, 1);
}
void BM_FindLiteralPlain(benchmark::State& state) {
  search(state, "\"IHDR\" 0d 0a", 0, 0);
}

BENCHMARK(BM_FindLiteral);
BENCHMARK(BM_FindWildcards);
BENCHMARK(BM_FindTyped);
BENCHMARK(BM_FindAnyCase);
BENCHMARK(BM_FindLiteralPlain);

}  // namespace

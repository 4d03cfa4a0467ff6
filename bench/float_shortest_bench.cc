// float_shortest_bench.cc - the shortest float and double texts of our own
// against std::to_chars, over rings of values like those of the mixed
// records (floats within +-1000, doubles within +-1e6) and of random bits,
// in values per second.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>

#include "dump/float_shortest.h"

namespace {

constexpr int RING = 4096;  // values cycled through, a power of two

struct Rings {
  float floats[RING];
  double doubles[RING];
  float float_bits[RING];
  double double_bits[RING];
};

const Rings& rings() {
  static Rings r = [] {
    Rings made;
    std::mt19937_64 random(24);
    std::uniform_real_distribution<float> thousand(-1000.0f, 1000.0f);
    std::uniform_real_distribution<double> million(-1e6, 1e6);
    for (int i = 0; i < RING; ++i) {
      made.floats[i] = thousand(random);
      made.doubles[i] = million(random);
      do {
        made.float_bits[i] = std::bit_cast<float>((uint32_t)random());
      } while (!std::isfinite(made.float_bits[i]));
      do {
        made.double_bits[i] = std::bit_cast<double>(random());
      } while (!std::isfinite(made.double_bits[i]));
    }
    return made;
  }();
  return r;
}

template <typename Real>
void run(benchmark::State& state, const Real* ring, bool ours) {
  char text[64];
  int i = 0;
  for (auto _ : state) {
    Real value = ring[i++ & (RING - 1)];
    char* end;
    if (!ours)
      end = std::to_chars(text, text + sizeof text, value).ptr;
    else if constexpr (sizeof(Real) == 4)
      end = write_shortest_float(text, value);
    else
      end = write_shortest_double(text, value);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FloatsThousand_Ours(benchmark::State& s) {
  run(s, rings().floats, true);
}
void BM_FloatsThousand_ToChars(benchmark::State& s) {
  run(s, rings().floats, false);
}
void BM_DoublesMillion_Ours(benchmark::State& s) {
  run(s, rings().doubles, true);
}
void BM_DoublesMillion_ToChars(benchmark::State& s) {
  run(s, rings().doubles, false);
}
void BM_FloatBits_Ours(benchmark::State& s) {
  run(s, rings().float_bits, true);
}
void BM_FloatBits_ToChars(benchmark::State& s) {
  run(s, rings().float_bits, false);
}
void BM_DoubleBits_Ours(benchmark::State& s) {
  run(s, rings().double_bits, true);
}
void BM_DoubleBits_ToChars(benchmark::State& s) {
  run(s, rings().double_bits, false);
}

BENCHMARK(BM_FloatsThousand_Ours);
BENCHMARK(BM_FloatsThousand_ToChars);
BENCHMARK(BM_DoublesMillion_Ours);
BENCHMARK(BM_DoublesMillion_ToChars);
BENCHMARK(BM_FloatBits_Ours);
BENCHMARK(BM_FloatBits_ToChars);
BENCHMARK(BM_DoubleBits_Ours);
BENCHMARK(BM_DoubleBits_ToChars);

}  // namespace
namespace {
void BM_OneFloat_Ours(benchmark::State& s) {
  static float one[RING];
  for (float& f : one) f = 135.44995f;
  run(s, one, true);
}
void BM_OneFloat_ToChars(benchmark::State& s) {
  static float one[RING];
  for (float& f : one) f = 135.44995f;
  run(s, one, false);
}
void BM_FloatDigits(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    ShortestDecimal d = shortest_float_digits(rings().floats[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_OneFloat_Ours);
BENCHMARK(BM_OneFloat_ToChars);
BENCHMARK(BM_FloatDigits);
}

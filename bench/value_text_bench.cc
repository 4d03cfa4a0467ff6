// value_text_bench.cc - the value appenders (put_integer for integers)
// against snprintf with the same conversion, over a ring of varied values,
// in values per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "dump/integer_text.h"
#include "dump/value_text.h"
#include "format/record_format.h"

namespace {

constexpr int RING = 1024;  // values cycled through, a power of two

struct Values {
  uint32_t words[RING];
  uint32_t longs[RING];
  double doubles[RING];
  double floats[RING];        // floats within +-1000, as the "f" records hold
  double random_bits[RING];   // doubles of random bits, NaNs left out
  long double longs_exact[RING];  // each one a double holds too
  long double longs_full[RING];   // all 64 bits of the significand in use
};

const Values& values() {
  static Values v = [] {
    Values r;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> spread(-1e5, 1e5);
    for (int i = 0; i < RING; ++i) {
      r.words[i] = (uint32_t)rng() & 0xffff;
      r.longs[i] = (uint32_t)rng() >> (rng() % 32);
      r.doubles[i] = spread(rng);
      r.floats[i] = (float)(spread(rng) / 100);
      uint64_t bits = rng();
      if ((bits >> 52 & 0x7ff) == 0x7ff) bits ^= 1ull << 62;
      memcpy(&r.random_bits[i], &bits, sizeof bits);
      r.longs_exact[i] = r.doubles[i];
      r.longs_full[i] = (long double)r.doubles[i] / 3;
    }
    return r;
  }();
  return v;
}

// A fresh line per value, as the record dump appends to a text that it
// empties for every record.
LineText fresh(char* text) { return LineText{text, 256, 0}; }

void BM_HexWord(benchmark::State& state) {
  const Values& v = values();
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    LineText line = fresh(text);
    put_integer(&line, T_X16, 1, 4, v.words[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(line.length);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HexWordSnprintf(benchmark::State& state) {
  const Values& v = values();
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    int n = snprintf(text, sizeof text, "%0*hx", 4,
                     (unsigned)v.words[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecimalLong(benchmark::State& state) {
  const Values& v = values();
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    LineText line = fresh(text);
    put_integer(&line, T_S32, 0, 11, v.longs[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(line.length);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecimalLongSnprintf(benchmark::State& state) {
  const Values& v = values();
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    int n = snprintf(text, sizeof text, "%*ld", 11,
                     (long)(int32_t)v.longs[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument 0: "%*.*f"; 1: "%*.*e".
void BM_Double(benchmark::State& state) {
  const Values& v = values();
  int exp = (int)state.range(0);
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    LineText line = fresh(text);
    append_double(&line, v.doubles[i++ & (RING - 1)], 10, 3, 0, exp);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(line.length);
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument 0: "%*.*f" of floats within +-1000 in 11 characters at
// precision 3 (the "f" item); 1: "%*.*e" of doubles of random bits in 14
// (the "d:e" item).
void BM_RecordFloat(benchmark::State& state) {
  const Values& v = values();
  int exp = (int)state.range(0);
  const double* ring = exp ? v.random_bits : v.floats;
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    LineText line = fresh(text);
    append_double(&line, ring[i++ & (RING - 1)], exp ? 14 : 11, 3, 0, exp);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(line.length);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordFloatSnprintf(benchmark::State& state) {
  const Values& v = values();
  int exp = (int)state.range(0);
  const double* ring = exp ? v.random_bits : v.floats;
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    int n = snprintf(text, sizeof text, exp ? "%*.*e" : "%*.*f", exp ? 14 : 11,
                     3, ring[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DoubleSnprintf(benchmark::State& state) {
  const Values& v = values();
  const char* format = state.range(0) ? "%*.*e" : "%*.*f";
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    int n = snprintf(text, sizeof text, format, 10, 3,
                     v.doubles[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument 0: "%*.*Lf" of values a double holds; 1: "%*.*Lf" of values
// with a full significand; 2: "%*.*Le" of those.
void BM_LongDouble(benchmark::State& state) {
  const Values& v = values();
  const long double* ring = state.range(0) == 0 ? v.longs_exact : v.longs_full;
  int exp = state.range(0) == 2;
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    LineText line = fresh(text);
    append_long_double(&line, ring[i++ & (RING - 1)], 17, 3, 0, exp);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(line.length);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LongDoubleSnprintf(benchmark::State& state) {
  const Values& v = values();
  const long double* ring = state.range(0) == 0 ? v.longs_exact : v.longs_full;
  const char* format = state.range(0) == 2 ? "%*.*Le" : "%*.*Lf";
  char text[256];
  unsigned i = 0;
  for (auto _ : state) {
    int n = snprintf(text, sizeof text, format, 17, 3,
                     ring[i++ & (RING - 1)]);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_HexWord);
BENCHMARK(BM_HexWordSnprintf);
BENCHMARK(BM_DecimalLong);
BENCHMARK(BM_DecimalLongSnprintf);
BENCHMARK(BM_Double)->Arg(0)->Arg(1);
BENCHMARK(BM_DoubleSnprintf)->Arg(0)->Arg(1);
BENCHMARK(BM_RecordFloat)->Arg(0)->Arg(1);
BENCHMARK(BM_RecordFloatSnprintf)->Arg(0)->Arg(1);
BENCHMARK(BM_LongDouble)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LongDoubleSnprintf)->Arg(0)->Arg(1)->Arg(2);

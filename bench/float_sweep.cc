// float_sweep.cc - holds write_shortest_float to std::to_chars on every
// finite float, and write_shortest_double on as many random finite doubles
// as asked, on several threads; prints the count of each and of the texts
// that differ (with the first few), and fails when any does.
//
//   qj_float_sweep [random doubles, default 1e9] [threads, default 5]
//
// Too slow for a unit test (4 billion floats take minutes on one core); the
// unit test and the fuzz target take samples of the same comparison.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <bit>
#include <thread>
#include <vector>

#include "dump/float_shortest.h"

struct Sweep {
  std::atomic<uint64_t> differ{0};
  std::atomic<int> shown{0};
};

static void report(Sweep* sweep, const char* kind, uint64_t bits,
                   const char* want, size_t want_n, const char* got,
                   size_t got_n) {
  ++sweep->differ;
  if (sweep->shown++ < 20)
    printf("%s %016llx: to_chars %.*s, ours %.*s\n", kind,
           (unsigned long long)bits, (int)want_n, want, (int)got_n, got);
}

static void floats(Sweep* sweep, uint64_t from, uint64_t to) {
  char want[64], got[64];
  for (uint64_t bits = from; bits < to; ++bits) {
    if ((bits & 0x7f800000) == 0x7f800000) continue;  // infinities, NaNs
    float value = std::bit_cast<float>((uint32_t)bits);
    char* want_end = std::to_chars(want, want + sizeof want, value).ptr;
    char* got_end = write_shortest_float(got, value);
    if (want_end - want != got_end - got ||
        memcmp(want, got, (size_t)(got_end - got)) != 0)
      report(sweep, "float", bits, want, (size_t)(want_end - want), got,
             (size_t)(got_end - got));
  }
}

static void doubles(Sweep* sweep, uint64_t seed, uint64_t count) {
  char want[64], got[64];
  uint64_t state = seed << 40;  // pieces far apart in the sequence
  for (uint64_t i = 0; i < count; ++i) {
    // splitmix64: every bit pattern alike, so every exponent alike.
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    uint64_t bits = z ^ (z >> 31);
    if ((bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull) continue;
    double value = std::bit_cast<double>(bits);
    char* want_end = std::to_chars(want, want + sizeof want, value).ptr;
    char* got_end = write_shortest_double(got, value);
    if (want_end - want != got_end - got ||
        memcmp(want, got, (size_t)(got_end - got)) != 0)
      report(sweep, "double", bits, want, (size_t)(want_end - want), got,
             (size_t)(got_end - got));
  }
}

int main(int argc, char** argv) {
  uint64_t random_doubles =
      argc > 1 ? (uint64_t)strtod(argv[1], nullptr) : 1000000000ull;
  int threads = argc > 2 ? atoi(argv[2]) : 5;
  if (threads < 1) threads = 1;
  Sweep sweep;
  std::vector<std::thread> workers;
  // Many more pieces than threads, taken in turn, so that none waits long
  // for the slowest.
  const uint64_t pieces = 4096;
  std::atomic<uint64_t> next_piece{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (uint64_t p; (p = next_piece++) < pieces;) {
        uint64_t span = (1ull << 32) / pieces;
        floats(&sweep, p * span, (p + 1) * span);
        doubles(&sweep, p, random_doubles / pieces);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  printf("%llu floats and %llu random doubles (less the NaNs and "
         "infinities): %llu texts differ\n",
         1ull << 32, (unsigned long long)(random_doubles / pieces * pieces),
         (unsigned long long)sweep.differ.load());
  return sweep.differ.load() == 0 ? 0 : 1;
}

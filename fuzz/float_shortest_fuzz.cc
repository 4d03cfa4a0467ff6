// float_shortest_fuzz.cc - the shortest double and float texts against
// std::to_chars: each 8 bytes of the input are a double, and their two
// halves and the middle four bytes floats.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dump/float_shortest.h"

template <typename Real>
static void check(Real value, char* (*write)(char*, Real)) {
  if (!std::isfinite(value)) return;
  char want[64], got[SHORTEST_ROOM];
  char* want_end = std::to_chars(want, want + sizeof want, value).ptr;
  char* got_end = write(got, value);
  if (want_end - want != got_end - got ||
      memcmp(want, got, (size_t)(got_end - got)) != 0)
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint64_t bits;
    memcpy(&bits, data + at, 8);
    check(std::bit_cast<double>(bits), write_shortest_double);
    check(std::bit_cast<float>((uint32_t)bits), write_shortest_float);
    check(std::bit_cast<float>((uint32_t)(bits >> 32)), write_shortest_float);
    check(std::bit_cast<float>((uint32_t)(bits >> 16)), write_shortest_float);
  }
  return 0;
}

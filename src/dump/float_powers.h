// float_powers.h - the powers of ten from 10^-308 to 10^323 as 128-bit
// significands, made by the compiler with exact big-integer arithmetic.
//
// 10^k is kept as T * 2^t with T in [2^127, 2^128) rounded down, so that a
// product with T is never above the exact one and falls short of it by
// less than the other factor. The "e" notation of a double scales the value
// by one of these into an integer of the precision's digits.
#ifndef QJ_DUMP_FLOAT_POWERS_H_
#define QJ_DUMP_FLOAT_POWERS_H_

#include <cstdint>

inline constexpr int POWER_MIN = -308;
inline constexpr int POWER_MAX = 323;

struct PowerOfTen {
  uint64_t high;  // the top 64 bits of T
  uint64_t low;
};

struct PowersOfTen {
  PowerOfTen power[POWER_MAX - POWER_MIN + 1];  // 10^k at k - POWER_MIN
  int exponent[POWER_MAX - POWER_MIN + 1];      // t
};

// A non-negative integer of LIMBS 32-bit limbs, the lowest first: 5^323
// needs 751 bits, and 2^1024 / 5^k keeps at least 128 bits up to 5^308.
struct BigNumber {
  static constexpr int LIMBS = 34;
  uint32_t limb[LIMBS];
};

constexpr int big_bit_length(const BigNumber& n) {
  for (int i = BigNumber::LIMBS - 1; i >= 0; --i) {
    if (n.limb[i] != 0) {
      int bits = 32;
      while (!(n.limb[i] >> (bits - 1) & 1)) --bits;
      return 32 * i + bits;
    }
  }
  return 0;
}

// Bit `i` of n, zero beyond its limbs and below bit 0.
constexpr uint64_t big_bit(const BigNumber& n, int i) {
  if (i < 0 || i >= 32 * BigNumber::LIMBS) return 0;
  return n.limb[i / 32] >> (i % 32) & 1;
}

// The 128 bits of n from its top bit down, as the 128-bit floor of
// n * 2^(128 - bit length), and that shift's exponent: n = T * 2^shift,
// rounded down.
constexpr PowerOfTen big_top(const BigNumber& n, int* shift) {
  int bits = big_bit_length(n);
  *shift = bits - 128;
  PowerOfTen top = {0, 0};
  for (int i = 0; i < 64; ++i) {
    top.high = top.high << 1 | big_bit(n, bits - 1 - i);
    top.low = top.low << 1 | big_bit(n, bits - 65 - i);
  }
  return top;
}

constexpr void big_times_five(BigNumber* n) {
  uint64_t carry = 0;
  for (uint32_t& limb : n->limb) {
    uint64_t v = (uint64_t)limb * 5 + carry;
    limb = (uint32_t)v;
    carry = v >> 32;
  }
}

// n / 5, rounded down: repeated, it gives 2^1024 / 5^k rounded down.
constexpr void big_over_five(BigNumber* n) {
  uint64_t rest = 0;
  for (int i = BigNumber::LIMBS - 1; i >= 0; --i) {
    uint64_t v = rest << 32 | n->limb[i];
    n->limb[i] = (uint32_t)(v / 5);
    rest = v % 5;
  }
}

constexpr PowersOfTen make_powers_of_ten() {
  PowersOfTen table = {};
  // 10^k = 5^k * 2^k for k >= 0.
  BigNumber five = {};
  five.limb[0] = 1;
  for (int k = 0; k <= POWER_MAX; ++k) {
    int shift = 0;
    table.power[k - POWER_MIN] = big_top(five, &shift);
    table.exponent[k - POWER_MIN] = shift + k;
    big_times_five(&five);
  }
  // 10^-k = 2^-k / 5^k = (2^1024 / 5^k) * 2^(-1024 - k).
  BigNumber quotient = {};
  quotient.limb[32] = 1;  // 2^1024
  for (int k = 1; k <= -POWER_MIN; ++k) {
    big_over_five(&quotient);
    int shift = 0;
    table.power[-k - POWER_MIN] = big_top(quotient, &shift);
    table.exponent[-k - POWER_MIN] = shift - 1024 - k;
  }
  return table;
}

inline constexpr PowersOfTen powers_of_ten_128 = make_powers_of_ten();

// The binary exponent t of 10^k: floor(k * log2(10)) - 127, worked out by
// a multiplication instead of a table look-up; checked for every k below.
constexpr int power_of_ten_exponent(int k) {
  return ((k * 1741647) >> 19) - 127;
}

constexpr int power_exponents_hold() {
  for (int k = POWER_MIN; k <= POWER_MAX; ++k) {
    if (power_of_ten_exponent(k) != powers_of_ten_128.exponent[k - POWER_MIN])
      return 0;
  }
  return 1;
}
static_assert(power_exponents_hold());
static_assert(powers_of_ten_128.power[0 - POWER_MIN].high == 1ull << 63 &&
              powers_of_ten_128.power[0 - POWER_MIN].low == 0);
static_assert(powers_of_ten_128.power[1 - POWER_MIN].high == 10ull << 60);
// 10^-1 = 0x0.1999...: its significand is 0xcccc...cccc, rounded down.
static_assert(powers_of_ten_128.power[-1 - POWER_MIN].high ==
                  0xccccccccccccccccull &&
              powers_of_ten_128.power[-1 - POWER_MIN].low ==
                  0xccccccccccccccccull);

#endif  // QJ_DUMP_FLOAT_POWERS_H_

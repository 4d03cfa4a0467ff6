// float_shortest.cc - the shortest digits of floats and doubles, and their
// text as to_chars writes it.
//
// The digits follow the Schubfach method (R. Giulietti, "The Schubfach way
// to render doubles"): the value c * 2^q is scaled by 10^-k, with 10^k no
// more than the spacing 2^q of its neighbours, so that the rounding interval
// holds at least one integer of the scaled value and at most one multiple of
// ten. The scaled value and the interval's bounds, times four, come out of
// one product each with 10^-k rounded up to 126 bits (63 for a float),
// rounded to odd, which is exact enough to tell which candidates lie in the
// interval: first the multiples of ten around the value (one digit fewer),
// then the two integers around it, the closer of them when both lie in it.
#include "dump/float_shortest.h"

#ifdef QJ_HAVE_SHORTEST

#include <bit>
#include <cmath>
#include <cstring>

#include "base/digits.h"
#include "dump/float_powers.h"

__extension__ typedef unsigned __int128 uint128;

constexpr uint64_t MASK_63 = (1ull << 63) - 1;
constexpr uint64_t MASK_32 = (1ull << 32) - 1;

// floor(e * log10(2)), floor(log10(3/4 * 2^e)) and floor(e * log2(10)), by
// a multiplication, for e within a few thousand of zero.
static inline int floor_log10_pow2(int e) {
  return (int)((int64_t)e * 661971961083 >> 41);
}
static inline int floor_log10_three_quarters_pow2(int e) {
  return (int)(((int64_t)e * 661971961083 - 274743187321) >> 41);
}
constexpr int floor_log2_pow10(int e) {
  return (int)((int64_t)e * 913124641741 >> 38);
}

constexpr int log2_agrees_with_table() {
  for (int k = POWER_MIN; k <= POWER_MAX; ++k)
    if (floor_log2_pow10(k) - 127 != power_of_ten_exponent(k)) return 0;
  return 1;
}
static_assert(log2_agrees_with_table());

// 10^324, which the table stops short of: the smallest subnormal doubles
// are scaled by it.
constexpr PowerOfTen make_power_324() {
  BigNumber five = {};
  five.limb[0] = 1;
  for (int k = 0; k < 324; ++k) big_times_five(&five);
  int shift = 0;
  return big_top(five, &shift);
}
constexpr PowerOfTen power_324 = make_power_324();

// 10^x as g = floor(10^x * 2^-r) + 1, the 126 bits from 2^125 up, rounded
// up; given as its top and bottom 63 bits. The table's 128 bits are the
// floor of the same power two bits further out.
static inline void power_g(int x, uint64_t* g1, uint64_t* g0) {
  const PowerOfTen& p =
      x <= POWER_MAX ? powers_of_ten_128.power[x - POWER_MIN] : power_324;
  uint128 g = (((uint128)p.high << 64 | p.low) >> 2) + 1;
  *g1 = (uint64_t)(g >> 63);
  *g0 = (uint64_t)g & MASK_63;
}

// The powers of ten that floats are scaled by, 10^-31 to 10^45, as g
// rounded up to its top 63 bits: power_g's g1, plus one.
constexpr int FLOAT_POWER_MIN = -31;
constexpr int FLOAT_POWER_MAX = 45;

struct FloatPowers {
  uint64_t g[FLOAT_POWER_MAX - FLOAT_POWER_MIN + 1];
};

constexpr FloatPowers make_float_powers() {
  FloatPowers made = {};
  for (int x = FLOAT_POWER_MIN; x <= FLOAT_POWER_MAX; ++x) {
    const PowerOfTen& p = powers_of_ten_128.power[x - POWER_MIN];
    uint128 g = (((uint128)p.high << 64 | p.low) >> 2) + 1;
    made.g[x - FLOAT_POWER_MIN] = (uint64_t)(g >> 63) + 1;
  }
  return made;
}

constexpr FloatPowers float_powers = make_float_powers();

// cp * g / 2^127 rounded to odd: the floor, with its lowest bit set when
// anything was cut off.
static inline uint64_t round_odd_double(uint64_t g1, uint64_t g0,
                                        uint64_t cp) {
  uint64_t x1 = (uint64_t)((uint128)g0 * cp >> 64);
  uint128 y = (uint128)g1 * cp;
  uint64_t z = ((uint64_t)y >> 1) + x1;
  uint64_t floor = (uint64_t)(y >> 64) + (z >> 63);
  return floor | ((z & MASK_63) + MASK_63) >> 63;
}

// cp * g / 2^95 rounded to odd, for a float's 63-bit g.
static inline uint64_t round_odd_float(uint64_t g, uint64_t cp) {
  uint64_t x1 = (uint64_t)((uint128)g * cp >> 64);
  return x1 >> 31 | ((x1 & MASK_32) + MASK_32) >> 32;
}

// Drops the trailing zeros of the digits into the exponent.
static inline ShortestDecimal without_trailing_zeros(ShortestDecimal d) {
  // Most digits end in another digit: one test tells.
  if (d.digits % 10 != 0 || d.digits == 0) return d;
  while (d.digits % 100000000 == 0) {
    d.digits /= 100000000;
    d.exponent += 8;
  }
  if (d.digits % 10000 == 0) {
    d.digits /= 10000;
    d.exponent += 4;
  }
  if (d.digits % 100 == 0) {
    d.digits /= 100;
    d.exponent += 2;
  }
  if (d.digits % 10 == 0) {
    d.digits /= 10;
    d.exponent += 1;
  }
  return d;
}

// The choice among the candidates, given the scaled value vb and bounds vbl
// and vbr (each times four, rounded to odd), and whether the bounds are
// outside the interval (c odd: they round to the even neighbours).
static inline ShortestDecimal pick_digits(uint64_t vb, uint64_t vbl,
                                          uint64_t vbr, uint64_t out, int k) {
  uint64_t s = vb >> 2;
  if (s >= 10) {
    uint64_t sp10 = s / 10 * 10;
    uint64_t tp10 = sp10 + 10;
    int upin = vbl + out <= sp10 << 2;
    int wpin = (tp10 << 2) + out <= vbr;
    // One digit fewer: the multiple of ten without its last zero.
    if (upin != wpin) return {sp10 / 10 + (uint64_t)wpin, k + 1};
  }
  uint64_t t = s + 1;
  int uin = vbl + out <= s << 2;
  int win = (t << 2) + out <= vbr;
  if (uin != win) return {uin ? s : t, k};
  // Both: the closer, the even one when the value is half way.
  uint64_t middle = (s + t) << 1;
  return {vb < middle || (vb == middle && (s & 1) == 0) ? s : t, k};
}

// The value c * 2^q, c below 2^53.
[[gnu::always_inline]] static inline ShortestDecimal double_digits(int q,
                                                            uint64_t c) {
  if (c == 0) return {0, 0};
  // An integer below 2^53 is its own shortest text.
  if (q < 0 && q > -53 && (c >> -q << -q) == c)
    return without_trailing_zeros({c >> -q, 0});
  uint64_t out = c & 1;
  uint64_t cb = c << 2;
  uint64_t cbr = cb + 2;
  uint64_t cbl;
  int k;
  if (c != 1ull << 52 || q == -1074) {
    cbl = cb - 2;
    k = floor_log10_pow2(q);
  } else {
    // The lower neighbour of a power of two is half as far.
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  int h = q + floor_log2_pow10(-k) + 2;
  uint64_t g1, g0;
  power_g(-k, &g1, &g0);
  uint64_t vb = round_odd_double(g1, g0, cb << h);
  uint64_t vbl = round_odd_double(g1, g0, cbl << h);
  uint64_t vbr = round_odd_double(g1, g0, cbr << h);
  return without_trailing_zeros(pick_digits(vb, vbl, vbr, out, k));
}

// The value c * 2^q, c below 2^24.
[[gnu::always_inline]] static inline ShortestDecimal float_digits(int q,
                                                           uint64_t c) {
  if (c == 0) return {0, 0};
  if (q < 0 && q > -24 && (c >> -q << -q) == c)
    return without_trailing_zeros({c >> -q, 0});
  uint64_t out = c & 1;
  uint64_t cb = c << 2;
  uint64_t cbr = cb + 2;
  uint64_t cbl;
  int k;
  if (c != 1ull << 23 || q == -149) {
    cbl = cb - 2;
    k = floor_log10_pow2(q);
  } else {
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  int h = q + floor_log2_pow10(-k) + 33;
  uint64_t g = float_powers.g[-k - FLOAT_POWER_MIN];
  uint64_t vb = round_odd_float(g, cb << h);
  uint64_t vbl = round_odd_float(g, cbl << h);
  uint64_t vbr = round_odd_float(g, cbr << h);
  return without_trailing_zeros(pick_digits(vb, vbl, vbr, out, k));
}

// A double's c and q: its value is c * 2^q.
static inline void split_double(double value, uint64_t* c, int* q) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  int biased = (int)(bits >> 52 & 0x7ff);
  uint64_t fraction = bits & ((1ull << 52) - 1);
  *c = biased != 0 ? fraction | 1ull << 52 : fraction;
  *q = biased != 0 ? biased - 1075 : -1074;
}

static inline void split_float(float value, uint64_t* c, int* q) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  int biased = (int)(bits >> 23 & 0xff);
  uint64_t fraction = bits & ((1u << 23) - 1);
  *c = biased != 0 ? fraction | 1ull << 23 : fraction;
  *q = biased != 0 ? biased - 150 : -149;
}

ShortestDecimal shortest_double_digits(double value) {
  uint64_t c;
  int q;
  split_double(value, &c, &q);
  return double_digits(q, c);
}

ShortestDecimal shortest_float_digits(float value) {
  uint64_t c;
  int q;
  split_float(value, &c, &q);
  return float_digits(q, c);
}

// Writes the n decimal digits of v (n its digit count, at least one) at out.
static inline void put_digits(char* out, uint64_t v, int n) {
  char* p = out + n;
  while (v >= 100) {
    p -= 2;
    memcpy(p, digit_pairs.decimal + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10)
    memcpy(p - 2, digit_pairs.decimal + 2 * v, 2);
  else
    p[-1] = (char)('0' + v);
}

// Writes an integer below 10^38; returns the end.
static char* put_integer(char* at, uint128 v) {
  constexpr uint64_t TEN_19 = 10000000000000000000ull;
  if (v < TEN_19) {
    int n = decimal_digits((uint64_t)v);
    put_digits(at, (uint64_t)v, n);
    return at + n;
  }
  at = put_integer(at, v / TEN_19);
  uint64_t low = (uint64_t)(v % TEN_19);
  int n = decimal_digits(low);
  memset(at, '0', (size_t)(19 - n));
  put_digits(at + 19 - n, low, n);
  return at + 19;
}

// The eight digits of x (below 10^8), as the characters in memory order of
// a little-endian word: the halves, then their pairs, then the digits, each
// split at once in lanes of one word by multiplications.
static inline uint64_t eight_digits(uint32_t x) {
  uint64_t halves = x / 10000 | (uint64_t)(x % 10000) << 32;
  uint64_t high_pairs = (halves * 10486 >> 20) & (0x7full << 32 | 0x7f);
  uint64_t pairs = high_pairs | (halves - high_pairs * 100) << 16;
  uint64_t tens = (pairs * 103 >> 10) & 0x000f000f000f000full;
  uint64_t digits = tens | (pairs - tens * 10) << 8;
  return digits + 0x3030303030303030ull;
}

// The digits of a value of at most 17 digits, as a block that starts with
// its first digit and has zeros after its last: `first` and then the
// characters of `rest` in memory order (16 of a double, 8 of a float).
struct DigitBlock {
  char first;
  uint128 rest;
};

// The block of v, below 10^width (width 9 or 17).
static inline DigitBlock digit_block(uint64_t v, int width) {
  if (width == 17) {
    uint64_t first = v / 10000000000000000ull;
    uint64_t rest = v - first * 10000000000000000ull;
    uint32_t high = (uint32_t)(rest / 100000000);
    uint32_t low = (uint32_t)(rest - (uint64_t)high * 100000000);
    return {(char)('0' + first),
            eight_digits(high) | (uint128)eight_digits(low) << 64};
  }
  uint32_t first = (uint32_t)(v / 100000000);
  return {(char)('0' + first),
          eight_digits((uint32_t)(v - (uint64_t)first * 100000000))};
}

// Stores the characters of `chars` in memory order: 8 of a float's block
// (width 9), 16 of a double's.
[[gnu::always_inline]] static inline void store_chars(char* at,
                                                      uint128 chars,
                                                      int width) {
  uint64_t low = (uint64_t)chars;
  if constexpr (std::endian::native == std::endian::big)
    low = __builtin_bswap64(low);
  memcpy(at, &low, 8);
  if (width == 9) return;
  uint64_t high = (uint64_t)(chars >> 64);
  if constexpr (std::endian::native == std::endian::big)
    high = __builtin_bswap64(high);
  memcpy(at + 8, &high, 8);
}

// The characters of a block from the `skip`th on (skip below 16; below 8
// for a float's).
[[gnu::always_inline]] static inline uint128 chars_from(uint128 chars,
                                                        int skip, int width) {
  if (width == 9) return (uint64_t)chars >> 8 * skip;
  return chars >> 8 * skip;
}

// Writes the text of the value c * 2^q, whose shortest digits are d, of a
// type whose digits number at most `width`. The text is put together from
// the digit block with stores of fixed sizes, straight into their places;
// bytes past the end of the text are left over.
[[gnu::always_inline]] static inline char* write_decimal(
    char* at, int negative, ShortestDecimal d, uint64_t c, int q, int width) {
  *at = '-';
  at += negative;
  if (d.digits == 0) {
    *at = '0';
    return at + 1;
  }
  int n = decimal_digits(d.digits);
  int e = d.exponent + n - 1;  // the exponent of the "e" form
  DigitBlock block = digit_block(d.digits * powers_of_ten[width - n], width);
  int scientific = n + (n > 1) + (e <= -100 || e >= 100 ? 5 : 4);
  int fixed = d.exponent >= 0 ? n + d.exponent : e >= 0 ? n + 1 : n + 1 - e;
  if (fixed <= scientific) {
    if (d.exponent >= 0) {
      // An integer: its exact digits, which the shortest padded with zeros
      // may not be (only an integer above 2^53, or 2^24 for a float, is not
      // exact in them, and it has q > 0). Below that, the block holds it.
      if (d.exponent > 0 && q > 0) return put_integer(at, (uint128)c << q);
      at[0] = block.first;
      store_chars(at + 1, block.rest, width);
      return at + n + d.exponent;
    }
    if (e >= 0) {
      // The point after e + 1 digits, e at most 15: the block, then the
      // point and the digits after it over its tail.
      at[0] = block.first;
      store_chars(at + 1, block.rest, width);
      at[e + 1] = '.';
      store_chars(at + e + 2, chars_from(block.rest, e, width), width);
      return at + n + 1;
    }
    // "0." and at most three zeros before the digits.
    memcpy(at, "0.000000", 8);
    at[1 - e] = block.first;
    store_chars(at + 2 - e, block.rest, width);
    return at + 1 - e + n;
  }
  at[0] = block.first;
  at[1] = '.';
  store_chars(at + 2, block.rest, width);
  at += n > 1 ? n + 1 : 1;
  unsigned magnitude = (unsigned)(e < 0 ? -e : e);
  at[0] = 'e';
  at[1] = e < 0 ? '-' : '+';
  if (magnitude >= 100) {
    at[2] = (char)('0' + magnitude / 100);
    memcpy(at + 3, digit_pairs.decimal + 2 * (magnitude % 100), 2);
    return at + 5;
  }
  memcpy(at + 2, digit_pairs.decimal + 2 * magnitude, 2);
  return at + 4;
}

char* write_shortest_double(char* at, double value) {
  uint64_t c;
  int q;
  split_double(value, &c, &q);
  return write_decimal(at, std::signbit(value), double_digits(q, c), c, q,
                       17);
}

char* write_shortest_float(char* at, float value) {
  uint64_t c;
  int q;
  split_float(value, &c, &q);
  return write_decimal(at, std::signbit(value), float_digits(q, c), c, q, 9);
}

#endif  // QJ_HAVE_SHORTEST

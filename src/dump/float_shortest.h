// float_shortest.h - the shortest text that reads back to the same float or
// double, byte for byte as std::to_chars(first, last, value) writes it.
//
// The digits are the shortest decimal inside the value's rounding interval
// (the closest of them when there are several, the even one on a tie), found
// with one 128-bit product per bound, the powers of ten taken from
// dump/float_powers.h. The text is the shorter of the fixed and the "e"
// forms, the fixed one on a tie; a fixed form of a large integer shows all
// its exact digits, not the shortest digits padded with zeros.
#ifndef QJ_DUMP_FLOAT_SHORTEST_H_
#define QJ_DUMP_FLOAT_SHORTEST_H_

#include <cstdint>

// The longest text either writes ("-2.2250738585072014e-308"), and the room
// they need: they store whole words, past the end of the text too.
inline constexpr int SHORTEST_TEXT_MAX = 24;
inline constexpr int SHORTEST_ROOM = 40;

// The products need 128-bit integers: without them (a 32-bit target) none
// of this is built, and its callers take std::to_chars, which writes the
// same text.
#ifdef __SIZEOF_INT128__
#define QJ_HAVE_SHORTEST 1

// The decimal digits and exponent of the shortest text: the value is
// digits * 10^exponent, and digits has no trailing zero (0 for a zero).
struct ShortestDecimal {
  uint64_t digits;
  int exponent;
};

// The shortest digits of the magnitude of a finite value.
ShortestDecimal shortest_float_digits(float value);
ShortestDecimal shortest_double_digits(double value);

// Writes the text of a finite value at `at`, which has room for
// SHORTEST_ROOM bytes, and returns its end.
char* write_shortest_float(char* at, float value);
char* write_shortest_double(char* at, double value);

#endif  // __SIZEOF_INT128__

#endif  // QJ_DUMP_FLOAT_SHORTEST_H_

// float_exact.h - the digits of m * 2^q in fixed and "e" notation by exact
// integer arithmetic, digit by digit, rounded half to even as glibc's
// printf rounds: the way for the values and precisions that the short ways
// of value_text.cc leave, when m * 2^q has a whole part below 2^64 and no
// more than 64 bits after the point.
#ifndef QJ_DUMP_FLOAT_EXACT_H_
#define QJ_DUMP_FLOAT_EXACT_H_

#include <bit>
#include <cstdint>

inline int bit_length(uint64_t m) { return 64 - std::countl_zero(m); }

// Precision to hand to an exact formatter for m * 2^q (m odd, or zero): no
// more than the digits that can be non-zero, but at least one when a point
// is wanted at all. The rest of `precision` are zeros.
int capped_precision(uint64_t m, int q, int precision, int exp);

// Writes m * 2^q in fixed notation with `precision` digits after the point
// (at most 64, no more than the digits of the exact expansion, so the text
// fits in 20 + 1 + 64 bytes) into `out`, when -64 <= q and m * 2^q < 2^64;
// returns its length, or 0 when the value is out of reach.
int small_fixed(char* out, uint64_t m, int q, int precision);

// Writes m * 2^q in "e" notation with `precision` digits after the point
// (below 90), under the conditions of small_fixed; returns its length, or
// 0.
int small_exp(char* out, uint64_t m, int q, int precision);

#endif  // QJ_DUMP_FLOAT_EXACT_H_

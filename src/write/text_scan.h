// text_scan.h - the scanf conversions that read record text and hex dumps,
// done over an InStream without scanf.
//
// Each function accepts and refuses exactly what the C library's conversion
// does, consumes the same characters, leaves the same character unread, and
// sets the end-of-file indicator when (and only when) the conversion tries
// to read past the end. Results are those of fscanf with one conversion:
// 1 when a value was converted, 0 on a matching failure (the offending
// character is left unread), EOF (-1) when the input ended before anything
// could be matched.
#ifndef QJ_WRITE_TEXT_SCAN_H_
#define QJ_WRITE_TEXT_SCAN_H_

#include <cstdint>

#include "platform/in_stream.h"

// An integer as "%<width>ld", "%<width>lu" or "%<width>lx" reads it, and
// their "ll" forms (the text taken is the same): the sign, the magnitude,
// and whether the magnitude passed 64 bits. The value that "%ll" stores is
// -magnitude when negative (modulo 2^64 for "u" and "x"), saturated when it
// overflowed.
struct ScannedInteger {
  int negative;
  int overflow;
  uint64_t magnitude;
};

// "%<width>l<letter>" with letter 'd', 'u' or 'x' and width at least 1.
int scan_integer(InStream* in, int width, char letter, ScannedInteger* value);

// "%2x": white space skipped, then one or two hexadecimal digits.
int scan_hex_pair(InStream* in, unsigned* value);

// "%f", "%lf" and "%Lf".
int scan_float(InStream* in, float* value);
int scan_double(InStream* in, double* value);
int scan_long_double(InStream* in, long double* value);

// " %c": white space skipped, then one character.
int scan_char(InStream* in, int* value);

// " \"%<max_chars>[^\"]": white space, a quotation mark, then 1 to max_chars
// characters other than a quotation mark into buffer (max_chars + 1 bytes;
// a zero is stored after them). *taken is the number of characters stored,
// zero bytes included.
int scan_quoted_string(InStream* in, int max_chars, char* buffer,
                       int64_t* taken);

#endif  // QJ_WRITE_TEXT_SCAN_H_

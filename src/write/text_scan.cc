// text_scan.cc - the scanf conversions of the write direction, done over the
// buffer of an InStream.
//
// Every conversion here follows the C library's scanner step by step. It
// reads one character at a time and can push back only the last one, so a
// conversion always looks at one character past the text it takes: that
// look is what sets the end-of-file indicator when the text ends right after
// a value. Here a look is in_peek (which fills the buffer when it is empty)
// and taking a character is in_consume of one, so a character that the
// library would push back is simply never taken.
#include "write/text_scan.h"

#include <cstdlib>

#include "base/digits.h"
#include "write/char_classes.h"
#include "write/window_scan.h"

namespace {


// Takes white space; returns the first other character (not taken) or EOF.
inline int skip_space(InStream* in) {
  for (;;) {
    if (in_count(in) == 0 && in_fill(in) == 0) {
      in_mark_end(in);
      return EOF;
    }
    const unsigned char* p = in_bytes(in);
    const unsigned char* end = in_limit(in);
    while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
    in_consume_to(in, p);
    if (p < end) return *p;
  }
}

inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The integer conversion with a width (at least 1) and a base of 10 or 16.
// The text taken is an optional sign, then for base 16 an optional "0x" or
// "0X" after a zero, then digits, all within the width. When the width runs
// out the library still reads one more character and pushes it back, so
// every step ends with a peek.
inline int scan_number(InStream* in, int width, int base,
                       ScannedInteger* value) {
  int c = skip_space(in);
  if (c == EOF) return EOF;

  value->negative = 0;
  value->overflow = 0;
  value->magnitude = 0;
  int digits = 0;
  if (c == '-' || c == '+') {
    value->negative = c == '-';
    in_consume(in, 1);
    --width;
    c = in_peek(in);
  }
  if (width != 0 && c == '0') {
    in_consume(in, 1);
    --width;
    digits = 1;
    c = in_peek(in);
    if (base == 16 && width != 0 && (c == 'x' || c == 'X')) {
      // The prefix is taken even when no digit follows: "0x" alone is zero.
      in_consume(in, 1);
      --width;
      c = in_peek(in);
    }
  }

  const uint64_t limit = UINT64_MAX / (unsigned)base;
  const unsigned limit_digit = (unsigned)(UINT64_MAX % (unsigned)base);
  uint64_t magnitude = 0;
  int overflow = 0;
  while (width != 0 && c != EOF) {
    const unsigned char* p = in_bytes(in);
    size_t ready = in_count(in);
    size_t n = ready < (size_t)width ? ready : (size_t)width;
    size_t i = 0;
    for (; i < n; ++i) {
      unsigned d = char_table.classes[p[i]];
      if (d >= (unsigned)base) break;
      if (magnitude > limit || (magnitude == limit && d > limit_digit)) {
        overflow = 1;
      }
      magnitude = magnitude * (unsigned)base + d;
    }
    in_consume(in, i);
    width -= (int)i;
    digits += (int)i;
    if (i < n) break;  // stopped at a character that is no digit
    c = in_peek(in);
  }

  if (digits == 0) return 0;
  value->overflow = overflow;
  value->magnitude = overflow ? UINT64_MAX : magnitude;
  return 1;
}

// Floating text. The library collects the matched characters and converts
// them with strtof, strtod or strtold. The text can be of any length, so it
// is rewritten here as it is read: at most MAX_DIGITS significant digits,
// one more digit 1 standing for any nonzero digits dropped after them, and
// the position of the point folded into the exponent. Every value that the
// conversion must tell apart by rounding (a point halfway between two
// neighbouring long doubles, subnormals included) has fewer than 11600
// significant digits, so the rewritten text converts to the very same value.
enum {
  MAX_DIGITS = 12000,
  FLOAT_TEXT_SIZE = MAX_DIGITS + 48,
  // Exponents beyond these bounds give infinity or zero whatever the digits.
  EXPONENT_CLAMP = 1000000,
};
const int64_t EXPONENT_CAP = INT64_C(1000000000000000);

struct FloatText {
  char text[FLOAT_TEXT_SIZE];
};

// Appends the decimal digits of v (any sign) at p; returns the new end.
char* put_int64(char* p, int64_t v) {
  uint64_t u = (uint64_t)v;
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Reads what "%f" reads and leaves in `out` a text that strtod converts to
// the value the library would store. Returns 1, 0 or EOF as the conversion.
int scan_float_text(InStream* in, FloatText* out) {
  int c = skip_space(in);
  if (c == EOF) return EOF;

  char* t = out->text;
  int negative = 0;
  if (c == '-' || c == '+') {
    negative = c == '-';
    in_consume(in, 1);
    c = in_peek(in);
    if (c == EOF) return 0;
  }
  if (negative) *t++ = '-';

  // "nan", "inf" and "infinity" in any case. A letter that breaks the word
  // is taken too: the library has read it and cannot push back the rest.
  // The library's scanner takes no "(chars)" after "nan": a parenthesis
  // there is left unread.
  if (lower(c) == 'n' || lower(c) == 'i') {
    const char* word = lower(c) == 'n' ? "nan" : "inf";
    in_consume(in, 1);
    for (int i = 1; i < 3; ++i) {
      c = in_peek(in);
      if (c == EOF) return 0;
      in_consume(in, 1);
      if (lower(c) != word[i]) return 0;
    }
    if (word[0] == 'i' && lower(in_peek(in)) == 'i') {
      in_consume(in, 1);
      for (const char* rest = "nity"; *rest != '\0'; ++rest) {
        c = in_peek(in);
        if (c == EOF) return 0;
        in_consume(in, 1);
        if (lower(c) != *rest) return 0;
      }
    }
    memcpy(t, word, 4);
    return 1;
  }

  int hex = 0;
  int got_digit = 0;  // a mantissa digit; the zero before an "x" is none
  int got_dot = 0;
  int got_e = 0;
  int after_e = 0;  // the last character taken was the exponent letter
  int exp_char = 'e';
  char* digits = t;
  if (c == '0') {
    in_consume(in, 1);
    c = in_peek(in);
    if (lower(c) == 'x') {
      hex = 1;
      exp_char = 'p';
      in_consume(in, 1);
      c = in_peek(in);
      *t++ = '0';
      *t++ = 'x';
      digits = t;
    } else {
      got_digit = 1;  // a leading zero: not significant
    }
  }

  const int base = hex ? 16 : 10;
  int significant = 0;
  int sticky = 0;
  int64_t shift = 0;  // digit positions to add to the exponent
  int exp_negative = 0;
  int exp_digits = 0;
  int64_t exponent = 0;
  while (c != EOF) {
    unsigned d = char_table.classes[c];
    if (d < 10 || (d < 16 && hex && !got_e)) {
      if (got_e) {
        exponent = exponent * 10 + d;
        if (exponent > EXPONENT_CAP) exponent = EXPONENT_CAP;
        exp_digits = 1;
      } else if (significant == 0 && d == 0) {
        if (got_dot) --shift;  // a zero before the first significant digit
      } else if (significant < MAX_DIGITS) {
        digits[significant++] = hex_digits[d];
        if (got_dot) --shift;
      } else {
        if (d != 0) sticky = 1;
        if (!got_dot) ++shift;
      }
      got_digit = 1;
      after_e = 0;
    } else if (after_e && (c == '-' || c == '+')) {
      exp_negative = c == '-';
      after_e = 0;
    } else if (got_digit && !got_e && lower(c) == exp_char) {
      got_e = got_dot = 1;
      after_e = 1;
    } else if (!got_dot && c == '.') {
      got_dot = 1;
    } else {
      break;  // not part of the number: left unread
    }
    in_consume(in, 1);
    c = in_peek(in);
  }

  if (!got_digit) {
    // Only a sign, a point or "0x" was taken. strtod fails on the first two;
    // after "0x." it takes the zero before the x.
    if (!hex || !got_dot) return 0;
    t = out->text + negative;
    *t++ = '0';
    *t = '\0';
    return 1;
  }
  if (significant == 0) {
    *digits++ = '0';
    *digits = '\0';
    return 1;
  }
  t = digits + significant;
  if (sticky) {
    *t++ = '1';
    --shift;
  }
  // Only texts of petabytes could shift this far; the clamp below keeps
  // the arithmetic defined for them too.
  if (shift > EXPONENT_CAP) shift = EXPONENT_CAP;
  if (shift < -EXPONENT_CAP) shift = -EXPONENT_CAP;
  int64_t e = shift * (base == 16 ? 4 : 1);
  if (exp_digits) e += exp_negative ? -exponent : exponent;
  if (e > EXPONENT_CLAMP) e = EXPONENT_CLAMP;
  if (e < -EXPONENT_CLAMP) e = -EXPONENT_CLAMP;
  *t++ = (char)exp_char;
  t = put_int64(t, e);
  *t = '\0';
  return 1;
}

}  // namespace

int scan_integer(InStream* in, int width, char letter, ScannedInteger* value) {
  const int base = letter == 'x' ? 16 : 10;
  int result = scan_integer_in_window(in, width, base, value);
  if (result != SCAN_UNDECIDED) return result;
  return scan_number(in, width, base, value);
}

int scan_hex_pair(InStream* in, unsigned* value) {
  ScannedInteger number;
  int result = scan_number(in, 2, 16, &number);
  if (result == 1) {
    // "%x" stores an unsigned int: a minus sign negates modulo 2^32.
    unsigned magnitude = (unsigned)number.magnitude;
    *value = number.negative ? 0u - magnitude : magnitude;
  }
  return result;
}

int scan_float(InStream* in, float* value) {
  int fast = scan_floating_in_window(in, value);
  if (fast != SCAN_UNDECIDED) return fast;
  FloatText text;
  int result = scan_float_text(in, &text);
  if (result == 1) *value = strtof(text.text, nullptr);
  return result;
}

int scan_double(InStream* in, double* value) {
  int fast = scan_floating_in_window(in, value);
  if (fast != SCAN_UNDECIDED) return fast;
  FloatText text;
  int result = scan_float_text(in, &text);
  if (result == 1) *value = strtod(text.text, nullptr);
  return result;
}

int scan_long_double(InStream* in, long double* value) {
  FloatText text;
  int result = scan_float_text(in, &text);
  if (result == 1) *value = strtold(text.text, nullptr);
  return result;
}

int scan_char(InStream* in, int* value) {
  int c = skip_space(in);
  if (c == EOF) return EOF;
  in_consume(in, 1);
  *value = c;
  return 1;
}

int scan_quoted_string(InStream* in, int max_chars, char* buffer,
                       int64_t* taken) {
  *taken = 0;
  int c = skip_space(in);
  if (c == EOF) return EOF;
  if (c != '"') return 0;
  in_consume(in, 1);
  c = in_peek(in);
  if (c == EOF) return EOF;
  if (c == '"') return 0;

  // Up to max_chars characters up to a quotation mark. Once max_chars are
  // stored nothing more is read; before that, the end of the text ends the
  // string with the indicator set.
  int64_t count = 0;
  for (;;) {
    const unsigned char* p = in_bytes(in);
    size_t ready = in_count(in);
    size_t want = (size_t)(max_chars - count);
    size_t n = ready < want ? ready : want;
    const void* quote = memchr(p, '"', n);
    if (quote != nullptr) n = (size_t)((const unsigned char*)quote - p);
    memcpy(buffer + count, p, n);
    in_consume(in, n);
    count += (int64_t)n;
    if (quote != nullptr || count == max_chars) break;
    if (in_fill(in) == 0) {
      in_mark_end(in);
      break;
    }
  }
  buffer[count] = '\0';
  *taken = count;
  return 1;
}

// value_field.h - the field of one printed floating value (sign, head,
// zeros, tail, padded to its width), shared by the ways of value_text.cc
// and long_double_text.cc; and the short ways of a long double that
// value_text.cc keeps beside the double's. Internal to value_text.
#ifndef QJ_DUMP_VALUE_FIELD_H_
#define QJ_DUMP_VALUE_FIELD_H_

#include <cstdint>

#include "dump/line_text.h"

// One printed value before padding: sign, head, zeros, tail.
struct Field {
  char sign;              // 0, '-' or ' '
  const char* head;       // digits (and the decimal point)
  int64_t head_length;
  int64_t zeros;          // zeros after the head
  const char* tail;       // the exponent, or nothing
  int64_t tail_length;
  int zero_pad;           // fill the width with zeros after the sign
};

// Appends `field` right-aligned in `width` characters; a negative width
// left-aligns it in -width characters and fills with spaces, as the "*"
// width of printf does.
inline void put_field(LineText* line, int width, const Field& field) {
  int64_t w = width;
  int left = 0;
  if (w < 0) {
    left = 1;
    w = -w;
  }
  int64_t length = (field.sign != 0) + field.head_length + field.zeros +
                   field.tail_length;
  int64_t pad = w > length ? w - length : 0;

  if (!left && !field.zero_pad) line_append_repeat(line, ' ', pad);
  if (field.sign != 0) line_append_char(line, field.sign);
  if (!left && field.zero_pad) line_append_repeat(line, '0', pad);
  line_append(line, field.head, field.head_length);
  line_append_repeat(line, '0', field.zeros);
  line_append(line, field.tail, field.tail_length);
  if (left) line_append_repeat(line, ' ', pad);
}

// The sign character of a floating value (negative is 0 or 1): the zero
// conversions carry the space flag, which puts a space where a minus sign
// would go. Signs in data are as good as random, so no branch takes them.
inline char float_sign(int negative, int zero) {
  int minus = -negative;
  return (char)(('-' & minus) | ((zero ? ' ' : 0) & ~minus));
}

// Appends "inf" or "nan" with its sign. glibc pads these with spaces even
// under the zero flag, but keeps the space flag's space.
inline void put_special(LineText* line, int is_nan, int negative, int width,
                 int zero) {
  Field field = {float_sign(negative, zero), is_nan ? "nan" : "inf", 3,
                 0, "", 0, 0};
  put_field(line, width, field);
}

// Splits the digits of an exact formatter into head and tail: the tail is
// the exponent of an "e" form, and the extra zeros go between.
inline void split_exponent(Field* field, const char* text, int64_t length,
                           int exp) {
  field->head = text;
  field->head_length = length;
  field->tail = "";
  field->tail_length = 0;
  if (!exp) return;
  int64_t e = length;
  while (e > 0 && text[e - 1] != 'e') --e;
  if (e == 0) return;
  field->head_length = e - 1;
  field->tail = text + e - 1;
  field->tail_length = length - (e - 1);
}

// Room for a double in either notation at its exact precision: 309 digits
// before the point and 1074 after it, or 768 significant digits and an
// exponent.
inline constexpr int DOUBLE_TEXT = 1500;

#ifdef __SIZEOF_INT128__
// The short ways for a long double m * 2^q that a double does not hold (see
// value_text.cc); 0, having appended nothing, for any other value.
int append_long_short(LineText* line, uint64_t m, int q, uint64_t significand,
                      int e, int negative, int width, int precision, int zero,
                      int exp);
#endif

#endif  // QJ_DUMP_VALUE_FIELD_H_

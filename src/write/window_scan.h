// window_scan.h - the common cases of the integer and floating scans, taken
// straight from the bytes that an InStream already holds.
//
// A window scan decides only texts whose every character that the full scan
// would look at, the one it leaves unread included, lies in the window: then
// no refill and no end of the text can play a part, and the result is that
// of the full scan. Anything else (a text running to the window's end, an
// overflow, a form the scan handles rarely) gives SCAN_UNDECIDED with the
// stream untouched, and the caller runs the full scan of text_scan.h.
#ifndef QJ_WRITE_WINDOW_SCAN_H_
#define QJ_WRITE_WINDOW_SCAN_H_

#include <charconv>
#include <cstdint>
#include <system_error>

#include "platform/in_stream.h"
#include "write/char_classes.h"
#include "write/text_scan.h"

enum { SCAN_UNDECIDED = -2 };

// "%<width>ld", "%<width>lu" or "%<width>lx" (base 10 or 16) where it
// converts a value. Magnitudes of up to 19 decimal or 15 hexadecimal digits
// cannot pass 64 bits; longer digit runs are left to the full scan.
inline int scan_integer_in_window(InStream* in, int width, int base,
                                  ScannedInteger* value) {
  const unsigned char* p = in->data + in->next;
  const unsigned char* end = in->data + in->end;
  while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
  if (p == end) return SCAN_UNDECIDED;

  int negative = 0;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
    --width;
  }
  int digits = 0;
  if (width != 0 && p < end && *p == '0') {
    ++p;
    --width;
    digits = 1;
    if (base == 16 && width != 0 && p < end && (*p == 'x' || *p == 'X')) {
      ++p;
      --width;
    }
  }
  const int most = base == 16 ? 15 : 19;
  int limit = width < most ? width : most;
  uint64_t magnitude = 0;
  const unsigned char* stop = end - p > limit ? p + limit : end;
  const unsigned char* first = p;
  unsigned d;
  while (p < stop && (d = char_table.classes[*p]) < (unsigned)base) {
    magnitude = magnitude * (unsigned)base + d;
    ++p;
  }
  const int run = (int)(p - first);
  // The full scan looks at the character after the text, within the window.
  if (p == end) return SCAN_UNDECIDED;
  if (run == limit && limit < width && char_table.classes[*p] < (unsigned)base)
    return SCAN_UNDECIDED;  // more digits than the fast sum may take
  if (digits + run == 0) return SCAN_UNDECIDED;  // a matching failure
  value->negative = negative;
  value->overflow = 0;
  value->magnitude = magnitude;
  in->next = (size_t)(p - in->data);
  return 1;
}

// Finds a plain decimal number at the stream's position, after white space:
// an optional sign, digits with at most one point among them (one digit at
// least), an optional exponent letter with an optional sign and one digit at
// least, followed in the window by white space. For that text the floating
// scan takes exactly these characters, and the value it stores is the
// correctly rounded one, which std::from_chars gives too. Returns 1 with
// [*from, *to) the text (without a plus sign, which from_chars refuses).
inline int find_decimal_in_window(const InStream* in, const char** from,
                                  const char** to) {
  const unsigned char* p = in->data + in->next;
  const unsigned char* end = in->data + in->end;
  while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
  if (end - p > 100) end = p + 100;  // a longer text goes the full way
  const unsigned char* start = p;
  if (p < end && (*p == '-' || *p == '+')) {
    if (*p == '+') ++start;
    ++p;
  }
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9') ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int exponent_digits = 0;
    while (p < end && *p >= '0' && *p <= '9') ++p, ++exponent_digits;
    if (exponent_digits == 0) return 0;
  }
  if (p == end || char_table.classes[*p] != CLASS_SPACE) return 0;
  *from = (const char*)start;
  *to = (const char*)p;
  return 1;
}

// "%f" and "%lf" where the text is a plain decimal number that converts
// without a range error (an infinity or a zero from nonzero digits goes the
// full way, where the C library decides it).
template <typename T>
inline int scan_floating_in_window(InStream* in, T* value) {
  const char* from;
  const char* to;
  if (!find_decimal_in_window(in, &from, &to)) return SCAN_UNDECIDED;
  T v;
  std::from_chars_result r = std::from_chars(from, to, v);
  if (r.ec != std::errc() || r.ptr != to) return SCAN_UNDECIDED;
  *value = v;
  in->next = (size_t)((const unsigned char*)to - in->data);
  return 1;
}

#endif  // QJ_WRITE_WINDOW_SCAN_H_

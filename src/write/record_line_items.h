// record_line_items.h - the readers of one item's values within a line, and
// of a whole pass, for record_line.cc and record_line_spans.cc: each file
// makes one form of them (without and with the spans of the values' texts),
// so that the compiler takes them inline in each as in a single caller.
// Internal to the writer.
#ifndef QJ_WRITE_RECORD_LINE_ITEMS_H_
#define QJ_WRITE_RECORD_LINE_ITEMS_H_

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "format/item_tables.h"
#include "format/record_plan.h"
#include "format/value_codec.h"
#include "platform/in_stream.h"
#include "write/char_classes.h"
#include "write/integer_range.h"
#include "write/shown_decimal.h"
#include "write/text_scan.h"
#include "write/window_scan.h"

// The largest magnitude of 64 bits, as the 20 digits that a longer decimal
// text is compared with.
static const char largest_u64[] = "18446744073709551615";

// Stores the `size` bytes of an integer at `at`, in the file's order.
// Least significant byte first, all 8 bytes are stored in one go: those
// past `size` are the next value's room, or unused.
static inline void store_integer(int size, int reverse, uint64_t value,
                                 unsigned char* at) {
  if (reverse) {
    for (int i = 0; i < size; ++i)
      at[size - 1 - i] = (unsigned char)(value >> (8 * i));
  } else if (std::endian::native == std::endian::little) {
    memcpy(at, &value, 8);
  } else {
    for (int i = 0; i < 8; ++i) at[i] = (unsigned char)(value >> (8 * i));
  }
}

// 1 when p[0..W) are hexadecimal digits and p[W] is white space; *value
// gets the digits' value. A class that is no digit has a bit of 16 or
// above, which `classes` keeps.
template <int W>
static inline int hex_digits_of(const unsigned char* p, uint64_t* value) {
  const unsigned char* const table = char_table.classes;
  unsigned classes = 0;
  uint64_t m = 0;
  for (int i = 0; i < W; ++i) {
    const unsigned d = table[p[i]];
    classes |= d;
    m = m << 4 | d;
  }
  *value = m;
  return classes < 16 && table[p[W]] == CLASS_SPACE;
}

// Reads the integers of one item as "%<width>ld", "%<width>lu" or
// "%<width>lx" would, each after the white space before it within the line
// (whose end `line_end` is a '\n'): a sign, digits of the base, then white
// space. Returns the end of the text taken, or null. With `spans`, each
// value's text goes there as its first character and the one after it.
template <int base, bool spans>
static const unsigned char* read_integers(const PlanItem& item,
                                          const unsigned char* p,
                                          const unsigned char* line_end,
                                          unsigned char* at,
                                          const unsigned char** span) {
  // Copies, which the stores of bytes cannot touch, so that they stay in
  // registers.
  const int count = item.count;
  const int size = item.size;
  const int reverse = item.reverse;
  const int width = item.line_width;
  const uint64_t unsigned_most = item.unsigned_most;
  const IntegerRange range = item.range;
  const unsigned char* const table = char_table.classes;
  for (int k = 0; k < count; ++k) {
    if (*p == ' ') ++p;  // the dump's one separator
    while (table[*p] == CLASS_SPACE && p != line_end) ++p;
    if (spans) *span++ = p;
    // The dump's own form of a hexadecimal value of 1, 2 or 4 bytes first:
    // exactly `width` digits, then white space, with no sign.
    uint64_t m = 0;
    if (base == 16 && line_end - p >= width &&
        (width == 4   ? hex_digits_of<4>(p, &m)
         : width == 2 ? hex_digits_of<2>(p, &m)
         : width == 8 ? hex_digits_of<8>(p, &m)
                      : 0) &&
        m <= unsigned_most) {
      store_integer(size, reverse, m, at);
      at += size;
      p += width;
      if (spans) *span++ = p;
      continue;
    }
    ScannedInteger scanned;
    scanned.negative = *p == '-';
    scanned.overflow = 0;
    const int sign = *p == '-' || *p == '+';
    p += sign;
    const unsigned char* const first = p;
    m = 0;
    unsigned d;
    // The line end stops the loop at the latest.
    while ((d = table[*p]) < (unsigned)base) {
      m = m * base + d;
      ++p;
    }
    const int64_t digits = p - first;
    // No digit, a text that goes on with something else ("0x", "1.5"), or
    // one that the width cuts: the per-item scans decide those.
    if (digits == 0 || table[*p] != CLASS_SPACE ||
        digits + sign > (int64_t)width)
      return nullptr;
    // 16 hexadecimal digits are 64 bits at most; 20 decimal ones may be more.
    if (base == 16 ? digits > 16
                   : digits > 19 &&
                         (digits > 20 || memcmp(first, largest_u64, 20) > 0))
      return nullptr;
    scanned.magnitude = m;
    uint64_t value;
    if (!in_range(range, scanned, &value)) return nullptr;
    store_integer(size, reverse, value, at);
    at += size;
    if (spans) *span++ = p;
  }
  return p;
}

// Scans one floating value of text[0..n) with the full scan, as the per-item
// scans would where they stand at `text`: their result, when the scan stops
// before the end of those bytes (on white space, whose n-th byte is a line
// end), since then it has looked at no character that lies past them. *taken
// gets the characters it takes. 0 for a failed scan or one that met the end.
template <typename T>
static int scan_in_line(const unsigned char* text, size_t n, T* value,
                        size_t* taken) {
  InStream line;
  in_open_memory(&line, text, n);
  int result = sizeof(T) == sizeof(float) ? scan_float(&line, (float*)value)
                                          : scan_double(&line, (double*)value);
  if (result != 1 || line.eof) return 0;
  *taken = (size_t)in_tell(&line);
  return 1;
}

// One value of a floating item, after the white space before it within the
// line, as "%f" or "%lf" reads it: a plain decimal number by the window
// scan's own conversion, any other text ("nan", "-inf", "0x1p3") by the full
// scan. Returns the end of the text taken, or null. *decimal gets the plain
// decimal's digits and power, or no digits for another text.
template <typename T>
static const unsigned char* read_floating(const unsigned char* p,
                                          const unsigned char* line_end,
                                          T* value, TextDecimal* decimal) {
  WindowDecimal d;
  // Up to the line end, which ends the last number of the line.
  if (find_decimal(p, line_end + 1, &d) && decimal_value(d, value)) {
    // Past 16 significant digits the digits may have lost their top.
    *decimal = {d.exact ? d.digits : 0, d.power, d.negative};
    return (const unsigned char*)d.to;
  }
  *decimal = {0, 0, 0};
  size_t taken = 0;
  if (!scan_in_line(p, (size_t)(line_end + 1 - p), value, &taken))
    return nullptr;
  return p + taken;
}

// Reads the floating values of one item as "%f" (a float) or "%lf" (a double,
// and a half from it) would, each followed by white space within the line.
// Returns the end of the text taken, or null. With `spans`, as
// read_integers, and each value's decimal at *decimal, one after another.
template <bool spans>
static const unsigned char* read_floatings(const PlanItem& item,
                                           const unsigned char* p,
                                           const unsigned char* line_end,
                                           unsigned char* at,
                                           const unsigned char** span,
                                           TextDecimal* decimal) {
  // Copies, which the stores of bytes cannot touch.
  const int count = item.count;
  const int path = item.line_path;
  const int size = item.size;
  const int reverse = item.reverse;
  for (int k = 0; k < count && p != nullptr; ++k) {
    TextDecimal unused;
    TextDecimal* found = spans ? decimal++ : &unused;
    if (spans) {
      // Where the scan's text starts, after the white space it passes.
      while (char_table.classes[*p] == CLASS_SPACE && p != line_end) ++p;
      *span++ = p;
    }
    if (path == LINE_F32) {
      float value;
      p = read_floating(p, line_end, &value, found);
      if (p == nullptr) return nullptr;
      float_to_bytes(value, at);
    } else {
      double value;
      p = read_floating(p, line_end, &value, found);
      if (p == nullptr) return nullptr;
      if (path == LINE_F64) {
        double_to_bytes(value, at);
      } else if (!half_to_bytes(value, at)) {  // beyond the largest half
        return nullptr;
      }
    }
    to_file_order(at, size, reverse);
    at += size;
    if (spans) *span++ = p;
  }
  return p;
}

template <bool spans>
static const unsigned char* read_line(const RecordPlan& plan,
                                      const unsigned char* text,
                                      const unsigned char* end,
                                      unsigned char* bytes,
                                      const unsigned char** span,
                                      TextDecimal* decimal) {
  const unsigned char* p = text;
  while (p < end && char_table.classes[*p] == CLASS_SPACE) ++p;
  if (p == end) return nullptr;
  const unsigned char* line_end =
      (const unsigned char*)memchr(p, '\n', (size_t)(end - p));
  if (line_end == nullptr) return nullptr;

  unsigned char* at = bytes;
  for (int i = 0; i < plan.item_count && p != nullptr; ++i) {
    const PlanItem& item = plan.items[i];
    switch (item.line_path) {
      case LINE_DECIMAL:
        p = read_integers<10, spans>(item, p, line_end, at, span);
        break;
      case LINE_HEX:
        p = read_integers<16, spans>(item, p, line_end, at, span);
        break;
      default:
        p = read_floatings<spans>(item, p, line_end, at, span, decimal);
        if (spans) decimal += item.count;
        break;
    }
    at += item.count * item.size;
    if (spans) span += 2 * item.count;
  }
  return p;
}

#endif  // QJ_WRITE_RECORD_LINE_ITEMS_H_

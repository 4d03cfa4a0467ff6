// export_values.h - the text of values in the export (record_export.cc):
// the record's text being built, floating values as their shortest text,
// halves by a table made as they are met, integers in decimal; and the fast
// path of records at hand (export_values.cc), which writes a record of
// integers and IEEE values straight from its bytes as the general way
// would. Internal to the export.
#ifndef QJ_DUMP_EXPORT_VALUES_H_
#define QJ_DUMP_EXPORT_VALUES_H_

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dump/float_shortest.h"
#include "dump/record_export.h"
#include "format/item_tables.h"
#include "format/record_plan.h"
#include "format/value_codec.h"
#include "platform/out_stream.h"

struct HalfText;

// What one export works in, its own: the text of the record being built
// (`failed` is set when it could not grow; what would have been written is
// then dropped), and the texts of the halves met so far.
enum {
  EXPORT_NO_MEMORY = 1,  // failed: the memory could not be had
  EXPORT_TOO_WIDE,       // failed: a record's text would pass DUMP_TEXT_MOST
};
struct ExportLine {
  char* text;
  size_t length;
  size_t capacity;
  int failed;  // 0, or why the text could not grow
  HalfText* halves;  // 65536 of them, made on the first half; null before,
                     // or when that memory could not be had
};

// Room for the longest text of one value: a long double's shortest digits
// with its sign and exponent, or an escaped character unit.
constexpr size_t VALUE_ROOM = 64;

// Grows the text to hold n more bytes; null (with `failed` set) when that
// memory cannot be had, or the text would pass DUMP_TEXT_MOST.
char* grow(ExportLine* line, size_t n);

// Room for n more bytes at the end of the text, or null when memory ran out.
inline char* room(ExportLine* line, size_t n) {
  if (line->capacity - line->length >= n) return line->text + line->length;
  return grow(line, n);
}

inline void put_text(ExportLine* line, const char* s, size_t n) {
  char* at = room(line, n);
  if (at == nullptr) return;
  memcpy(at, s, n);
  line->length += n;
}

inline void put_char(ExportLine* line, char c) { put_text(line, &c, 1); }

// The shortest text of a finite float or double is our own, as to_chars
// writes it but in a fraction of the time (where the compiler has 128-bit
// integers, which its products need); a long double's is the library's.
#ifdef QJ_HAVE_SHORTEST
static_assert(SHORTEST_ROOM <= VALUE_ROOM);
inline char* shortest_text(char* at, float value) {
  return write_shortest_float(at, value);
}
inline char* shortest_text(char* at, double value) {
  return write_shortest_double(at, value);
}
#else
inline char* shortest_text(char* at, float value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}
inline char* shortest_text(char* at, double value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}
#endif
inline char* shortest_text(char* at, long double value) {
  return std::to_chars(at, at + VALUE_ROOM, value).ptr;
}

// Writes a floating value at `at`, which has VALUE_ROOM bytes, and returns
// the end: the shortest text that reads back to the same value of its type.
// Infinities and NaNs are no numbers in JSON: they are the strings "inf",
// "-inf" and "nan" there, and that text unquoted in CSV. A negative zero is
// "-0.0", since "-0" reads back as the integer 0, without its sign.
template <typename Real>
char* write_real(char* at, Real value, int style) {
  if (std::isnan(value) || std::isinf(value)) {
    const char* name = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    size_t n = strlen(name);
    if (style == EXPORT_JSON) *at++ = '"';
    memcpy(at, name, n);
    at += n;
    if (style == EXPORT_JSON) *at++ = '"';
    return at;
  }
  if (value == 0 && std::signbit(value)) {
    memcpy(at, "-0.0", 4);
    return at + 4;
  }
  return shortest_text(at, value);
}

template <typename Real>
void put_real(ExportLine* line, Real value, int style) {
  char* at = room(line, VALUE_ROOM);
  if (at == nullptr) return;
  line->length += (size_t)(write_real(at, value, style) - at);
}

// The text of each finite, non-zero half, by its 16 bits, made the first
// time that half is met: finding the shortest digits takes a few
// conversions, and a file of halves holds at most 65536 different ones.
struct HalfText {
  unsigned char length;  // 0: not made yet
  char text[15];
};


// Makes the text of a finite, non-zero half: the shortest that reads back
// to the same half (five digits always do), written as to_chars writes the
// double that those digits read as, so that it has the form of the others.
// It is kept in line->halves when those can be had, else in *made_here.
const HalfText& make_half_text(ExportLine* line, uint32_t bits,
                               HalfText* made_here);

// write_real for a half float, given as its 16 bits and widened exactly to
// a double. Stores 15 bytes whatever the length of the text.
inline char* write_half(ExportLine* line, char* at, uint32_t bits,
                        int style) {
  if ((bits & 0x7fff) == 0 || (bits & 0x7c00) == 0x7c00)
    return write_real(at, half_bits_to_double(bits), style);
  HalfText made_here;
  const HalfText& made = line->halves != nullptr &&
                                 line->halves[bits].length != 0
                             ? line->halves[bits]
                             : make_half_text(line, bits, &made_here);
  memcpy(at, made.text, sizeof made.text);
  return at + made.length;
}

// integer_forms with every form in decimal: hex types are JSON numbers too.
struct DecimalForms {
  IntegerForm forms[TYPE_COUNT];
};

constexpr DecimalForms make_decimal_forms() {
  DecimalForms decimal = {};
  for (int type = 0; type < TYPE_COUNT; ++type) {
    decimal.forms[type] = integer_forms[type];
    decimal.forms[type].hex = 0;
  }
  return decimal;
}

constexpr DecimalForms decimal_forms = make_decimal_forms();

inline const IntegerForm& decimal_form(int type) {
  return decimal_forms.forms[type];
}

// The JSON keys of a format with names, each as it stands before its item's
// values: "NAME": for one value, "NAME":[ for a run. An unnamed item is
// keyed by its place in the format, "_3" for the third; ignored bytes have
// no key, since they show nothing.
struct ExportKeys {
  char text[MAX_FORMAT_ITEMS][MAX_ITEM_NAME + 8];
  unsigned char length[MAX_FORMAT_ITEMS];
  unsigned char array[MAX_FORMAT_ITEMS];  // the item's values make a run
  size_t room;  // bytes all the keys take, with a bracket and comma each
};

void make_export_keys(const RecordPlan& plan, ExportKeys* keys);

// The name of item i in a header or key: its own, or "_" and its place.
// Returns the length written at `at`, which has MAX_ITEM_NAME + 1 bytes.
size_t item_key(const RecordPlan& plan, int i, char* at);

// Writes one record of a plan with export_fast set from `bytes` (which hold
// it all) into the output's buffer, as a JSON array or a CSV row; a JSON
// object when `keys` is not null.
void export_fast(ExportLine* line, const RecordPlan& plan,
                 const unsigned char* bytes, OutStream* out, int style,
                 const ExportKeys* keys);

#endif  // QJ_DUMP_EXPORT_VALUES_H_

// scan_kinds.cc - the writer's reference reading of one value, by type code.
#include "write/scan_kinds.h"

#include <climits>
#include <cstdint>

#include "format/item_tables.h"
#include "format/value_codec.h"
#include "write/value_scan.h"

static int scan_half_value(const FormatItem&, int, InStream* text,
                           unsigned char* bytes, Failure* failure) {
  double value;
  if (read_floating(text, &value) != 1) return STEP_FAILED;
  failure->yielded = 1;
  // A finite value that rounds beyond the largest half is refused.
  if (!half_to_bytes(value, bytes)) return STEP_FAILED;
  return STEP_DONE;
}

static int scan_float_value(const FormatItem&, int, InStream* text,
                            unsigned char* bytes, Failure*) {
  float value;
  if (read_floating(text, &value) != 1) return STEP_FAILED;
  float_to_bytes(value, bytes);
  return STEP_DONE;
}

static int scan_real48_value(const FormatItem&, int, InStream* text,
                             unsigned char* bytes, Failure* failure) {
  double value;
  if (read_floating(text, &value) != 1) return STEP_FAILED;
  failure->yielded = 1;
  // Values the six-byte real cannot hold are refused.
  if (!double_to_real48(value, bytes)) return STEP_FAILED;
  return STEP_DONE;
}

static int scan_double_value(const FormatItem&, int, InStream* text,
                             unsigned char* bytes, Failure*) {
  double value;
  if (read_floating(text, &value) != 1) return STEP_FAILED;
  double_to_bytes(value, bytes);
  return STEP_DONE;
}

static int scan_f80_value(const FormatItem&, int, InStream* text,
                          unsigned char* bytes, Failure*) {
  long double value;
  if (scan_long_double(text, &value) != 1) return STEP_FAILED;
  f80_to_bytes(value, bytes);
  return STEP_DONE;
}

// "%c": one byte, or a two-byte unit whose high byte is zero. A backspace
// is the cut-record marker.
static int scan_char_value(const FormatItem&, int size, InStream* text,
                           unsigned char* bytes, Failure*) {
  int value;
  if (scan_char(text, &value) != 1) return STEP_FAILED;
  if (value == '\b') return STEP_CUT;
  unsigned_to_bytes((uint32_t)(value & 0xff), size, bytes);
  return STEP_DONE;
}

const ScanKind scan_kinds[] = {
    {nullptr},             // T_IGNORE: its bytes are passed over
    {scan_integer_value},  // T_S8
    {scan_integer_value},  // T_S16
    {scan_integer_value},  // T_S24
    {scan_integer_value},  // T_S32
    {scan_integer_value},  // T_S64
    {scan_integer_value},  // T_U8
    {scan_integer_value},  // T_U16
    {scan_integer_value},  // T_U24
    {scan_integer_value},  // T_U32
    {scan_integer_value},  // T_U64
    {scan_integer_value},  // T_X8
    {scan_integer_value},  // T_X16
    {scan_integer_value},  // T_X24
    {scan_integer_value},  // T_X32
    {scan_integer_value},  // T_X64
    {scan_half_value},     // T_F16
    {scan_float_value},    // T_F32
    {scan_real48_value},   // T_REAL48
    {scan_double_value},   // T_F64
    {scan_f80_value},      // T_F80
    {scan_char_value},     // T_CHAR
    {nullptr},             // T_STRZ: a quoted field, read by scan_field
    {nullptr},             // T_STR8
    {nullptr},             // T_STR16
    {nullptr},             // T_STR32
};
static_assert(sizeof scan_kinds / sizeof *scan_kinds == TYPE_COUNT);

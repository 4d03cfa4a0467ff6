// integer_range.h - the range that a scanned integer is judged against
// before its bits are written, shared by the writer's per-item scans and its
// whole-line reading of a record.
#ifndef QJ_WRITE_INTEGER_RANGE_H_
#define QJ_WRITE_INTEGER_RANGE_H_

#include <cstdint>

#include "format/item_tables.h"
#include "format/record_format.h"
#include "write/text_scan.h"

// The range of an integer type as a scanned value is judged against it: a
// magnitude may reach negative_limit after a minus sign and positive_limit
// without; the value, negated after a minus sign, is masked with `word` and
// may then reach `most`.
struct IntegerRange {
  uint64_t negative_limit;
  uint64_t positive_limit;
  uint64_t word;
  uint64_t most;
};

// A type of up to 32 bits is judged as a 32-bit C library would store the
// value, a 64-bit one as "%ll" conversions store it, both without their
// clamping: a signed type takes its own range, an unsigned or hexadecimal one
// any magnitude of its word (32 or 64 bits), a minus sign negating it modulo
// the word, and then the mask of a type narrower than 32 bits.
inline IntegerRange integer_range(int type) {
  const int size = type_sizes[type];
  if (integer_forms[type].is_signed) {
    uint64_t low = size == 8 ? (uint64_t)1 << 63 : (uint64_t)1 << 31;
    uint64_t high = low - 1;
    if (size < 4) {
      low = (uint64_t)(-(int64_t)signed_limits[type - T_S8][0]);
      high = (uint64_t)signed_limits[type - T_S8][1];
    }
    return {low, high, UINT64_MAX, UINT64_MAX};
  }
  const uint64_t word = size == 8 ? UINT64_MAX : UINT32_MAX;
  return {word, word, word, size < 4 ? unsigned_masks[size - 1] : word};
}

// Checks a scanned integer against a range and gives the bits to write.
inline int in_range(const IntegerRange& range, const ScannedInteger& scanned,
                    uint64_t* value) {
  if (scanned.overflow) return 0;
  const uint64_t magnitude = scanned.magnitude;
  if (magnitude >
      (scanned.negative ? range.negative_limit : range.positive_limit))
    return 0;
  uint64_t v = (scanned.negative ? 0 - magnitude : magnitude) & range.word;
  if (v > range.most) return 0;
  *value = v;
  return 1;
}

#endif  // QJ_WRITE_INTEGER_RANGE_H_

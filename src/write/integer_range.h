// integer_range.h - the range that a scanned integer is judged against
// before its bits are written, shared by the writer's per-item scans and its
// whole-line reading of a record.
#ifndef QJ_WRITE_INTEGER_RANGE_H_
#define QJ_WRITE_INTEGER_RANGE_H_

#include <cstdint>

#include "format/item_tables.h"
#include "format/record_format.h"
#include "write/text_scan.h"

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

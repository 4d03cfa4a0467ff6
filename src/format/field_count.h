// field_count.h - the count that an earlier field of a record gives an item
// ("data={length}B"), judged against the bounds that a written count has.
//
// Every direction reads the count field's value from the record at hand (the
// dump and the export from its bytes, the plain write from its text, the
// in-place write from the bytes the dump showed) and asks field_count what
// it comes to, so that all of them take and refuse the same counts.
#ifndef QJ_FORMAT_FIELD_COUNT_H_
#define QJ_FORMAT_FIELD_COUNT_H_

#include <cstdint>

#include "format/record_format.h"

enum FieldCountStatus {
  COUNT_OK,
  COUNT_NEGATIVE,   // a signed count field holds a value below zero
  COUNT_TOO_LARGE,  // the values would pass MAX_RECORD_BYTES (or, for
                    // ignored bytes, INT_MAX)
};

struct FieldCount {
  int status;     // FieldCountStatus
  int count;      // the item's count, with COUNT_OK
  char text[24];  // the field's value in decimal, for messages
};

// What the value of the count field `source` gives item `counted` as its
// count. `bits` is the value as the codec loads it (its size bytes in the
// low end, in the processor's order): a signed field's value is its two's
// complement.
FieldCount field_count(const FormatItem& source, uint64_t bits,
                       const FormatItem& counted);

// `counted` with `count` in place of its count field, for the code that
// reads an item of a fixed count.
inline FormatItem with_count(const FormatItem& counted, int count) {
  FormatItem item = counted;
  item.count = count;
  return item;
}

#endif  // QJ_FORMAT_FIELD_COUNT_H_

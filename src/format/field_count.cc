// field_count.cc - the count that an earlier field of a record gives an item.
#include "format/field_count.h"

#include <climits>
#include <cstdio>

#include "format/item_tables.h"

FieldCount field_count(const FormatItem& source, uint64_t bits,
                       const FormatItem& counted) {
  FieldCount result = {COUNT_OK, 0, ""};
  const int size = type_sizes[source.type];
  const int shift = 64 - 8 * size;
  if (shift > 0) bits &= UINT64_MAX >> shift;
  const int is_signed = integer_forms[source.type].is_signed;
  if (is_signed) {
    // Sign-extended from the field's width.
    int64_t value = shift > 0 ? (int64_t)(bits << shift) >> shift
                              : (int64_t)bits;
    snprintf(result.text, sizeof result.text, "%lld", (long long)value);
    if (value < 0) {
      result.status = COUNT_NEGATIVE;
      return result;
    }
  } else {
    snprintf(result.text, sizeof result.text, "%llu",
             (unsigned long long)bits);
  }

  // The same bounds as a count written in the format: the bytes of values
  // a record holds, and an int for bytes that are only passed over.
  int64_t most = INT_MAX;
  if (counted.type != T_IGNORE) {
    int64_t step = item_value_size(counted) + item_pad_size(counted);
    most = MAX_RECORD_BYTES / step;
  }
  if (bits > (uint64_t)most) {
    result.status = COUNT_TOO_LARGE;
    return result;
  }
  result.count = (int)bits;
  return result;
}

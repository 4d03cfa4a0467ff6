// counted_item.h - the count of an item that takes it from an earlier field
// of its record ("data={length}B"), as the dump and the export read it.
#ifndef QJ_DUMP_COUNTED_ITEM_H_
#define QJ_DUMP_COUNTED_ITEM_H_

#include <cstdint>

#include "format/record_format.h"

// Sets *counted to `item` with the count that its count field gives in the
// record at hand (values[] holds the last value of each item read so far,
// as the codec loads it) and returns 1. When the value is no count
// (negative, or past the bounds of a written count), prints the message
// after the lines shown so far and returns 0.
int take_field_count(const RecordFormat& format, const FormatItem& item,
                     const uint64_t* values, int64_t record_start,
                     FormatItem* counted);

#endif  // QJ_DUMP_COUNTED_ITEM_H_

// counted_item.cc - the count of an item from an earlier field of its record.
#include "dump/counted_item.h"

#include <cstdio>

#include "base/messages.h"
#include "format/field_count.h"
#include "platform/out_stream.h"

int take_field_count(const RecordFormat& format, const FormatItem& item,
                     const uint64_t* values, int64_t record_start,
                     FormatItem* counted) {
  const FormatItem& source = format.items[item.count_from - 1];
  FieldCount count = field_count(source, values[item.count_from - 1], item);
  if (count.status != COUNT_OK) {
    out_settle_all();  // the records shown so far go before the message
    fprintf(
        stderr, msg_bad_field_count,
        count.status == COUNT_NEGATIVE ? "Negative count" : "Count too large",
        source.name, count.text, (long long)record_start);
    return 0;
  }
  *counted = with_count(item, count.count);
  return 1;
}

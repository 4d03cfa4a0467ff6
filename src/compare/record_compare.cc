// record_compare.cc - the layout of fixed-size records, and the values of
// one record compared as bytes.
#include "compare/record_compare.h"

#include <cstring>

#include "format/item_tables.h"

int plan_record_layout(const RecordFormat* formats, int format_count,
                       RecordLayout* layout) {
  // Every sum below stays under 2^63: each part is checked against this.
  const int64_t limit = (int64_t)1 << 48;
  *layout = RecordLayout{};
  layout->formats = formats;
  layout->format_count = format_count;
  make_record_plans(formats, format_count, layout->plans);
  for (int f = 0; f < format_count; ++f) {
    const RecordFormat& format = formats[f];
    const int64_t bytes = layout->plans[f].record_bytes;
    if (layout->plans[f].counted) return LAYOUT_COUNTED;
    if (bytes < 0) return LAYOUT_STRING;
    if (bytes > limit) return LAYOUT_TOO_LARGE;
    int64_t repeat = format.repeat > 0 ? format.repeat : 1;
    if (bytes * repeat > limit) return LAYOUT_TOO_LARGE;
    layout->record_bytes[f] = bytes;
    layout->group_bytes += bytes * repeat;
    layout->group_records += repeat;
    if (layout->group_bytes > limit) return LAYOUT_TOO_LARGE;
    if (bytes > layout->largest_record) layout->largest_record = bytes;
  }
  // A format of no bytes at all would hold every byte in one place.
  if (layout->group_bytes == 0) return LAYOUT_TOO_LARGE;
  return LAYOUT_DONE;
}

RecordPlace record_at(const RecordLayout* layout, int64_t origin,
                      int64_t offset) {
  int64_t q = offset - origin;
  int64_t group = q / layout->group_bytes;
  int64_t within = q % layout->group_bytes;
  int64_t start = origin + group * layout->group_bytes;
  int64_t record = group * layout->group_records + 1;
  for (int f = 0; f < layout->format_count; ++f) {
    int64_t bytes = layout->record_bytes[f];
    int64_t repeat =
        layout->formats[f].repeat > 0 ? layout->formats[f].repeat : 1;
    // A format of no bytes holds no byte: its passes are counted all the same.
    if (bytes > 0 && within < bytes * repeat) {
      int64_t pass = within / bytes;
      return {start + pass * bytes, bytes, record + pass, f};
    }
    within -= bytes * repeat;
    start += bytes * repeat;
    record += repeat;
  }
  return {offset, 0, record, layout->format_count - 1};  // not reached
}

int64_t compare_record(const RecordLayout* layout, const RecordPlace* place,
                       const unsigned char* a, const unsigned char* b,
                       void (*take)(void* context,
                                    const ValueDifference* difference),
                       void* context) {
  const RecordPlan& plan = layout->plans[place->format];
  int64_t differ = 0;
  int64_t at = 0;
  for (int i = 0; i < plan.item_count; ++i) {
    const FormatItem& item = *plan.items[i].item;
    int64_t step = plan.items[i].step;
    if (item.type == T_IGNORE) {
      at += step * item.count;
      continue;
    }
    for (int k = 0; k < item.count; ++k, at += step) {
      if (memcmp(a + at, b + at, (size_t)step) == 0) continue;
      ++differ;
      ValueDifference difference = {place->start + at,
                                    place->record,
                                    i + 1,
                                    item.count > 1 ? k + 1 : 0,
                                    &item,
                                    a + at,
                                    b + at,
                                    step};
      take(context, &difference);
    }
  }
  return differ;
}

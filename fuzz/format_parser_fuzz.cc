// format_parser_fuzz.cc - any bytes as the text of a record format.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/format_parser.h"
#include "format/item_tables.h"
#include "fuzz_support.h"

// 1 when item i takes its count from an earlier item that is one integer.
static bool counts_from_earlier_integer(const RecordFormat& format, int i) {
  const FormatItem& item = format.items[i];
  if (item.count != 0 || item.count_from < 1 || item.count_from > i)
    return false;
  const FormatItem& source = format.items[item.count_from - 1];
  return is_kind(source.type, KIND_INTEGER) && source.count == 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte, when there is one, says whether the items start with
  // the reversed byte order (as after "-~").
  unsigned item_flags = size > 0 && (data[0] & 1) ? F_REVERSE : 0;
  char* text = (char*)malloc(size + 1);
  if (text == nullptr) return 0;
  memcpy(text, data, size);
  text[size] = '\0';

  RecordFormat format = {};
  if (parse_record_format(&format, text, item_flags)) {
    // What the dump and the writer rely on. A precision may be negative
    // ("f:.-2" reads -2 as strtol does); printf then takes the default.
    if (format.repeat < 1 || format.item_count < 0 ||
        format.item_count > MAX_ITEMS || format.text_size < 1)
      abort();
    for (int i = 0; i < format.item_count; ++i) {
      const FormatItem& item = format.items[i];
      if (item.type < T_IGNORE || item.type > T_STR32 || item.width < 0 ||
          item.separators < 0)
        abort();
      // A count taken from a field ("{name}") is 0 here and names an
      // earlier item of one integer; any other count is at least 1.
      if (item.count_from == 0 ? item.count < 1
                               : !counts_from_earlier_integer(format, i))
        abort();
    }
  }
  free(text);
  return 0;
}

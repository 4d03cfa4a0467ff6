// export_units.cc - the text of a character unit in the export, where a
// surrogate is met.
#include "dump/export_units.h"

// put_unit for JSON where a surrogate is met or waits for its second half.
void put_json_surrogate(ExportLine* line, uint32_t unit,
                                          uint32_t* pending) {
  char* at = room(line, 16);
  if (at == nullptr) return;
  char* p = at;
  if (*pending != 0) {
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      p = put_escape(put_escape(p, *pending), unit);
      *pending = 0;
      line->length += (size_t)(p - at);
      return;
    }
    // The first half had no second.
    p = put_escape(p, 0xfffd);
    *pending = 0;
  }
  if (unit >= 0xd800 && unit <= 0xdbff) {
    *pending = unit;
  } else if (unit >= 0xdc00 && unit <= 0xdfff) {
    p = put_escape(p, 0xfffd);
  } else if (unit < 0x20 || unit >= 0x7f) {
    p = put_escape(p, unit);
  } else {
    if (unit == '"' || unit == '\\') *p++ = '\\';
    *p++ = (char)unit;
  }
  line->length += (size_t)(p - at);
}

// export_units.h - the text of a character unit inside a string of the
// export: JSON escapes, CSV's UTF-8, the two halves of a surrogate pair.
// Internal to the export (record_export.cc, dump_kinds.cc).
#ifndef QJ_DUMP_EXPORT_UNITS_H_
#define QJ_DUMP_EXPORT_UNITS_H_

#include <cstdint>
#include <cstring>

#include "base/digits.h"
#include "dump/export_values.h"
#include "dump/record_export.h"

// Stores "\u" and the four hex digits of a unit at p; returns the end.
inline char* put_escape(char* p, uint32_t unit) {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = hex_digits[(unit >> 12) & 0x0f];
  p[3] = hex_digits[(unit >> 8) & 0x0f];
  p[4] = hex_digits[(unit >> 4) & 0x0f];
  p[5] = hex_digits[unit & 0x0f];
  return p + 6;
}

// put_unit for JSON where a surrogate is met or waits for its second half.
[[gnu::noinline]] void put_json_surrogate(ExportLine* line, uint32_t unit,
                                          uint32_t* pending);

// Appends a character unit inside a string: JSON escapes quotation marks,
// backslashes, control characters and units above 127 (as \u and four hex
// digits of the unit); CSV doubles quotation marks and writes units above
// 127 in UTF-8. Both pair the two halves of a surrogate pair (`*pending`
// holds a first half until its second comes); an unpaired half is U+FFFD,
// so that the text is always valid UTF-8.
[[gnu::always_inline]] inline void put_unit(ExportLine* line, uint32_t unit,
                                            int style, uint32_t* pending) {
  if (style == EXPORT_JSON &&
      (*pending != 0 || (unit >= 0xd800 && unit <= 0xdfff))) {
    put_json_surrogate(line, unit, pending);
    return;
  }
  char* at = room(line, 16);
  if (at == nullptr) return;
  char* p = at;
  if (style == EXPORT_JSON) {
    if (unit < 0x20 || unit >= 0x7f) {
      p = put_escape(p, unit);
    } else {
      if (unit == '"' || unit == '\\') *p++ = '\\';
      *p++ = (char)unit;
    }
    line->length += (size_t)(p - at);
    return;
  }

  uint32_t code = unit;
  if (*pending != 0) {
    if (unit >= 0xdc00 && unit <= 0xdfff) {
      code = 0x10000 + ((*pending - 0xd800) << 10) + (unit - 0xdc00);
      *pending = 0;
    } else {
      // The first half had no second: it stands for U+FFFD.
      *pending = 0;
      memcpy(p, "\xef\xbf\xbd", 3);
      p += 3;
    }
  }
  if (code >= 0xd800 && code <= 0xdbff) {
    *pending = code;
  } else if (code >= 0xdc00 && code <= 0xdfff) {
    memcpy(p, "\xef\xbf\xbd", 3);
    p += 3;
  } else if (code < 0x80) {
    if (code == '"') *p++ = '"';
    *p++ = (char)code;
  } else if (code < 0x800) {
    *p++ = (char)(0xc0 | code >> 6);
    *p++ = (char)(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    *p++ = (char)(0xe0 | code >> 12);
    *p++ = (char)(0x80 | ((code >> 6) & 0x3f));
    *p++ = (char)(0x80 | (code & 0x3f));
  } else {
    *p++ = (char)(0xf0 | code >> 18);
    *p++ = (char)(0x80 | ((code >> 12) & 0x3f));
    *p++ = (char)(0x80 | ((code >> 6) & 0x3f));
    *p++ = (char)(0x80 | (code & 0x3f));
  }
  line->length += (size_t)(p - at);
}

// Ends a string: a first half of a surrogate pair left over is U+FFFD.
inline void end_string(ExportLine* line, uint32_t* pending, int style) {
  if (*pending != 0) {
    *pending = 0;
    if (style == EXPORT_JSON) {
      put_text(line, "\\ufffd", 6);
    } else {
      put_text(line, "\xef\xbf\xbd", 3);
    }
  }
  put_char(line, '"');
}

#endif  // QJ_DUMP_EXPORT_UNITS_H_

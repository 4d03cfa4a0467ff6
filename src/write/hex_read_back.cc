// hex_read_back.cc - turns a hex dump back into bytes.
//
// The loop takes the common case itself, straight from the input buffer:
// white space, then one or two hexadecimal digits that are not a "0x"
// prefix, with the character after them already in the buffer. Everything
// else (a sign, a prefix, the end of the buffer or of the text, text that is
// no value) goes through scan_hex_pair, which does what "%2x" does.
#include "write/hex_read_back.h"

#include "write/text_scan.h"

namespace {

// 0 to 15 for a hexadecimal digit, HEX_SPACE for white space as isspace
// sees it in the C locale, HEX_OTHER for the rest.
enum { HEX_SPACE = 16, HEX_OTHER = 17 };

struct HexTable {
  unsigned char classes[256];
};

constexpr HexTable make_hex_table() {
  HexTable table = {};
  for (int c = 0; c < 256; ++c) table.classes[c] = HEX_OTHER;
  for (int c = '0'; c <= '9'; ++c) table.classes[c] = (unsigned char)(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) {
    table.classes[c] = (unsigned char)(c - 'a' + 10);
    table.classes[c - 'a' + 'A'] = (unsigned char)(c - 'a' + 10);
  }
  const char spaces[] = " \t\n\v\f\r";
  for (const char* s = spaces; *s != '\0'; ++s) {
    table.classes[(unsigned char)*s] = HEX_SPACE;
  }
  return table;
}

constexpr HexTable hex_table = make_hex_table();

}  // namespace

void read_hex_bytes(InStream* text, OutStream* binary) {
  const unsigned char* classes = hex_table.classes;
  for (;;) {
    const unsigned char* p = text->data + text->next;
    const unsigned char* end = text->data + text->end;
    for (;;) {
      while (p < end && classes[*p] == HEX_SPACE) ++p;
      // Two digits and the character after them must be at hand.
      if (end - p < 3) break;
      unsigned high = classes[p[0]];
      if (high >= 16) break;
      unsigned low = classes[p[1]];
      if (low < 16) {
        out_putc(binary, (int)(high * 16 + low));
        p += 2;
      } else {
        if (high == 0 && (p[1] | 0x20) == 'x') break;  // "0x" prefix
        out_putc(binary, (int)high);
        p += 1;
      }
    }
    text->next = (size_t)(p - text->data);

    unsigned value;
    if (scan_hex_pair(text, &value) != 1) return;
    out_putc(binary, (int)(unsigned char)value);
  }
}

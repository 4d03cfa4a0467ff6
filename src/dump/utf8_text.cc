// utf8_text.cc - where valid UTF-8 stands in the bytes of a string.
#include "dump/utf8_text.h"

int utf8_sequence_length(const unsigned char* bytes, size_t n) {
  unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  // The continuation bytes that follow the lead byte, and the range of the
  // first of them: narrower after E0 and F0 (no overlong forms), ED (no
  // surrogates) and F4 (nothing past U+10FFFF).
  size_t more;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    more = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    more = 2;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    more = 3;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF
  }
  if (n < more + 1) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i <= more; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) return 0;
  }
  return (int)more + 1;
}

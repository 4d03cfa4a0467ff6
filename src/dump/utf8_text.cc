// utf8_text.cc - where valid UTF-8 stands in the bytes of a string.
#include "dump/utf8_text.h"

int utf8_sequence_length(const unsigned char* bytes, size_t n) {
  unsigned char lead = bytes[0];
  size_t length = (size_t)utf8_lead_length(lead);
  if (length <= 1) return (int)length;
  if (n < length) return 0;
  // The first continuation byte has a narrower range after E0 and F0 (no
  // overlong forms), ED (no surrogates) and F4 (nothing past U+10FFFF).
  unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) return 0;
  }
  return (int)length;
}

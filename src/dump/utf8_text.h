// utf8_text.h - where valid UTF-8 stands in the bytes of a string, so that
// the JSON and CSV text can show it as the characters it encodes.
#ifndef QJ_DUMP_UTF8_TEXT_H_
#define QJ_DUMP_UTF8_TEXT_H_

#include <cstddef>

// The length of the sequence that a byte leads: 1 for a byte below 128, 2
// to 4 for C2 to F4, 0 for a byte that leads none (a continuation byte, C0,
// C1, F5 to FF).
constexpr int utf8_lead_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3
                                                         : lead < 0xf5 ? 4
                                                                       : 0;
}

// The length of the valid UTF-8 sequence that starts at bytes[0..n), 1 to 4
// (1 for a byte below 128), or 0 when none starts there: a continuation
// byte, a lead byte without all its continuation bytes within n, an
// overlong form, a surrogate, or a code point past U+10FFFF. n is at least 1.
int utf8_sequence_length(const unsigned char* bytes, size_t n);

#endif  // QJ_DUMP_UTF8_TEXT_H_

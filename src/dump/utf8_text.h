// utf8_text.h - where valid UTF-8 stands in the bytes of a string, so that
// the JSON and CSV text can show it as the characters it encodes.
#ifndef QJ_DUMP_UTF8_TEXT_H_
#define QJ_DUMP_UTF8_TEXT_H_

#include <cstddef>

// The length of the valid UTF-8 sequence that starts at bytes[0..n), 1 to 4
// (1 for a byte below 128), or 0 when none starts there: a continuation
// byte, a lead byte without all its continuation bytes within n, an
// overlong form, a surrogate, or a code point past U+10FFFF. n is at least 1.
int utf8_sequence_length(const unsigned char* bytes, size_t n);

#endif  // QJ_DUMP_UTF8_TEXT_H_

// hex_lines.h - whole lines of a hex dump's pairs turned into bytes with
// AVX2: the hot loop of the hex read-back, kept apart so that only these
// functions are built for that processor.
//
// A line here is what the hex dump prints for 16 bytes without offsets and
// characters: 16 groups of two hexadecimal digits and a white-space
// character, 48 characters. The functions take exactly the lines that the
// SSSE3 and the plain readers in hex_read_back.cc take, and give the same
// bytes; they may run only once has_avx2() has said yes.
#ifndef QJ_WRITE_HEX_LINES_H_
#define QJ_WRITE_HEX_LINES_H_

#include <cstddef>
#include <cstdint>

#include "platform/cpu_features.h"

#ifdef QJ_HEX_VECTOR

// Turns the line of 48 characters at p into its 16 bytes at out. Returns 0,
// with nothing stored, when the characters are not of that form.
int decode_line_avx2(const unsigned char* p, unsigned char* out);

// Turns lines at p into bytes at out, with the white space after each line,
// for as long as lines of that form come (whole, before end) and at most
// max_lines of them. Returns the character after the last line and white
// space taken; *lines is the number of lines taken, and *line_ends grows by
// the line ends in the white space taken.
const unsigned char* decode_lines_avx2(const unsigned char* p,
                                       const unsigned char* end,
                                       unsigned char* out, size_t max_lines,
                                       size_t* lines, int64_t* line_ends);

#endif

#endif  // QJ_WRITE_HEX_LINES_H_

// hex_read_back.cc - turns a hex dump back into bytes.
//
// The loop takes the common case itself, straight from the input buffer:
// white space, then one or two hexadecimal digits that are not a "0x"
// prefix, with the character after them already in the buffer. Everything
// else (a sign, a prefix, the end of the buffer or of the text, text that is
// no value) goes through scan_hex_pair, which does what "%2x" does.
//
// Lines as the hex dump writes them without offsets and characters, 16
// groups of two digits and a white-space character, are turned into their 16
// bytes a whole line at a time with vector instructions where the processor
// has SSSE3: "%2x" takes each pair there, and the white space after the last
// pair is what it peeks at.
#include "write/hex_read_back.h"

#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QJ_HEX_VECTOR 1
#endif

#include "write/char_classes.h"
#include "write/text_scan.h"

namespace {


#ifdef QJ_HEX_VECTOR

constexpr uint64_t LINE_PLACES = 0xffffffffffff;  // the 48 characters

// Bit k set for the characters k of a line's 48 that are digits: two in
// every three.
constexpr uint64_t make_digit_places() {
  uint64_t places = 0;
  for (int k = 0; k < 48; ++k)
    if (k % 3 != 2) places |= uint64_t{1} << k;
  return places;
}

// Which character of each 16-byte third of a line holds the high and the
// low digit of each of the line's 16 values, -1 where another third does.
struct PairShuffles {
  signed char high[3][16];
  signed char low[3][16];
};

constexpr PairShuffles make_pair_shuffles() {
  PairShuffles s = {};
  for (int third = 0; third < 3; ++third) {
    for (int i = 0; i < 16; ++i) {
      int high = 3 * i - 16 * third;
      int low = high + 1;
      s.high[third][i] = high >= 0 && high < 16 ? (signed char)high : -1;
      s.low[third][i] = low >= 0 && low < 16 ? (signed char)low : -1;
    }
  }
  return s;
}

constexpr PairShuffles pair_shuffles = make_pair_shuffles();

// A mask of the bytes of v from first to first + span.
__attribute__((target("ssse3"))) inline __m128i bytes_in(__m128i v, char first,
                                                        char span) {
  __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(first));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(span)), x);
}

// Turns whole lines of 16 "%02x " groups at p into bytes at out, with the
// white space between lines, for as long as lines of that form are there
// (whole, before end) and at most max_lines of them. Returns the character
// after the last line taken; *lines is the number taken.
__attribute__((target("ssse3"))) const unsigned char* decode_lines(
    const unsigned char* p, const unsigned char* end, unsigned char* out,
    size_t max_lines, size_t* lines) {
  const unsigned char* classes = char_table.classes;
  const uint64_t digit_places = make_digit_places();
  size_t done = 0;
  __m128i high_shuffle[3], low_shuffle[3];
  for (int t = 0; t < 3; ++t) {
    high_shuffle[t] = _mm_loadu_si128((const __m128i*)pair_shuffles.high[t]);
    low_shuffle[t] = _mm_loadu_si128((const __m128i*)pair_shuffles.low[t]);
  }
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i letter_bit = _mm_set1_epi8(0x40);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  while (done < max_lines && end - p >= 48) {
    __m128i v[3];
    uint64_t digits = 0;
    uint64_t spaces = 0;
    for (int t = 0; t < 3; ++t) {
      v[t] = _mm_loadu_si128((const __m128i*)(p + 16 * t));
      __m128i is_digit =
          _mm_or_si128(bytes_in(v[t], '0', 9),
                       bytes_in(_mm_or_si128(v[t], case_bit), 'a', 5));
      __m128i is_space = _mm_or_si128(_mm_cmpeq_epi8(v[t], _mm_set1_epi8(' ')),
                                      bytes_in(v[t], '\t', 4));
      digits |= (uint64_t)(unsigned)_mm_movemask_epi8(is_digit) << (16 * t);
      spaces |= (uint64_t)(unsigned)_mm_movemask_epi8(is_space) << (16 * t);
    }
    if (digits != digit_places || (spaces | digit_places) != LINE_PLACES) break;

    __m128i value = _mm_setzero_si128();
    for (int t = 0; t < 3; ++t) {
      // A digit's value: its low four bits, plus 9 for a letter.
      __m128i letter = _mm_cmpeq_epi8(_mm_and_si128(v[t], letter_bit),
                                      letter_bit);
      __m128i n = _mm_add_epi8(_mm_and_si128(v[t], nibble),
                               _mm_and_si128(letter, nine));
      __m128i high = _mm_slli_epi16(n, 4);  // n < 16: no bits cross bytes
      value = _mm_or_si128(value, _mm_shuffle_epi8(high, high_shuffle[t]));
      value = _mm_or_si128(value, _mm_shuffle_epi8(n, low_shuffle[t]));
    }
    _mm_storeu_si128((__m128i*)(out + 16 * done), value);
    ++done;
    p += 48;
    while (p < end && classes[*p] == CLASS_SPACE) ++p;
  }
  *lines = done;
  return p;
}

#endif

}  // namespace

// Set to 0 (by the tests) to read every pair through the plain loop.
int hex_read_vectors = 1;

void read_hex_bytes(InStream* text, OutStream* binary) {
  const unsigned char* classes = char_table.classes;
#ifdef QJ_HEX_VECTOR
  static const int has_ssse3 = __builtin_cpu_supports("ssse3");
  const int use_vectors = has_ssse3 && hex_read_vectors;
#endif
  // The first failed write ends the work: the rest would be lost too.
  while (!binary->error) {
    const unsigned char* p = text->data + text->next;
    const unsigned char* end = text->data + text->end;
    for (;;) {
      while (p < end && classes[*p] == CLASS_SPACE) ++p;
#ifdef QJ_HEX_VECTOR
      if (use_vectors && end - p >= 48) {
        enum { MAX_LINES = 256 };
        unsigned char* out = (unsigned char*)out_space(binary, 16 * MAX_LINES);
        size_t lines;
        p = decode_lines(p, end, out, MAX_LINES, &lines);
        binary->length += 16 * lines;
        if (lines > 0) continue;
      }
#endif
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

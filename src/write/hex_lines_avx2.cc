// hex_lines_avx2.cc - a hex dump's lines of 16 pairs turned into bytes, 32
// characters at a time.
//
// A line's characters 0 to 31 and 15 to 46 are loaded into two registers;
// both start at a pair (15 is a multiple of 3), so one pattern of what
// each place must hold serves both, and every pair lies within one 16-byte
// half of one of them, as the in-half byte shuffles need. Character 47, the
// white space after the last pair, is looked at alone.
//
// Each character's class comes from two 16-entry tables, one looked up by
// its low four bits and one by its high four, and-ed together: a bit for
// '0'-'9', one for 'a'-'f' and 'A'-'F', one for ' ', one for '\t' to '\r'.
// A digit's value is its low four bits, plus 9 for a letter.
#include "write/hex_lines.h"

#ifdef QJ_HEX_VECTOR

#include "write/char_classes.h"

namespace {

enum {
  BIT_NUMBER = 1,   // '0' to '9'
  BIT_LETTER = 2,   // 'a' to 'f', 'A' to 'F'
  BIT_BLANK = 4,    // ' '
  BIT_CONTROL = 8,  // '\t', '\n', '\v', '\f', '\r'
  WANT_DIGIT = BIT_NUMBER | BIT_LETTER,
  WANT_SPACE = BIT_BLANK | BIT_CONTROL,
};

struct LineTables {
  unsigned char by_low[32];   // class bits by the low four bits
  unsigned char by_high[32];  // and by the high four
  unsigned char nine[32];     // 9 for a letter's class, else 0
  unsigned char want[32];     // the classes each place may hold
  // Where each output byte's high and low digit stand in the half of the
  // first register (chars 0-31) and of the second (15-46); -1 for none.
  signed char high_a[32], low_a[32], high_b[32], low_b[32];
};

constexpr LineTables make_line_tables() {
  LineTables t = {};
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 16; ++i) {
      int at = 16 * half + i;
      t.by_low[at] = (unsigned char)((i <= 9 ? BIT_NUMBER : 0) |
                                     (i >= 1 && i <= 6 ? BIT_LETTER : 0) |
                                     (i == 0 ? BIT_BLANK : 0) |
                                     (i >= 9 && i <= 13 ? BIT_CONTROL : 0));
      t.by_high[at] = (unsigned char)((i == 3 ? BIT_NUMBER : 0) |
                                      (i == 4 || i == 6 ? BIT_LETTER : 0) |
                                      (i == 2 ? BIT_BLANK : 0) |
                                      (i == 0 ? BIT_CONTROL : 0));
      t.nine[at] = (i & BIT_LETTER) != 0 ? 9 : 0;
      t.high_a[at] = t.low_a[at] = t.high_b[at] = t.low_b[at] = -1;
    }
  }
  for (int k = 0; k < 32; ++k)
    t.want[k] = k % 3 == 2 ? WANT_SPACE : WANT_DIGIT;
  for (int o = 0; o < 16; ++o) {
    int high = 3 * o;  // the line's character of output byte o's high digit
    if (o <= 4) {  // first register, low half: characters 0-15
      t.high_a[o] = (signed char)high;
      t.low_a[o] = (signed char)(high + 1);
    } else if (o <= 9) {  // second register, low half: 15-30
      t.high_b[o] = (signed char)(high - 15);
      t.low_b[o] = (signed char)(high - 14);
    } else if (o == 10) {  // first register, high half: 16-31
      t.high_a[16 + o] = (signed char)(high - 16);
      t.low_a[16 + o] = (signed char)(high - 15);
    } else {  // second register, high half: 31-46
      t.high_b[16 + o] = (signed char)(high - 31);
      t.low_b[16 + o] = (signed char)(high - 30);
    }
  }
  return t;
}

constexpr LineTables line_tables = make_line_tables();

struct LineVectors {
  __m256i by_low, by_high, nine, want, high_a, low_a, high_b, low_b, nibble;
};

__attribute__((target("avx2"))) inline __m256i table(const void* bytes) {
  return _mm256_loadu_si256((const __m256i*)bytes);
}

__attribute__((target("avx2"))) inline LineVectors line_vectors() {
  const LineTables& t = line_tables;
  return LineVectors{table(t.by_low),  table(t.by_high), table(t.nine),
                     table(t.want),    table(t.high_a),  table(t.low_a),
                     table(t.high_b),  table(t.low_b),
                     _mm256_set1_epi8(0x0f)};
}

// The values of the 32 characters at p as digits, and in *fit the bits of
// their classes that the places want (a place that holds what it should
// has one set).
__attribute__((target("avx2"))) inline __m256i digit_values(
    const LineVectors& t, const unsigned char* p, __m256i* fit) {
  __m256i v = _mm256_loadu_si256((const __m256i*)p);
  __m256i low = _mm256_and_si256(v, t.nibble);
  __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), t.nibble);
  __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(t.by_low, low),
                                     _mm256_shuffle_epi8(t.by_high, high));
  *fit = _mm256_and_si256(classes, t.want);
  return _mm256_add_epi8(low, _mm256_shuffle_epi8(t.nine, classes));
}

__attribute__((target("avx2"))) inline int line_bytes(const LineVectors& t,
                                                      const unsigned char* p,
                                                      unsigned char* out) {
  __m256i fit_a, fit_b;
  __m256i a = digit_values(t, p, &fit_a);
  __m256i b = digit_values(t, p + 15, &fit_b);
  __m256i misfit = _mm256_cmpeq_epi8(_mm256_min_epu8(fit_a, fit_b),
                                     _mm256_setzero_si256());
  // A line end may only follow the last pair (the 48th character): lines
  // are counted from the white space between the lines taken.
  const __m256i line_end = _mm256_set1_epi8('\n');
  misfit = _mm256_or_si256(
      misfit, _mm256_cmpeq_epi8(
                  _mm256_loadu_si256((const __m256i*)p), line_end));
  misfit = _mm256_or_si256(
      misfit, _mm256_cmpeq_epi8(
                  _mm256_loadu_si256((const __m256i*)(p + 15)), line_end));
  if (_mm256_movemask_epi8(misfit) != 0 ||
      char_table.classes[p[47]] != CLASS_SPACE)
    return 0;
  // Every place holds a digit or white space, so every value is below 16
  // and a shift by four within 16 bits moves no bit into the next byte.
  __m256i high = _mm256_or_si256(_mm256_shuffle_epi8(a, t.high_a),
                                 _mm256_shuffle_epi8(b, t.high_b));
  __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(a, t.low_a),
                                _mm256_shuffle_epi8(b, t.low_b));
  __m256i both = _mm256_or_si256(_mm256_slli_epi16(high, 4), low);
  __m128i bytes = _mm_or_si128(_mm256_castsi256_si128(both),
                               _mm256_extracti128_si256(both, 1));
  _mm_storeu_si128((__m128i*)out, bytes);
  return 1;
}

}  // namespace

__attribute__((target("avx2"))) int decode_line_avx2(const unsigned char* p,
                                                     unsigned char* out) {
  return line_bytes(line_vectors(), p, out);
}

__attribute__((target("avx2"))) const unsigned char* decode_lines_avx2(
    const unsigned char* p, const unsigned char* end, unsigned char* out,
    size_t max_lines, size_t* lines, int64_t* line_ends) {
  const LineVectors t = line_vectors();
  const unsigned char* classes = char_table.classes;
  size_t done = 0;
  int64_t ends = 0;
  while (done < max_lines && end - p >= 48) {
    if (!line_bytes(t, p, out + 16 * done)) break;
    ++done;
    p += 48;
    ends += p[-1] == '\n';  // the white space after the last pair
    // Most often a line end alone, then the next line.
    if (p < end && *p == '\n') {
      ++ends;
      ++p;
    }
    for (; p < end && classes[*p] == CLASS_SPACE; ++p) ends += *p == '\n';
  }
  *lines = done;
  *line_ends += ends;
  return p;
}

#endif

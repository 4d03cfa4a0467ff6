// hex_read_back.cc - turns a hex dump back into bytes: read_hex_bytes for
// the pairs after a cut-record marker, as "%2x" reads them, and
// read_hex_dump for the text of a whole hex dump, in any of its layouts
// (described with it, below).
//
// read_hex_bytes takes the common case itself, straight from the input
// buffer: white space, then one or two hexadecimal digits that are not a
// "0x" prefix, with the character after them already in the buffer. Everything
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

#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "platform/cpu_features.h"
#include "write/char_classes.h"
#include "write/hex_lines.h"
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
constexpr uint64_t DIGIT_PLACES = make_digit_places();

// A mask of the bytes of v from first to first + span.
__attribute__((target("ssse3"))) inline __m128i bytes_in(__m128i v, char first,
                                                        char span) {
  __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(first));
  return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(span)), x);
}

// Turns 48 characters at p, 16 groups of two hexadecimal digits and a white
// space (a line end only as the last), into their 16 bytes at out. Returns
// 0, with nothing stored, when the characters are not of that form.
__attribute__((target("ssse3"))) inline int decode_line(const unsigned char* p,
                                                        unsigned char* out) {
  const uint64_t digit_places = DIGIT_PLACES;
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i letter_bit = _mm_set1_epi8(0x40);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  __m128i v[3];
  uint64_t digits = 0;
  uint64_t spaces = 0, line_ends = 0;
  for (int t = 0; t < 3; ++t) {
    v[t] = _mm_loadu_si128((const __m128i*)(p + 16 * t));
    line_ends |= (uint64_t)(unsigned)_mm_movemask_epi8(
                     _mm_cmpeq_epi8(v[t], _mm_set1_epi8('\n')))
                 << (16 * t);
    __m128i is_digit = _mm_or_si128(
        bytes_in(v[t], '0', 9), bytes_in(_mm_or_si128(v[t], case_bit), 'a', 5));
    __m128i is_space = _mm_or_si128(_mm_cmpeq_epi8(v[t], _mm_set1_epi8(' ')),
                                    bytes_in(v[t], '\t', 4));
    digits |= (uint64_t)(unsigned)_mm_movemask_epi8(is_digit) << (16 * t);
    spaces |= (uint64_t)(unsigned)_mm_movemask_epi8(is_space) << (16 * t);
  }
  // A line end only after the last pair, where the caller counts it.
  if (digits != digit_places || (spaces | digit_places) != LINE_PLACES ||
      (line_ends & (LINE_PLACES >> 1)) != 0)
    return 0;

  __m128i value = _mm_setzero_si128();
  for (int t = 0; t < 3; ++t) {
    const __m128i high_shuffle =
        _mm_loadu_si128((const __m128i*)pair_shuffles.high[t]);
    const __m128i low_shuffle =
        _mm_loadu_si128((const __m128i*)pair_shuffles.low[t]);
    // A digit's value: its low four bits, plus 9 for a letter.
    __m128i letter =
        _mm_cmpeq_epi8(_mm_and_si128(v[t], letter_bit), letter_bit);
    __m128i n =
        _mm_add_epi8(_mm_and_si128(v[t], nibble), _mm_and_si128(letter, nine));
    __m128i high = _mm_slli_epi16(n, 4);  // n < 16: no bits cross bytes
    value = _mm_or_si128(value, _mm_shuffle_epi8(high, high_shuffle));
    value = _mm_or_si128(value, _mm_shuffle_epi8(n, low_shuffle));
  }
  _mm_storeu_si128((__m128i*)out, value);
  return 1;
}

// The same, out of line, for callers built without SSSE3.
__attribute__((target("ssse3"))) int decode_one_line(const unsigned char* p,
                                                     unsigned char* out) {
  return decode_line(p, out);
}

// Turns whole lines of 16 "%02x " groups at p into bytes at out, with the
// white space between lines, for as long as lines of that form are there
// (whole, before end) and at most max_lines of them. Returns the character
// after the last line taken; *lines is the number taken, and *line_ends
// grows by the line ends in the white space taken.
__attribute__((target("ssse3"))) const unsigned char* decode_lines(
    const unsigned char* p, const unsigned char* end, unsigned char* out,
    size_t max_lines, size_t* lines, int64_t* line_ends) {
  const unsigned char* classes = char_table.classes;
  size_t done = 0;
  int64_t ends = 0;
  while (done < max_lines && end - p >= 48) {
    if (!decode_line(p, out + 16 * done)) break;
    ++done;
    p += 48;
    ends += p[-1] == '\n';  // the white space after the last pair
    for (; p < end && classes[*p] == CLASS_SPACE; ++p) ends += *p == '\n';
  }
  *lines = done;
  *line_ends += ends;
  return p;
}

// decode_lines or decode_one_line with the widest instructions `level`
// allows (HEX_SSSE3 or HEX_AVX2).
const unsigned char* decode_lines_at(int level, const unsigned char* p,
                                     const unsigned char* end,
                                     unsigned char* out, size_t max_lines,
                                     size_t* lines, int64_t* line_ends) {
  if (level >= HEX_AVX2)
    return decode_lines_avx2(p, end, out, max_lines, lines, line_ends);
  return decode_lines(p, end, out, max_lines, lines, line_ends);
}

int decode_one_line_at(int level, const unsigned char* p, unsigned char* out) {
  return level >= HEX_AVX2 ? decode_line_avx2(p, out) : decode_one_line(p, out);
}

#endif

// The widest vector instructions both the caller and the processor allow.
int vector_level(int vectors) {
  int level = HEX_PLAIN;
#ifdef QJ_HEX_VECTOR
  if (has_ssse3()) level = HEX_SSSE3;
  if (has_avx2()) level = HEX_AVX2;
#endif
  return vectors < level ? vectors : level;
}

}  // namespace

void read_hex_bytes(InStream* text, OutStream* binary) {
  read_hex_bytes_using(text, binary, HEX_AVX2);
}

void read_hex_bytes_using(InStream* text, OutStream* binary, int vectors) {
  const unsigned char* classes = char_table.classes;
  const int use_vectors = vector_level(vectors);
  (void)use_vectors;
  // The first failed write ends the work: the rest would be lost too.
  while (!binary->error) {
    const unsigned char* p = in_bytes(text);
    const unsigned char* end = in_limit(text);
    for (;;) {
      while (p < end && classes[*p] == CLASS_SPACE) ++p;
#ifdef QJ_HEX_VECTOR
      if (use_vectors && end - p >= 48) {
        enum { MAX_LINES = 256 };
        unsigned char* out = (unsigned char*)out_space(binary, 16 * MAX_LINES);
        size_t lines;
        int64_t line_ends = 0;
        p = decode_lines_at(use_vectors, p, end, out, MAX_LINES, &lines,
                            &line_ends);
        out_commit(binary, 16 * lines);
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
    in_consume_to(text, p);

    unsigned value;
    if (scan_hex_pair(text, &value) != 1) return;
    out_putc(binary, (int)(unsigned char)value);
  }
}

int column_line_bytes(const unsigned char* line, size_t length, int width,
                      unsigned char* bytes) {
  const unsigned char* classes = char_table.classes;
  const unsigned char* p = line;
  const unsigned char* end = line + length;
  int64_t n = 0;
  while (end - p >= 3 && n < width && classes[p[0]] < 16 &&
         classes[p[1]] < 16 && p[2] == ' ') {
    bytes[n++] = (unsigned char)(classes[p[0]] * 16 + classes[p[1]]);
    p += 3;
  }
  if (n == 0) return -1;
  size_t rest = (size_t)(end - p);
  size_t gap = 3 * (size_t)(width - n) + 3;
  if (rest <= gap || rest - gap > (size_t)n) return -1;
  for (size_t i = 0; i < gap; ++i)
    if (p[i] != ' ') return -1;
  return (int)n;
}

// The hex text of any layout the dump prints.
//
// The first line that holds anything decides the layout. It has an offset
// column when it starts with six or more hexadecimal digits and two spaces,
// and a character column when, after its pairs, it holds exactly the gap
// that the dump puts there for the line width and then no more characters
// than it has pairs. With an offset column every later line must start with
// one too. A text with neither column is read as bare pairs: any white
// space, and runs of digits taken two at a time.

namespace {

enum LineResult { LINE_OK, LINE_NONE, LINE_TOO_LONG, LINE_NO_MEMORY };

struct HexReader {
  InStream* text;
  OutStream* binary;
  const HexReadBack* how;
  int64_t line;  // the number of the last line taken, from 1
  char* store;   // a line that straddles the input buffer
  size_t store_capacity;
  size_t max_line;       // the longest line a layout with columns can have
  unsigned char* bytes;  // the bytes of the last line with bytes
  size_t bytes_capacity;
  size_t byte_count;
  int use_vectors;
  int has_offsets;
  int has_chars;
  int started;  // a line with an offset has been placed
  uint64_t first_offset;
  int64_t placed;    // bytes placed from where the output started
  int star_pending;  // a "*" line waits for the next offset
  int64_t star_line;
  int hole_at_end;  // the last thing placed was a hole
  int* bare;        // set to 1 when the text is read as bare pairs, or null
};

// Returns `buffer` grown to hold `need` bytes (the same one when it does),
// or null when memory runs out (`buffer` is then kept as it was).
void* grown(void* buffer, size_t* capacity, size_t need) {
  if (need <= *capacity) return buffer;
  size_t size = *capacity < 256 ? 256 : *capacity;
  while (size < need) size *= 2;
  void* bigger = realloc(buffer, size);
  if (bigger != nullptr) *capacity = size;
  return bigger;
}

int grow_store(HexReader* r, size_t need) {
  void* store = grown(r->store, &r->store_capacity, need);
  if (store == nullptr) return 0;
  r->store = (char*)store;
  return 1;
}

int grow_bytes(HexReader* r, size_t need) {
  void* bytes = grown(r->bytes, &r->bytes_capacity, need);
  if (bytes == nullptr) return 0;
  r->bytes = (unsigned char*)bytes;
  return 1;
}

// Takes the next line, without its line end: [*begin, *end) lies in the
// input buffer, or in the store when the line straddles it. A line longer
// than max_line gives LINE_TOO_LONG with its first max_line characters
// taken. LINE_NONE at the end of the text.
int next_line(HexReader* r, const unsigned char** begin,
              const unsigned char** end) {
  InStream* in = r->text;
  if (in_count(in) == 0 && in_fill(in) == 0) return LINE_NONE;
  const unsigned char* p = in_bytes(in);
  size_t ready = in_count(in);
  const unsigned char* line_end = (const unsigned char*)memchr(p, '\n', ready);
  ++r->line;
  if (line_end != nullptr && (size_t)(line_end - p) <= r->max_line) {
    *begin = p;
    *end = line_end;
    in_consume(in, (size_t)(line_end - p) + 1);
    return LINE_OK;
  }

  size_t length = 0;
  for (;;) {
    p = in_bytes(in);
    ready = in_count(in);
    line_end = (const unsigned char*)memchr(p, '\n', ready);
    size_t take = line_end != nullptr ? (size_t)(line_end - p) : ready;
    int too_long = take > r->max_line - length;
    if (too_long) take = r->max_line - length;
    if (!grow_store(r, length + take + 1))
      return LINE_NO_MEMORY;
    memcpy(r->store + length, p, take);
    length += take;
    in_consume(in, take);
    *begin = (const unsigned char*)r->store;
    *end = *begin + length;
    if (too_long) return LINE_TOO_LONG;
    if (line_end != nullptr) {
      in_consume(in, 1);
      return LINE_OK;
    }
    if (in_fill(in) == 0) return LINE_OK;
  }
}

int not_hex(const HexReader* r, int64_t line) {
  fprintf(stderr, msg_not_hex_dump, r->how->text_name, (long long)line);
  return STATUS_RECORD_TEXT;
}

int no_memory() {
  put_message(MSG_NO_MEMORY);
  return STATUS_MEMORY;
}

int all_space(const unsigned char* p, const unsigned char* end) {
  for (; p < end; ++p)
    if (char_table.classes[*p] != CLASS_SPACE) return 0;
  return 1;
}

// Reads the pairs of a line with columns from p: each two digits and a
// white-space character (or the line's end). The bytes go to r->bytes, their
// number to *count. Returns 1 when the rest of the line is white space, or
// the gap that the dump leaves for the line width and a character column of
// no more characters than pairs; *column is 1 for the latter (a column of
// spaces included). Returns 0 when the line is not of that form.
//
// The pairs stop by themselves where a column starts: the gap before it is
// at least three spaces after a pair's own.
int read_pairs(HexReader* r, const unsigned char* p, const unsigned char* end,
               size_t* count, int* column) {
  const unsigned char* classes = char_table.classes;
  unsigned char* out = r->bytes;
  size_t n = 0;
  while (end - p >= 2 && classes[p[0]] < 16 && classes[p[1]] < 16) {
#ifdef QJ_HEX_VECTOR
    if (r->use_vectors && end - p >= 48 &&
        decode_one_line_at(r->use_vectors, p, out + n)) {
      n += 16;
      p += 48;
      continue;
    }
#endif
    out[n++] = (unsigned char)(classes[p[0]] * 16 + classes[p[1]]);
    if (end - p == 2) {
      p = end;
      break;
    }
    if (classes[p[2]] != CLASS_SPACE) return 0;
    p += 3;
  }
  *count = n;
  *column = 0;

  // The dump pads a short line so that every column starts in one place.
  size_t rest = (size_t)(end - p);
  if (n >= 1 && n <= (size_t)r->how->width) {
    size_t gap = 3 * (size_t)(r->how->width - (int64_t)n) + 3;
    if (rest > gap && rest - gap <= n) {
      size_t i = 0;
      while (i < gap && p[i] == ' ') ++i;
      if (i == gap) {
        *column = 1;
        return 1;
      }
    }
  }
  return all_space(p, end);
}

// Reads an offset column's digits at *p (moved past them): six or more, as
// "%06lx" prints them. Returns 0 when there are fewer or they pass 64 bits.
int read_offset(const unsigned char** p, const unsigned char* end,
                uint64_t* value) {
  const unsigned char* classes = char_table.classes;
  const unsigned char* q = *p;
  uint64_t v = 0;
  for (; q < end && classes[*q] < 16; ++q) {
    if (v >> 60 != 0) return 0;
    v = v << 4 | classes[*q];
  }
  if (q - *p < 6) return 0;
  *p = q;
  *value = v;
  return 1;
}

// Long fills are written a piece at a time, and stop when a write fails (a
// full disk): the text may ask for more bytes than any disk holds.
constexpr int64_t FILL_PIECE = 1 << 20;

// Writes n zero bytes, or fewer after a failed write.
void put_zeros(OutStream* binary, int64_t n) {
  for (; n > 0 && !binary->error; n -= FILL_PIECE)
    out_fill(binary, 0, n < FILL_PIECE ? n : FILL_PIECE);
}

// Moves the output over n bytes that the text does not give. A file that
// cannot seek there (past the largest file the system allows) has failed
// as a write would.
void skip_gap(HexReader* r, int64_t n) {
  if (n <= 0) return;
  if (r->how->gaps == GAPS_ZERO) {
    put_zeros(r->binary, n);
  } else if (out_seek(r->binary, n, SEEK_CUR) == 0) {
    r->hole_at_end = r->how->gaps == GAPS_HOLE;
  } else {
    out_mark_failed(r->binary);
  }
  r->placed += n;
}

// Repeats the last line's bytes over the n bytes of a squeezed run.
void repeat_line(HexReader* r, int64_t n) {
  size_t zeros = 0;
  while (zeros < r->byte_count && r->bytes[zeros] == 0) ++zeros;
  if (zeros == r->byte_count && r->how->gaps == GAPS_HOLE) {
    // A run of zeros in a new file is a hole, as a sparse file's dump.
    skip_gap(r, n);
    return;
  }
  r->hole_at_end = 0;
  if (r->byte_count == 1) {
    for (int64_t left = n; left > 0 && !r->binary->error; left -= FILL_PIECE)
      out_fill(r->binary, r->bytes[0], left < FILL_PIECE ? left : FILL_PIECE);
    r->placed += n;
    return;
  }
  for (int64_t left = n; left > 0 && !r->binary->error;) {
    size_t take = (uint64_t)left < r->byte_count ? (size_t)left : r->byte_count;
    out_write(r->binary, r->bytes, take);
    left -= (int64_t)take;
  }
  r->placed += n;
}

// Counts n more bytes placed; past 64 bits the count stops at the largest
// offset, where no file goes.
inline void placed_on(HexReader* r, int64_t n) {
  r->placed = n > INT64_MAX - r->placed ? INT64_MAX : r->placed + n;
}

// Places the output at the line offset `offset`. Returns 0 when the offset
// lies before what is already placed.
int place_at(HexReader* r, uint64_t offset) {
  if (!r->started) {
    r->started = 1;
    r->first_offset = offset;
  }
  if (offset < r->first_offset) return 0;
  uint64_t at = offset - r->first_offset;
  if (at > (uint64_t)INT64_MAX || (int64_t)at < r->placed) return 0;
  int64_t n = (int64_t)at - r->placed;
  if (r->star_pending) {
    r->star_pending = 0;
    repeat_line(r, n);
  } else {
    skip_gap(r, n);
  }
  return 1;
}

// One line of a layout with columns, its line end and a carriage return
// before it taken off. Returns a status.
int read_column_line(HexReader* r, const unsigned char* p,
                     const unsigned char* end) {
  if (all_space(p, end)) return STATUS_OK;
  if (r->has_offsets) {
    const unsigned char* q = p;
    while (q < end && char_table.classes[*q] == CLASS_SPACE) ++q;
    if (q < end && *q == '*' && all_space(q + 1, end)) {
      // A run of lines like the last one, up to the next offset.
      if (r->byte_count == 0 || r->star_pending) return not_hex(r, r->line);
      r->star_pending = 1;
      r->star_line = r->line;
      return STATUS_OK;
    }
    uint64_t offset;
    if (!read_offset(&p, end, &offset)) return not_hex(r, r->line);
    if (all_space(p, end)) {
      // Only an offset: where the data ends.
      return place_at(r, offset) ? STATUS_OK : not_hex(r, r->line);
    }
    if (end - p < 2 || p[0] != ' ' || p[1] != ' ') return not_hex(r, r->line);
    p += 2;
    if (!place_at(r, offset)) return not_hex(r, r->line);
  }

  size_t need = (size_t)(end - p) / 3 + 17;
  if (!grow_bytes(r, need)) return no_memory();
  size_t n;
  int column;
  if (!read_pairs(r, p, end, &n, &column)) return not_hex(r, r->line);
  if (n == 0) return STATUS_OK;
  out_write(r->binary, r->bytes, n);
  r->byte_count = n;
  placed_on(r, (int64_t)n);
  r->hole_at_end = 0;
  return STATUS_OK;
}

// Bare pairs: the state between two pieces of text.
struct BareState {
  int pending;        // a digit whose partner may follow, or -1
  int64_t line_ends;  // line ends passed
};

// Reads bare pairs from [p, end). Returns null when all of it was taken,
// else the first character that is neither white space nor a digit.
const unsigned char* read_bare(BareState* state, OutStream* binary,
                               const unsigned char* p, const unsigned char* end,
                               int use_vectors) {
  const unsigned char* classes = char_table.classes;
  int64_t ends = state->line_ends;
  (void)use_vectors;
  while (p < end) {
    if (state->pending >= 0) {
      unsigned c = classes[*p];
      if (c == CLASS_OTHER) break;
      if (c < 16) {
        out_putc(binary, state->pending * 16 + (int)c);
        ++p;
      } else {
        out_putc(binary, state->pending);
      }
      state->pending = -1;
      continue;
    }
    for (; p < end && classes[*p] == CLASS_SPACE; ++p) ends += *p == '\n';
#ifdef QJ_HEX_VECTOR
    if (use_vectors && end - p >= 48) {
      enum { MAX_LINES = 256 };
      unsigned char* out = (unsigned char*)out_space(binary, 16 * MAX_LINES);
      size_t lines;
      p = decode_lines_at(use_vectors, p, end, out, MAX_LINES, &lines, &ends);
      out_commit(binary, 16 * lines);
      if (lines > 0) continue;
    }
#endif
    if (end - p >= 2) {
      unsigned high = classes[p[0]];
      if (high >= 16) break;
      unsigned low = classes[p[1]];
      if (low < 16) {
        out_putc(binary, (int)(high * 16 + low));
        p += 2;
      } else if (low == CLASS_SPACE) {
        out_putc(binary, (int)high);
        p += 1;
      } else {
        ++p;
        break;
      }
    } else if (p < end) {
      unsigned c = classes[*p];
      if (c >= 16) break;
      state->pending = (int)c;
      ++p;
    }
  }
  state->line_ends = ends;
  return p < end ? p : nullptr;
}

// The rest of a bare text, after `first` (the start of its first line).
int read_bare_text(HexReader* r, const unsigned char* first_begin,
                   const unsigned char* first_end, int first_whole) {
  BareState state = {-1, r->line - 1};
  if (read_bare(&state, r->binary, first_begin, first_end, 0) != nullptr)
    return not_hex(r, state.line_ends + 1);
  if (first_whole) {
    if (state.pending >= 0) out_putc(r->binary, state.pending);
    state.pending = -1;
    ++state.line_ends;
  }
  InStream* in = r->text;
  for (;;) {
    const unsigned char* p = in_bytes(in);
    const unsigned char* end = in_limit(in);
    if (read_bare(&state, r->binary, p, end, r->use_vectors) != nullptr)
      return not_hex(r, state.line_ends + 1);
    in_consume(in, in_count(in));
    if (in_fill(in) == 0) break;
  }
  if (state.pending >= 0) out_putc(r->binary, state.pending);
  return STATUS_OK;
}

// Settles the layout from the first line that holds anything.
void choose_layout(HexReader* r, const unsigned char* p,
                   const unsigned char* end) {
  const unsigned char* q = p;
  uint64_t offset;
  r->has_offsets = read_offset(&q, end, &offset) && end - q >= 2 &&
                   q[0] == ' ' && q[1] == ' ';
  if (r->has_offsets) p = q + 2;
  size_t n;
  int column = 0;
  if (!grow_bytes(r, (size_t)(end - p) / 3 + 17)) {
    r->has_chars = 0;
    return;
  }
  r->has_chars = read_pairs(r, p, end, &n, &column) && column;
}

#ifdef QJ_HEX_VECTOR
// Full lines of 16 bytes with columns, as the dump prints them with its
// default width: taken straight from the input buffer for as long as they
// come whole, with their "\n", and the offset each line should have. Any
// other line is left to read_column_line. Returns a status.
__attribute__((target("ssse3"))) int read_lines16(HexReader* r) {
  const unsigned char* classes = char_table.classes;
  InStream* in = r->text;
  const unsigned char* p = in_bytes(in);
  const unsigned char* end = in_limit(in);
  const size_t tail = 48 + (r->has_chars ? 19 : 0) + 1;
  const __m128i line_end = _mm_set1_epi8('\n');
  int status = STATUS_OK;
  for (;;) {
    const unsigned char* q = p;
    uint64_t offset = 0;
    if (r->has_offsets) {
      const unsigned char* stop = end - p > 16 ? p + 16 : end;
      for (; q < stop && classes[*q] < 16; ++q)
        offset = offset << 4 | classes[*q];
      if (q - p < 6 || (q < end && classes[*q] < 16)) break;
      if ((size_t)(end - q) < 2 + tail || q[0] != ' ' || q[1] != ' ') break;
      q += 2;
    } else if ((size_t)(end - q) < tail) {
      break;
    }
    unsigned char bytes[16];
    if (q[47] != ' ' || !(r->use_vectors >= HEX_AVX2 ? decode_line_avx2(q, bytes)
                                                    : decode_line(q, bytes)))
      break;
    q += 48;
    if (r->has_chars) {
      // The gap, then 16 characters none of which ends the line.
      __m128i column = _mm_loadu_si128((const __m128i*)(q + 3));
      if (q[0] != ' ' || q[1] != ' ' || q[2] != ' ' ||
          _mm_movemask_epi8(_mm_cmpeq_epi8(column, line_end)) != 0)
        break;
      q += 19;
    }
    if (*q != '\n') break;

    ++r->line;
    if (r->has_offsets &&
        (r->star_pending || !r->started ||
         offset - r->first_offset != (uint64_t)r->placed) &&
        !place_at(r, offset)) {
      status = not_hex(r, r->line);
      p = q + 1;
      break;
    }
    memcpy(r->bytes, bytes, 16);
    out_write(r->binary, bytes, 16);
    r->byte_count = 16;
    placed_on(r, 16);
    r->hole_at_end = 0;
    p = q + 1;
    // A failed write (or seek) ends the reading after its line, as it does
    // one line at a time.
    if (r->binary->error) break;
  }
  in_consume_to(in, p);
  return status;
}
#endif

int read_hex_layouts(HexReader* r) {
  const unsigned char* begin;
  const unsigned char* end;
  for (;;) {
    int got = next_line(r, &begin, &end);
    if (got == LINE_NONE) return STATUS_OK;
    if (got == LINE_NO_MEMORY) return no_memory();
    if (got == LINE_TOO_LONG) {
      if (r->bare != nullptr) *r->bare = 1;
      return read_bare_text(r, begin, end, 0);
    }
    const unsigned char* stop = end > begin && end[-1] == '\r' ? end - 1 : end;
    if (all_space(begin, stop)) continue;
    choose_layout(r, begin, stop);
    if (!r->has_offsets && !r->has_chars) {
      if (r->bare != nullptr) *r->bare = 1;
      return read_bare_text(r, begin, end, 1);
    }
    break;
  }

  for (;;) {
    const unsigned char* stop = end > begin && end[-1] == '\r' ? end - 1 : end;
    int status = read_column_line(r, begin, stop);
    if (status != STATUS_OK) return status;
    // A failed write ends the reading; the caller reports it.
    if (r->binary->error) return STATUS_OK;
#ifdef QJ_HEX_VECTOR
    if (r->use_vectors && r->how->width == 16) {
      status = read_lines16(r);
      if (status != STATUS_OK || r->binary->error) return status;
    }
#endif
    int got = next_line(r, &begin, &end);
    if (got == LINE_NONE) break;
    if (got == LINE_NO_MEMORY) return no_memory();
    if (got == LINE_TOO_LONG) return not_hex(r, r->line);
  }
  if (r->star_pending) return not_hex(r, r->star_line);
  return STATUS_OK;
}

}  // namespace

int read_hex_dump(InStream* text, OutStream* binary, const HexReadBack* how) {
  return read_hex_dump_using(text, binary, how, HEX_AVX2);
}

int read_hex_dump_using(InStream* text, OutStream* binary,
                        const HexReadBack* how, int vectors) {
  return read_hex_dump_telling(text, binary, how, vectors, nullptr);
}

int read_hex_dump_telling(InStream* text, OutStream* binary,
                          const HexReadBack* how, int vectors, int* bare) {
  HexReader r = {};
  r.bare = bare;
  r.text = text;
  r.binary = binary;
  r.how = how;
  r.line = how->lines_before;
  r.use_vectors = vector_level(vectors);
  // An offset of up to 16 digits and its spaces, the pairs, the gap and the
  // characters, with room for white space an editor may leave at the end.
  int64_t width = how->width > 0 ? how->width : 1;
  uint64_t longest = 20 + 7 * (uint64_t)width + 64;
  r.max_line = longest < (SIZE_MAX >> 2) ? (size_t)longest : SIZE_MAX >> 2;

  int status = read_hex_layouts(&r);
  if (status == STATUS_OK && r.hole_at_end && !binary->error) {
    // A hole at the end of a new file still makes the file that long.
    out_seek(binary, -1, SEEK_CUR);
    out_putc(binary, 0);
  }
  free(r.store);
  free(r.bytes);
  return status;
}

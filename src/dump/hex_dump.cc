// hex_dump.cc - the hex and character dump.
//
// Each line is fetched with one read of up to line_width bytes, as a loop of
// fread calls would, so that the end-of-file indicator and the position
// after the dump come out the same. When the input buffer already holds the
// whole line, its bytes are formatted in place; only a line that straddles
// the end of the buffer is copied into the line space kept here. The text of a
// line is built by table lookup straight into the output buffer; full lines of
// the common width 16 are written many at a time by a loop made for each
// layout.
#include "dump/hex_dump.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "dump/hex_colour.h"
#include "dump/hex_tables.h"
#include "dump/offset_text.h"
#include "platform/cpu_features.h"

namespace {

// The two digits of each byte value as a number, first digit lowest: the
// offset column's table.
constexpr const uint16_t* pair_values = offset_pairs.value;

// For the runs of full 16-byte lines: per char_mode, per byte value, the
// "%02x " text in the low three bytes (first digit lowest) and the byte's
// character in the top byte, so that one lookup serves both columns.
struct LineEntries {
  uint32_t entry[4][256];
};

constexpr LineEntries make_line_entries() {
  LineEntries entries = {};
  for (int mode = 0; mode < 4; ++mode) {
    for (int b = 0; b < 256; ++b) {
      entries.entry[mode][b] =
          (uint32_t)(unsigned char)hex_groups.text[b][0] |
          (uint32_t)(unsigned char)hex_groups.text[b][1] << 8 |
          (uint32_t)' ' << 16 |
          (uint32_t)(unsigned char)char_tables.text[mode][b] << 24;
    }
  }
  return entries;
}

constexpr LineEntries line_entries = make_line_entries();

// Lines whose text may be longer than this are written in pieces.
constexpr int64_t MAX_DIRECT_TEXT = OUT_BUFFER_SIZE / 4;

// Bytes formatted per piece on the piecewise path.
constexpr size_t PIECE_BYTES = 4096;

// What one dump needs to know about the settings, taken once per call.
struct LineLayout {
  int show_offsets;
  int show_hex;
  const char* chars;  // the character table, or null for no column
  int64_t width;      // line_width
};

// The layout of a line as the settings ask, with the offset column where
// `offsets` is 1. A char_mode outside 1 to 3 has no table: no column.
LineLayout line_layout(const Settings* settings, int offsets) {
  LineLayout layout;
  layout.show_offsets = offsets;
  layout.show_hex = settings->hex_mode == 1;
  const int mode = char_column(settings);
  layout.chars = mode != CHARS_NONE ? char_tables.text[mode] : nullptr;
  layout.width = settings->line_width;
  return layout;
}

// Stores the eight bytes of w, lowest first.
inline void store_word(char* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(p, &w, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = (char)(w >> (8 * i));
  }
}

// Stores the four bytes of w, lowest first.
inline void store_quad(char* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(p, &w, 4);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = (char)(w >> (8 * i));
  }
}

// Writes "%02x " for each of the n bytes; writes one byte past the end.
inline char* put_hex_bytes(char* p, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    memcpy(p, hex_groups.text[bytes[i]], 4);
    p += 3;
  }
  return p;
}

// Writes the character of each byte from `chars`.
inline char* put_chars(char* p, const unsigned char* bytes, size_t n,
                       const char* chars) {
  for (size_t i = 0; i < n; ++i) p[i] = chars[bytes[i]];
  return p + n;
}

// A line of n bytes whose whole text fits in the output buffer at `p`.
inline char* put_line(char* p, const unsigned char* bytes, size_t n,
                      uint64_t position, const LineLayout& layout) {
  if (layout.show_offsets) p = put_offset_text(p, position);
  if (layout.show_hex) {
    p = put_hex_bytes(p, bytes, n);
    if (layout.chars != nullptr) {
      size_t gap = 3 * (size_t)(layout.width - (int64_t)n) + 3;
      memset(p, ' ', gap);
      p += gap;
    }
  }
  if (layout.chars != nullptr) p = put_chars(p, bytes, n, layout.chars);
  *p++ = '\n';
  return p;
}

// A line of any size, written a piece at a time; the gap alone may be
// gigabytes when line_width is huge and the line short.
void put_long_line(OutStream* out, const unsigned char* bytes, size_t n,
                   uint64_t position, const LineLayout& layout) {
  if (layout.show_offsets) {
    char* start = out_space(out, OFFSET_TEXT);
    out_commit_to(out, put_offset_text(start, position));
  }
  if (layout.show_hex) {
    for (size_t done = 0; done < n; done += PIECE_BYTES) {
      size_t take = n - done < PIECE_BYTES ? n - done : PIECE_BYTES;
      char* start = out_space(out, 3 * take + 1);
      out_commit_to(out, put_hex_bytes(start, bytes + done, take));
    }
    if (layout.chars != nullptr)
      out_fill(out, ' ', 3 * (layout.width - (int64_t)n) + 3);
  }
  if (layout.chars != nullptr) {
    for (size_t done = 0; done < n; done += PIECE_BYTES) {
      size_t take = n - done < PIECE_BYTES ? n - done : PIECE_BYTES;
      char* start = out_space(out, take);
      out_commit_to(out, put_chars(start, bytes + done, take, layout.chars));
    }
  }
  out_putc(out, '\n');
}

// The most text a line of n bytes can need, with one byte to spare for the
// padded hex groups.
inline int64_t max_line_text(const LineLayout& layout, int64_t n) {
  int64_t size = OFFSET_TEXT + 1 + 1;
  if (layout.show_hex) {
    size += 3 * n;
    if (layout.chars != nullptr) size += 3 * (layout.width - n) + 3;
  }
  if (layout.chars != nullptr) size += n;
  return size;
}

// Writes "%02x " for eight bytes, given their entries: each entry is stored
// whole, and its top byte is overwritten by the next group or what follows.
inline char* put_hex8(char* p, uint32_t e0, uint32_t e1, uint32_t e2,
                      uint32_t e3, uint32_t e4, uint32_t e5, uint32_t e6,
                      uint32_t e7) {
  store_quad(p, e0);
  store_quad(p + 3, e1);
  store_quad(p + 6, e2);
  store_quad(p + 9, e3);
  store_quad(p + 12, e4);
  store_quad(p + 15, e5);
  store_quad(p + 18, e6);
  store_quad(p + 21, e7);
  return p + 24;
}

// The characters of eight bytes, given their entries, as one word.
inline uint64_t chars8(uint32_t e0, uint32_t e1, uint32_t e2, uint32_t e3,
                       uint32_t e4, uint32_t e5, uint32_t e6, uint32_t e7) {
  return (uint64_t)(e0 >> 24) | (uint64_t)(e1 >> 24) << 8 |
         (uint64_t)(e2 >> 24) << 16 | (uint64_t)(e3 >> 24) << 24 |
         (uint64_t)(e4 >> 24) << 32 | (uint64_t)(e5 >> 24) << 40 |
         (uint64_t)(e6 >> 24) << 48 | (uint64_t)(e7 >> 24) << 56;
}

// The offset column of the lines of a run, one after another: below 4 GiB
// the digits above the last two change once in 16 lines, so they are
// worked out again only then, as put_offset_text works them out.
struct RunOffsets {
  uint64_t high_key;  // position >> 8 of the digits held
  uint64_t high;      // the pairs of those digits, placed as in
                      // put_offset_text, the last pair's place empty
  int shift;          // the leading zeros shifted out, in bits
  int digits;
};

// A run's offsets from `position` on; `fits` is 0 when the run reaches
// 4 GiB, where put_offset_text is used instead.
inline RunOffsets run_offsets(uint64_t position, size_t lines, bool* fits) {
  RunOffsets run = {~(uint64_t)0, 0, 0, 0};
  *fits = position + 16 * (uint64_t)lines <= (uint64_t)0xffffffff + 16;
  return run;
}

// What put_offset_text writes for `position`, below 4 GiB.
inline char* put_run_offset(char* p, uint64_t position, RunOffsets* run) {
  if ((position >> 8) != run->high_key) {
    run->high_key = position >> 8;
    run->high = (uint64_t)pair_values[position >> 24] |
                (uint64_t)pair_values[(position >> 16) & 0xff] << 16 |
                (uint64_t)pair_values[(position >> 8) & 0xff] << 32;
    run->digits = position < 0x1000000 ? 6 : position < 0x10000000 ? 7 : 8;
    run->shift = 8 * (8 - run->digits);
  }
  const uint64_t w =
      (run->high | (uint64_t)pair_values[position & 0xff] << 48) >> run->shift;
  store_word(p, w);
  p += run->digits;
  p[0] = ' ';
  p[1] = ' ';
  return p + 2;
}

// Writes `lines` full lines of 16 bytes each, the first at `position`; the
// caller has made room for them and eight bytes more. Each half line is
// looked up once for both columns, and its entries stay in registers. The
// columns are template arguments so that each layout gets its own loop with
// no tests inside it: this loop is most of the program's time.
template <bool OFFSETS, bool HEX, bool CHARS>
char* put_lines16(char* p, const unsigned char* bytes, size_t lines,
                  uint64_t position, const uint32_t* t) {
  // Where the character column starts, counted from the byte columns.
  const size_t chars_at = HEX ? (CHARS ? 51 : 48) : 0;
  bool short_offsets;
  RunOffsets offsets = run_offsets(position, lines, &short_offsets);
  for (size_t line = 0; line < lines; ++line) {
    const unsigned char* b = bytes + 16 * line;
    if (OFFSETS) {
      p = short_offsets ? put_run_offset(p, position + 16 * line, &offsets)
                        : put_offset_text(p, position + 16 * line);
    }
    uint64_t low = 0;
    uint64_t high = 0;
    {
      uint32_t e0 = t[b[0]], e1 = t[b[1]], e2 = t[b[2]], e3 = t[b[3]];
      uint32_t e4 = t[b[4]], e5 = t[b[5]], e6 = t[b[6]], e7 = t[b[7]];
      if (HEX) put_hex8(p, e0, e1, e2, e3, e4, e5, e6, e7);
      if (CHARS) low = chars8(e0, e1, e2, e3, e4, e5, e6, e7);
    }
    {
      uint32_t e0 = t[b[8]], e1 = t[b[9]], e2 = t[b[10]], e3 = t[b[11]];
      uint32_t e4 = t[b[12]], e5 = t[b[13]], e6 = t[b[14]], e7 = t[b[15]];
      if (HEX) put_hex8(p + 24, e0, e1, e2, e3, e4, e5, e6, e7);
      if (CHARS) high = chars8(e0, e1, e2, e3, e4, e5, e6, e7);
    }
    p += chars_at;
    if (HEX && CHARS) memcpy(p - 3, "    ", 4);  // a full line's gap: 3
    if (CHARS) {
      store_word(p, low);
      store_word(p + 8, high);
      p += 16;
    }
    *p++ = '\n';
  }
  return p;
}

// The run writers by layout: index show_offsets * 4 + hex * 2 + chars.
using LinesWriter = char* (*)(char*, const unsigned char*, size_t, uint64_t,
                              const uint32_t*);
constexpr LinesWriter lines16_writers[] = {
    put_lines16<false, false, false>, put_lines16<false, false, true>,
    put_lines16<false, true, false>,  put_lines16<false, true, true>,
    put_lines16<true, false, false>,  put_lines16<true, false, true>,
    put_lines16<true, true, false>,   put_lines16<true, true, true>,
};

#ifdef QJ_HEX_VECTOR

// The same runs with 16-byte vectors, on processors that have SSSE3: a line
// is four shuffles of its digits for the byte columns and a few compares for
// the character column, stored whole.

// Where each character of the 48 of "%02x " times 16 comes from: the digits
// of bytes 0 to 7 (first) and 8 to 15 (second), interleaved high digit
// first; -1 marks a space, filled in afterwards.
struct HexShuffles {
  signed char first0[16];   // characters 0 to 15, all from the first half
  signed char first1[16];   // characters 16 to 31 from the first half
  signed char second1[16];  // characters 16 to 31 from the second half
  signed char second2[16];  // characters 32 to 47, all from the second half
  char spaces[3][16];       // a space where a character is one, else 0
};

constexpr HexShuffles make_hex_shuffles() {
  HexShuffles s = {};
  for (int k = 0; k < 48; ++k) {
    int group = k / 3;
    int digit = k % 3;
    signed char from_first = -1;
    signed char from_second = -1;
    if (digit < 2 && group < 8) from_first = (signed char)(2 * group + digit);
    if (digit < 2 && group >= 8)
      from_second = (signed char)(2 * (group - 8) + digit);
    s.spaces[k / 16][k % 16] = digit == 2 ? ' ' : 0;
    if (k < 16) {
      s.first0[k] = from_first;
    } else if (k < 32) {
      s.first1[k - 16] = from_first;
      s.second1[k - 16] = from_second;
    } else {
      s.second2[k - 32] = from_second;
    }
  }
  return s;
}

constexpr HexShuffles hex_shuffles = make_hex_shuffles();

// The byte ranges that a char_mode shows: up to three, as (first, last);
// unused ones repeat the first.
struct ShownRanges {
  unsigned char range[4][3][2];
};

constexpr ShownRanges shown_ranges = {{
    {{1, 0}, {1, 0}, {1, 0}},                   // 0: none (never used)
    {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}},       // 1: letters and digits
    {{0x20, 0x7e}, {0x20, 0x7e}, {0x20, 0x7e}},  // 2: printable ASCII
    {{0x20, 0xff}, {0x20, 0xff}, {0x20, 0xff}},  // 3: all but controls
}};

__attribute__((target("ssse3"))) inline __m128i load16(const void* p) {
  return _mm_loadu_si128((const __m128i*)p);
}

// A mask of the bytes of b from first to last.
__attribute__((target("ssse3"))) inline __m128i in_range(__m128i b,
                                                         __m128i first,
                                                         __m128i span) {
  __m128i x = _mm_sub_epi8(b, first);
  return _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
}

template <bool OFFSETS, bool HEX, bool CHARS>
__attribute__((target("ssse3"), always_inline)) inline char* lines16_vector(
    char* p, const unsigned char* bytes, size_t lines, uint64_t position,
    int mode) {
  const __m128i digits = load16(hex_digits);
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i first0 = load16(hex_shuffles.first0);
  const __m128i first1 = load16(hex_shuffles.first1);
  const __m128i second1 = load16(hex_shuffles.second1);
  const __m128i second2 = load16(hex_shuffles.second2);
  const __m128i spaces0 = load16(hex_shuffles.spaces[0]);
  const __m128i spaces1 = load16(hex_shuffles.spaces[1]);
  const __m128i spaces2 = load16(hex_shuffles.spaces[2]);
  const __m128i dots = _mm_set1_epi8('.');
  __m128i first[3];
  __m128i span[3];
  for (int i = 0; i < 3; ++i) {
    const unsigned char* r = shown_ranges.range[mode][i];
    first[i] = _mm_set1_epi8((char)r[0]);
    span[i] = _mm_set1_epi8((char)(r[1] - r[0]));
  }
  const bool several_ranges = mode == 1;
  bool short_offsets;
  RunOffsets offsets = run_offsets(position, lines, &short_offsets);

  for (size_t line = 0; line < lines; ++line) {
    __m128i b = load16(bytes + 16 * line);
    if (OFFSETS) {
      p = short_offsets ? put_run_offset(p, position + 16 * line, &offsets)
                        : put_offset_text(p, position + 16 * line);
    }
    if (HEX) {
      __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), nibble);
      __m128i low = _mm_and_si128(b, nibble);
      __m128i dh = _mm_shuffle_epi8(digits, high);
      __m128i dl = _mm_shuffle_epi8(digits, low);
      __m128i d0 = _mm_unpacklo_epi8(dh, dl);
      __m128i d1 = _mm_unpackhi_epi8(dh, dl);
      __m128i t0 = _mm_or_si128(_mm_shuffle_epi8(d0, first0), spaces0);
      __m128i t1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(d0, first1),
                                             _mm_shuffle_epi8(d1, second1)),
                                spaces1);
      __m128i t2 = _mm_or_si128(_mm_shuffle_epi8(d1, second2), spaces2);
      _mm_storeu_si128((__m128i*)p, t0);
      _mm_storeu_si128((__m128i*)(p + 16), t1);
      _mm_storeu_si128((__m128i*)(p + 32), t2);
      p += 48;
      if (CHARS) {
        memcpy(p, "   ", 3);  // a full line's gap
        p += 3;
      }
    }
    if (CHARS) {
      __m128i shown = in_range(b, first[0], span[0]);
      if (several_ranges) {
        shown = _mm_or_si128(shown,
                             _mm_or_si128(in_range(b, first[1], span[1]),
                                          in_range(b, first[2], span[2])));
      }
      __m128i c = _mm_or_si128(_mm_and_si128(shown, b),
                               _mm_andnot_si128(shown, dots));
      _mm_storeu_si128((__m128i*)p, c);
      p += 16;
    }
    *p++ = '\n';
  }
  return p;
}

// The loop built for SSSE3, and again for AVX2, where the same 16-byte
// instructions take three operands and need fewer register copies.
template <bool OFFSETS, bool HEX, bool CHARS>
__attribute__((target("ssse3"))) char* put_lines16_vector(
    char* p, const unsigned char* bytes, size_t lines, uint64_t position,
    int mode) {
  return lines16_vector<OFFSETS, HEX, CHARS>(p, bytes, lines, position, mode);
}

template <bool OFFSETS, bool HEX, bool CHARS>
__attribute__((target("avx2"))) char* put_lines16_avx2(
    char* p, const unsigned char* bytes, size_t lines, uint64_t position,
    int mode) {
  return lines16_vector<OFFSETS, HEX, CHARS>(p, bytes, lines, position, mode);
}

using VectorLinesWriter = char* (*)(char*, const unsigned char*, size_t,
                                    uint64_t, int);
constexpr VectorLinesWriter vector_lines16_writers[] = {
    put_lines16_vector<false, false, false>,
    put_lines16_vector<false, false, true>,
    put_lines16_vector<false, true, false>,
    put_lines16_vector<false, true, true>,
    put_lines16_vector<true, false, false>,
    put_lines16_vector<true, false, true>,
    put_lines16_vector<true, true, false>,
    put_lines16_vector<true, true, true>,
};
constexpr VectorLinesWriter avx2_lines16_writers[] = {
    put_lines16_avx2<false, false, false>, put_lines16_avx2<false, false, true>,
    put_lines16_avx2<false, true, false>,  put_lines16_avx2<false, true, true>,
    put_lines16_avx2<true, false, false>,  put_lines16_avx2<true, false, true>,
    put_lines16_avx2<true, true, false>,   put_lines16_avx2<true, true, true>,
};

// The vector loops for this processor, or null for the plain ones.
const VectorLinesWriter* vector_writers(const HexContext* context) {
  if (context->plain_loops || !has_ssse3()) return nullptr;
  return has_avx2() && !context->ssse3_loops ? avx2_lines16_writers
                                              : vector_lines16_writers;
}

#endif

}  // namespace

int64_t hex_text_most(const Settings* settings, int64_t n) {
  const LineLayout layout = line_layout(settings, settings->show_offsets == 1);
  if (layout.width <= 0 || n < 1) return -1;
  const int64_t full_text = max_line_text(layout, layout.width);
  if (full_text > MAX_DIRECT_TEXT) return -1;
  const int64_t lines = n / layout.width + (n % layout.width != 0);
  if (lines > (INT64_MAX - 8) / full_text) return -1;
  return lines * full_text + 8;
}

char* put_hex_text(char* p, const unsigned char* bytes, size_t n,
                   int64_t position, const Settings* settings,
                   const HexContext* context) {
  (void)context;  // read only where vector loops are built
  const LineLayout layout = line_layout(settings, settings->show_offsets == 1);
  const size_t width = (size_t)layout.width;
  size_t whole = n / width;
  if (width == 16 && whole > 0) {
    // The loops of dump_hex's runs, which make the same text as put_line.
    const int mode = char_column(settings);
    const int layout_index = layout.show_offsets * 4 + layout.show_hex * 2 +
                             (layout.chars != nullptr);
#ifdef QJ_HEX_VECTOR
    const VectorLinesWriter* vectors = vector_writers(context);
    if (vectors != nullptr)
      p = vectors[layout_index](p, bytes, whole, (uint64_t)position, mode);
    else
#endif
      p = lines16_writers[layout_index](p, bytes, whole, (uint64_t)position,
                                        line_entries.entry[mode]);
  } else {
    for (size_t line = 0; line < whole; ++line)
      p = put_line(p, bytes + line * width, width,
                   (uint64_t)position + line * width, layout);
  }
  size_t done = whole * width;
  if (done < n)
    p = put_line(p, bytes + done, n - done, (uint64_t)position + done, layout);
  return p;
}

int hex_line_room(HexContext* context, int64_t width) {
  if (width <= context->line_size) return 1;
  if (width < 1 || (uint64_t)width > SIZE_MAX) return 0;
  unsigned char* space = (unsigned char*)malloc((size_t)width);
  if (space == nullptr) return 0;
  free(context->line);
  context->line = space;
  context->line_size = width;
  return 1;
}

void free_hex_context(HexContext* context) {
  free(context->line);
  context->line = nullptr;
  context->line_size = 0;
}

void dump_hex(InStream* in, OutStream* out, int64_t byte_count,
              const Settings* settings, HexContext* context) {
  if (settings->hex_colour) {
    dump_hex_coloured(in, out, byte_count, settings, context);
    return;
  }
  const LineLayout layout = line_layout(settings, settings->show_offsets == 1);
  const int mode = char_column(settings);
  if (layout.width <= 0) return;  // a read of no bytes ends the dump at once

  const int64_t full_text = max_line_text(layout, layout.width);
  // Full lines of 16 formatted in one go: as many as fit in the output buffer.
  const size_t run_limit = (OUT_BUFFER_SIZE - 8) / (size_t)full_text;
  const int runs_of_16 = layout.width == 16 && run_limit > 0;
  const int layout_index = layout.show_offsets * 4 + layout.show_hex * 2 +
                           (layout.chars != nullptr);
  const LinesWriter write_lines16 = lines16_writers[layout_index];
#ifdef QJ_HEX_VECTOR
  const VectorLinesWriter* vectors = vector_writers(context);
  const VectorLinesWriter write_vector16 =
      vectors != nullptr ? vectors[layout_index] : nullptr;
#endif

  // The first failed write ends the dump: the rest would be lost too.
  while (byte_count != 0 && !out->error) {
    int64_t want = layout.width;
    if (byte_count > 0 && byte_count < want) want = byte_count;

    if (runs_of_16 && want == 16) {
      // Each of these lines would be one read that finds all its bytes
      // buffered, which leaves the end-of-file indicator alone.
      size_t lines = in_count(in) / 16;
      if (byte_count > 0 && (uint64_t)(byte_count / 16) < lines)
        lines = (size_t)(byte_count / 16);
      if (lines > run_limit) lines = run_limit;
      if (lines > 0) {
        char* start = out_space(out, lines * (size_t)full_text + 8);
        char* end;
#ifdef QJ_HEX_VECTOR
        if (write_vector16 != nullptr)
          end = write_vector16(start, in_bytes(in), lines,
                               (uint64_t)in_tell(in), mode);
        else
#endif
          end = write_lines16(start, in_bytes(in), lines,
                              (uint64_t)in_tell(in), line_entries.entry[mode]);
        out_commit_to(out, end);
        in_consume(in, lines * 16);
        if (byte_count > 0) byte_count -= (int64_t)(lines * 16);
        continue;
      }
    }

    // The line position is taken before the line's bytes are read.
    uint64_t position = (uint64_t)in_tell(in);

    size_t ready = in_count(in);
    if (ready == 0) ready = in_fill(in);
    const unsigned char* bytes;
    size_t n;
    if (ready >= (size_t)want) {
      // The whole line is buffered: read it in place.
      bytes = in_bytes(in);
      in_consume(in, (size_t)want);
      n = (size_t)want;
    } else {
      if (!hex_line_room(context, layout.width)) return;
      unsigned char* space = context->line;
      n = in_read(in, space, (size_t)want);
      bytes = space;
    }
    if (n == 0) return;

    int64_t text = n == (size_t)layout.width
                       ? full_text
                       : max_line_text(layout, (int64_t)n);
    if (text <= MAX_DIRECT_TEXT) {
      char* start = out_space(out, (size_t)text);
      out_commit_to(out, put_line(start, bytes, n, position, layout));
    } else {
      put_long_line(out, bytes, n, position, layout);
    }

    if (byte_count > 0) byte_count -= (int64_t)n;
    // A short line means the read found the end of the input (and set the
    // end-of-file indicator); the next read would find nothing.
    if (n < (size_t)want) return;
  }
}

void dump_hex_line(OutStream* out, const unsigned char* bytes, size_t n,
                   int64_t position, const Settings* settings) {
  const LineLayout layout = line_layout(settings, settings->show_offsets == 1);
  if (layout.width <= 0 || n == 0 || n > (uint64_t)layout.width) return;
  int64_t text = max_line_text(layout, (int64_t)n);
  if (text <= MAX_DIRECT_TEXT) {
    char* start = out_space(out, (size_t)text);
    out_commit_to(out, put_line(start, bytes, n, (uint64_t)position, layout));
  } else {
    put_long_line(out, bytes, n, (uint64_t)position, layout);
  }
}

int dump_hex_squeezed(InStream* in, OutStream* out, int64_t byte_count,
                      const Settings* settings, HexContext* context) {
  const LineLayout layout = line_layout(settings, 1);
  const int colour = settings->hex_colour;
  if (layout.width <= 0) return 1;
  if (!hex_line_room(context, layout.width)) return 0;
  unsigned char* space = context->line;
  unsigned char* last = (unsigned char*)malloc((size_t)layout.width);
  if (last == nullptr) return 0;
  const int64_t full_text = max_line_text(layout, layout.width);

  int have_last = 0;  // `last` holds the last full line shown
  int in_run = 0;     // lines like it are being left out
  while (byte_count != 0) {
    int64_t want = layout.width;
    if (byte_count > 0 && byte_count < want) want = byte_count;
    uint64_t position = (uint64_t)in_tell(in);
    size_t ready = in_count(in);
    if (ready == 0) ready = in_fill(in);
    const unsigned char* bytes;
    size_t n;
    if (ready >= (size_t)want) {
      bytes = in_bytes(in);
      in_consume(in, (size_t)want);
      n = (size_t)want;
    } else {
      n = in_read(in, space, (size_t)want);
      bytes = space;
    }
    if (n == 0) break;

    if (have_last && n == (size_t)layout.width && memcmp(bytes, last, n) == 0) {
      // One "*" line stands for the whole run.
      if (!in_run) out_write(out, "*\n", 2);
      in_run = 1;
    } else {
      in_run = 0;
      int64_t text = n == (size_t)layout.width
                         ? full_text
                         : max_line_text(layout, (int64_t)n);
      if (colour) {
        put_coloured_line(out, bytes, n, position, 1, settings);
      } else if (text <= MAX_DIRECT_TEXT) {
        char* start = out_space(out, (size_t)text);
        out_commit_to(out, put_line(start, bytes, n, position, layout));
      } else {
        put_long_line(out, bytes, n, position, layout);
      }
      have_last = n == (size_t)layout.width;
      if (have_last) memcpy(last, bytes, n);
    }
    if (byte_count > 0) byte_count -= (int64_t)n;
    if (n < (size_t)want) break;
  }
  // When the dump ended inside a run, a last line tells where.
  if (in_run && colour) {
    put_coloured_offset_line(out, (uint64_t)in_tell(in));
  } else if (in_run) {
    char* start = out_space(out, OFFSET_TEXT);
    char* end = put_offset_text(start, (uint64_t)in_tell(in));
    end[-2] = '\n';
    out_commit_to(out, end - 1);
  }
  free(last);
  return 1;
}

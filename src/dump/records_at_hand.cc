// records_at_hand.cc - the record dump's fast paths: records of a fixed
// size shown straight from the bytes the input holds at hand.
#include "dump/records_at_hand.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "dump/hex_tables.h"
#include "dump/integer_text.h"
#include "dump/offset_text.h"
#include "dump/value_text.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "platform/cpu_features.h"

// Puts the offset column for `position` at `dest`; returns its length, at
// most OFFSET_TEXT.
static inline int format_offset(char* dest, int64_t position) {
  return (int)(put_offset_text(dest, (uint64_t)position) - dest);
}

// Stores the separators after a value of an integer loop.
static inline char* put_separators(char* at, char separator, int separators) {
  if (separators == 1) {
    *at++ = separator;
  } else if (separators > 1) {
    memset(at, separator, (size_t)separators);
    at += separators;
  }
  return at;
}

#ifdef QJ_HEX_VECTOR

// Runs of 16-bit hex values (as "W" and "~W" print them, with one
// separator), eight values a vector on processors that have SSSE3: the
// sixteen bytes become their 32 digits by two table shuffles, and each pair
// of values takes ten characters, shuffled into place with the separators,
// stored as sixteen bytes (the last store reaches six bytes past the text,
// within LINE_SLACK). `count` is a multiple of 8. That is done for `lines`
// runs one after the other; with `line_end`, the last separator of each run
// becomes a line end, as a line of the values alone ends. Returns the end of
// the text.
[[gnu::target("ssse3")]] static char* put_word_hex_vectors(
    char* at, const unsigned char* bytes, size_t lines, int count,
    int reverse, char separator, int line_end) {
  const __m128i digits = _mm_loadu_si128((const __m128i*)hex_digits);
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const char z = (char)0x80;  // a zero byte, where a separator goes
  // Digit pairs of bytes 0 to 7 of a half, two values a chunk: the more
  // significant byte first, or the first byte first when reversed.
  const __m128i first = reverse ? _mm_setr_epi8(0, 1, 2, 3, z, 4, 5, 6, 7, z,
                                                z, z, z, z, z, z)
                                : _mm_setr_epi8(2, 3, 0, 1, z, 6, 7, 4, 5, z,
                                                z, z, z, z, z, z);
  const __m128i second = _mm_add_epi8(
      first, _mm_setr_epi8(8, 8, 8, 8, 0, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0));
  const __m128i separators = _mm_setr_epi8(0, 0, 0, 0, separator, 0, 0, 0, 0,
                                           separator, 0, 0, 0, 0, 0, 0);
  for (size_t line = 0; line < lines; ++line) {
    for (int i = 0; i < count; i += 8, bytes += 16, at += 40) {
      __m128i v = _mm_loadu_si128((const __m128i*)bytes);
      __m128i high = _mm_shuffle_epi8(
          digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
      __m128i a = _mm_unpacklo_epi8(high, low);  // bytes 0 to 7
      __m128i b = _mm_unpackhi_epi8(high, low);  // bytes 8 to 15
      _mm_storeu_si128((__m128i*)at,
                       _mm_or_si128(_mm_shuffle_epi8(a, first), separators));
      _mm_storeu_si128((__m128i*)(at + 10),
                       _mm_or_si128(_mm_shuffle_epi8(a, second), separators));
      _mm_storeu_si128((__m128i*)(at + 20),
                       _mm_or_si128(_mm_shuffle_epi8(b, first), separators));
      _mm_storeu_si128((__m128i*)(at + 30),
                       _mm_or_si128(_mm_shuffle_epi8(b, second), separators));
    }
    if (line_end) at[-1] = '\n';
  }
  return at;
}
#endif

// put_integer_values for the integers other than hex runs, words and
// 32-bit decimals.
static char* put_other_integers(const PlanItem& plan,
                                const unsigned char** from, char* at) {
  const IntegerForm& form = *plan.form;
  const unsigned char* bytes = *from;
  int size = plan.size;
  int width = plan.width;
  // Hex with leading zeros in a field of at least all the digits, as "W"
  // and its kin print by default: every byte is two digits.
  int full_hex = form.hex && plan.zero && width >= 2 * size;
  if (size == 8) {
    for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
      uint64_t value =
          plan.reverse ? load_quad_reversed(bytes) : load_quad(bytes);
      at = write_quad(at, form, plan.zero, width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
    *from = bytes;
    return at;
  }
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint32_t value = plan.reverse ? load_reversed(bytes, size)
                                  : load_unsigned(bytes, size);
    if (full_hex) {
      if (width > 2 * size) {
        memset(at, '0', (size_t)(width - 2 * size));
        at += width - 2 * size;
      }
      for (int j = size - 1; j >= 0; --j, at += 2) {
        memcpy(at, digit_pairs.hex + 2 * ((value >> (8 * j)) & 0xff), 2);
      }
    } else {
      at = write_integer(at, form, plan.zero, width, value);
    }
    at = put_separators(at, plan.separator, plan.separators);
  }
  *from = bytes;
  return at;
}

// The values of a DUMP_WORD item with their separators; FIXED: plan.fixed.
template <bool FIXED>
[[gnu::always_inline]] static inline char* put_words(
    const PlanItem& plan, const unsigned char* bytes, char* at) {
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint32_t value = plan.reverse ? load_reversed(bytes, 2)
                                  : load_unsigned(bytes, 2);
    at = put_word<FIXED>(at, *plan.form, plan.zero, plan.width, value);
    at = put_separators(at, plan.separator, plan.separators);
  }
  return at;
}

// The same for DUMP_DECIMAL64.
template <bool FIXED>
[[gnu::always_inline]] static inline char* put_quads(
    const PlanItem& plan, const unsigned char* bytes, char* at) {
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    uint64_t value =
        plan.reverse ? load_quad_reversed(bytes) : load_quad(bytes);
    at = put_decimal64<FIXED>(at, *plan.form, plan.zero, plan.width, value);
    at = put_separators(at, plan.separator, plan.separators);
  }
  return at;
}

// Writes the values of an integer item at `at`, with their separators, and
// returns the end of the text; *from moves past their bytes. There is no
// bound check: the caller has made sure that plan.room bytes (and
// LINE_SLACK) fit there.
[[gnu::always_inline]] static inline char* put_integer_values(
    const PlanItem& plan, const unsigned char** from, char* at) {
  const unsigned char* bytes = *from;
  if (plan.dump_path == DUMP_DECIMAL32 && plan.wide) {
    int i = 0;
#ifdef QJ_SSE2
    for (; i + 2 <= plan.count; i += 2, bytes += 2 * (size_t)plan.step) {
      uint32_t a = plan.reverse ? load_reversed(bytes, 4)
                                : load_unsigned(bytes, 4);
      uint32_t b = plan.reverse ? load_reversed(bytes + plan.step, 4)
                                : load_unsigned(bytes + plan.step, 4);
      at = put_decimal32_wide_pair(at, *plan.form, plan.zero, plan.width, a,
                                   b, plan.separator, plan.separators);
    }
#endif
    for (; i < plan.count; ++i, bytes += plan.step) {
      uint32_t value = plan.reverse ? load_reversed(bytes, 4)
                                    : load_unsigned(bytes, 4);
      at = put_decimal32_wide(at, *plan.form, plan.zero, plan.width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
  } else if (plan.dump_path == DUMP_DECIMAL32) {
    for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
      uint32_t value = plan.reverse ? load_reversed(bytes, 4)
                                    : load_unsigned(bytes, 4);
      at = put_decimal32(at, *plan.form, plan.zero, plan.width, value);
      at = put_separators(at, plan.separator, plan.separators);
    }
  } else if (plan.dump_path == DUMP_HEX_RUN) {
    int count = plan.count;
#ifdef QJ_HEX_VECTOR
    if (plan.size == 2 && plan.step == 2 && count >= 8 && has_ssse3()) {
      int vectors = count & ~7;
      at = put_word_hex_vectors(at, bytes, 1, vectors, plan.reverse,
                                plan.separator, 0);
      bytes += 2 * (size_t)vectors;
      count -= vectors;
    }
#endif
    at = hex_run_writers[plan.reverse][plan.size - 1](at, bytes, count,
                                                      plan.step,
                                                      plan.separator);
    bytes += (size_t)plan.step * (size_t)count;
  } else if (plan.dump_path == DUMP_WORD) {
    if (plan.fixed) {
      at = put_words<true>(plan, bytes, at);
    } else {
      at = put_words<false>(plan, bytes, at);
    }
    bytes += (size_t)plan.step * (size_t)plan.count;
  } else if (plan.dump_path == DUMP_DECIMAL64) {
    if (plan.fixed) {
      at = put_quads<true>(plan, bytes, at);
    } else {
      at = put_quads<false>(plan, bytes, at);
    }
    bytes += (size_t)plan.step * (size_t)plan.count;
  } else {
    return put_other_integers(plan, from, at);
  }
  *from = bytes;
  return at;
}

// show_planned_values for halves, floats and doubles, straight to
// append_double.
static const unsigned char* show_floating_at(const PlanItem& plan,
                                             const unsigned char* bytes,
                                             LineText* line, int64_t* kept) {
  int is_float = plan.size == 4;
  for (int i = 0; i < plan.count; ++i, bytes += plan.step) {
    double value;
    if (plan.size == 2) {
      value = half_bits_to_double(plan.reverse ? load_reversed(bytes, 2)
                                               : load_unsigned(bytes, 2));
    } else if (is_float) {
      uint32_t bits = plan.reverse ? load_reversed(bytes, 4)
                                   : load_unsigned(bytes, 4);
      value = std::bit_cast<float>(bits);
    } else {
      uint64_t bits = plan.reverse ? (uint64_t)load_reversed(bytes, 4) << 32 |
                                         load_reversed(bytes + 4, 4)
                                   : (uint64_t)load_unsigned(bytes + 4, 4)
                                             << 32 |
                                         load_unsigned(bytes, 4);
      value = std::bit_cast<double>(bits);
    }
    if (plan.blank) {
      *kept = append_double_blanked(line, value, plan.width, plan.precision);
    } else {
      append_double(line, value, plan.width, plan.precision, plan.zero,
                    plan.exp);
      *kept = line->length;
    }
    append_separators(line, plan.separator, plan.separators);
  }
  // A left-aligned value ends in its padding.
  if (plan.width < 0 && plan.count > 0) *kept = -1;
  return bytes;
}

// Shows a value item from bytes already at hand, `bytes` the first of the
// item's count values; returns the byte after them. This is what
// dump_value_item shows when no read meets the end of the input. Integers
// whose whole item fits the buffer are written in place, free of
// per-character bounds checks.
//
// An item that shows a value sets *kept to the length of the line up to the
// last character of its text that is not blank, or to -1 where that is not
// known; an item of no values leaves it alone. Past that the line holds
// only blanks, until a later item shows a value.
const unsigned char* show_planned_values(const PlanItem& plan,
                                                const unsigned char* bytes,
                                                LineText* line,
                                                int64_t* kept) {
  switch (plan.dump_path) {
    case DUMP_NONE:
      return bytes;
    case DUMP_DECIMAL32:
    case DUMP_DECIMAL64:
    case DUMP_HEX_RUN:
    case DUMP_WORD:
    case DUMP_INTEGER:
      if (plan.room <= line->size - 1 - line->length) {
        char* at = put_integer_values(plan, &bytes, line->text + line->length);
        line->length = at - line->text;
        // Right-aligned: the digits end the field.
        *kept = line->length - plan.separators;
        return bytes;
      }
      break;
    case DUMP_FLOATING:
      return show_floating_at(plan, bytes, line, kept);
    case DUMP_SKIP:
      return bytes + (plan.count > 0 ? (size_t)plan.step * plan.count : 0);
  }
  if (plan.count > 0) *kept = -1;
  return show_other_values_at(*plan.item, plan.size, plan.step, plan.reverse,
                              bytes, line);
}

// show_records_at_hand for a format of integers alone (integers_only): `n`
// records at hand, each line written straight after the one before, with no
// bound check (no line reaches text_size, and the caller has made room for
// n of them) and no scan for trailing blanks, then all committed at once.
// Out of line, so that its loops get the registers to themselves.
[[gnu::noinline]] static void show_integer_records(const RecordPlan& plan,
                                                   size_t n, int offsets,
                                                   InStream* in,
                                                   OutStream* out) {
  const int item_count = plan.item_count;
  const PlanItem* plans = plan.items;
  const unsigned char* bytes = in_bytes(in);
  char* at = out_cursor(out);
  int trim = plan.trim;
  if (item_count == 1 && !offsets && plans[0].count == 1 &&
      plans[0].dump_path == DUMP_DECIMAL32) {
    // One 32-bit decimal a line, as in "qj -rl": the field, then the line
    // end (the separators would be trimmed), with the settings in
    // registers.
    const IntegerForm form = *plans[0].form;
    int zero = plans[0].zero;
    int width = plans[0].width;
    int reverse = plans[0].reverse;
    int step = plans[0].step;
    if (plans[0].wide) {
      size_t k = 0;
#ifdef QJ_SSE2
      for (; k + 2 <= n; k += 2, bytes += 2 * (size_t)step) {
        uint32_t a =
            reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        uint32_t b = reverse ? load_reversed(bytes + step, 4)
                             : load_unsigned(bytes + step, 4);
        at = put_decimal32_wide_pair(at, form, zero, width, a, b, '\n', 1);
      }
#endif
      for (; k < n; ++k, bytes += step) {
        uint32_t value =
            reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        at = put_decimal32_wide(at, form, zero, width, value);
        *at++ = '\n';
      }
    } else {
      for (size_t k = 0; k < n; ++k, bytes += step) {
        uint32_t value =
            reverse ? load_reversed(bytes, 4) : load_unsigned(bytes, 4);
        at = put_decimal32(at, form, zero, width, value);
        *at++ = '\n';
      }
    }
#ifdef QJ_HEX_VECTOR
  } else if (item_count == 1 && !offsets &&
             plans[0].dump_path == DUMP_HEX_RUN && plans[0].size == 2 &&
             plans[0].step == 2 && plans[0].count % 8 == 0 && has_ssse3()) {
    // Lines of 16-bit hex values alone, as "qj -r8W" shows them: one call
    // for all the lines.
    at = put_word_hex_vectors(at, bytes, n, plans[0].count, plans[0].reverse,
                              plans[0].separator, 1);
    bytes += n * (size_t)plan.record_bytes;
#endif
  } else if (item_count == 1 && !offsets) {
    // One item a line: its settings stay in registers.
    const PlanItem plan = plans[0];
    for (size_t k = 0; k < n; ++k) {
      at = put_integer_values(plan, &bytes, at) - trim;
      *at++ = '\n';
    }
  } else {
    int64_t position = in_tell(in);
    int64_t record_bytes = plan.record_bytes;
    for (size_t k = 0; k < n; ++k, position += record_bytes) {
      if (offsets) at += format_offset(at, position);
      for (int i = 0; i < item_count; ++i) {
        at = put_integer_values(plans[i], &bytes, at);
      }
      at -= trim;
      *at++ = '\n';
    }
  }
  out_commit_to(out, at);
  in_consume_to(in, bytes);
}

// The value of SIZE bytes (a half, a float or a double) at `bytes`.
template <int SIZE>
static inline double floating_value(const unsigned char* bytes, int reverse) {
  if (SIZE == 2) {
    return half_bits_to_double(reverse ? load_reversed(bytes, 2)
                                       : load_unsigned(bytes, 2));
  } else if (SIZE == 4) {
    return std::bit_cast<float>(reverse ? load_reversed(bytes, 4)
                                        : load_unsigned(bytes, 4));
  }
  return std::bit_cast<double>(reverse ? load_quad_reversed(bytes)
                                       : load_quad(bytes));
}

// show_records_at_hand for lines of one floating item of SIZE-byte values
// (right-aligned, no offsets), as "-rf" and "-rd:e" show them: `n` lines
// from *bytes at *at, the settings in registers, each line cut where the
// text of its last value ends. Returns the lines shown, with both pointers
// past them; a line that outgrows text_size stops it, with *excess set to
// the bytes it needed past the last it may use.
template <int SIZE>
[[gnu::noinline]] static int64_t show_floating_lines(
    const PlanItem& item_plan, int64_t text_size, size_t n,
    const unsigned char** from, char** to, int64_t* excess) {
  const PlanItem plan = item_plan;
  const unsigned char* bytes = *from;
  char* at = *to;
  for (size_t k = 0; k < n; ++k) {
    LineText line = {at, text_size, 0};
    const unsigned char* record = bytes;
    int64_t kept = 0;
    for (int i = 0; i < plan.count; ++i, record += plan.step) {
      double value = floating_value<SIZE>(record, plan.reverse);
      if (plan.blank) {
        kept = append_double_blanked(&line, value, plan.width, plan.precision);
      } else {
        append_double(&line, value, plan.width, plan.precision, plan.zero,
                      plan.exp);
        kept = line.length;
      }
      append_separators(&line, plan.separator, plan.separators);
    }
    if (check_buffer(&line)) {
      *excess = line.length - line.size + 1;
      n = k;
      break;
    }
    bytes = record;
    at += kept;
    *at++ = '\n';
  }
  *from = bytes;
  *to = at;
  return (int64_t)n;
}

// Shows the records of a format whose bytes are fixed, as many of them in a
// row as the input holds at hand and the output's buffer has room for, up
// to `passes` (negative: no limit); returns how many it showed. Each line
// is built in place, as dump_record builds it, with the settings of the
// format worked out once here rather than for each record. A line that
// outgrows text_size stops it, with *excess set to the bytes it needed past
// the last it may use (else left alone); that record is not shown.
int64_t show_records_at_hand(const RecordPlan& plan, int64_t text_size,
                             int64_t passes, InStream* in, OutStream* out,
                             const Settings* settings, int64_t* excess) {
  const int item_count = plan.item_count;
  size_t record_bytes = (size_t)plan.record_bytes;
  size_t line_room = (size_t)text_size + OFFSET_TEXT + 1 + LINE_SLACK;
  out_space(out, line_room);
  if (out->error) return 0;
  size_t n = in_count(in) / record_bytes;
  size_t fit = out_room(out) / line_room;
  if (n > fit) n = fit;
  if (passes >= 0 && (uint64_t)passes < n) n = (size_t)passes;

  int offsets = settings->show_offsets == 1;
  if (plan.integers_only) {
    show_integer_records(plan, n, offsets, in, out);
    return (int64_t)n;
  }
  // The lines follow one another in the output's buffer, each taken as a
  // whole when it is done; the output and the input are told once, at the
  // end of the run.
  int check = plan.can_widen;
  const PlanItem* plans = plan.items;
  const unsigned char* bytes = in_bytes(in);
  char* at = out_cursor(out);
  if (item_count == 1 && !offsets && plans[0].dump_path == DUMP_FLOATING &&
      plans[0].width >= 0) {
    int64_t shown = 0;
    if (plans[0].size == 2) {
      shown = show_floating_lines<2>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    } else if (plans[0].size == 4) {
      shown = show_floating_lines<4>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    } else {
      shown = show_floating_lines<8>(plans[0], text_size, n, &bytes, &at,
                                     excess);
    }
    out_commit_to(out, at);
    in_consume_to(in, bytes);
    return shown;
  }
  int64_t position = in_tell(in);
  size_t k = 0;
  for (; k < n; ++k, position += (int64_t)record_bytes) {
    char* text = offsets ? at + format_offset(at, position) : at;
    LineText line = {text, text_size, 0};
    const unsigned char* record = bytes;
    int64_t kept = 0;
    int i = 0;
    for (; i < item_count; ++i) {
      record = show_planned_values(plans[i], record, &line, &kept);
      // A line that outgrows its buffer ends the run there.
      if (check && check_buffer(&line)) break;
    }
    if (i < item_count) {
      *excess = line.length - line.size + 1;
      break;
    }
    bytes = record;
    // Trailing spaces and tabs go.
    at = text + (kept >= 0 ? kept : trimmed_length(text, line.length));
    *at++ = '\n';
  }
  out_commit_to(out, at);
  in_consume_to(in, bytes);
  return (int64_t)k;
}

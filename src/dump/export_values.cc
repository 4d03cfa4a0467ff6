// export_values.cc - the text of values in the export: growing the
// record's text, the halves' table, and the fast path of records at hand.
#include "dump/export_values.h"

#include <bit>
#include <cstdlib>

#include "base/digits.h"
#include "dump/integer_text.h"
#include "format/record_plan.h"
#include "format/value_codec.h"

char* grow(ExportLine* line, size_t n) {
  // A record's text is held whole until it is known not to be cut, and it
  // takes at most what a dump's lines take.
  if (n > (size_t)DUMP_TEXT_MOST - line->length) {
    line->failed = EXPORT_TOO_WIDE;
    return nullptr;
  }
  size_t capacity = line->capacity ? line->capacity : 4096;
  while (capacity - line->length < n) capacity *= 2;
  if (capacity > (size_t)DUMP_TEXT_MOST) capacity = (size_t)DUMP_TEXT_MOST;
  char* text = (char*)realloc(line->text, capacity);
  if (text == nullptr) {
    line->failed = EXPORT_NO_MEMORY;
    return nullptr;
  }
  line->text = text;
  line->capacity = capacity;
  return text + line->length;
}

const HalfText& make_half_text(ExportLine* line, uint32_t bits,
                               HalfText* made_here) {
  double value = half_bits_to_double(bits);
  double shortest = value;
  for (int precision = 0; precision < 5; ++precision) {
    char digits[32];
    char* end = std::to_chars(digits, digits + sizeof digits - 1, value,
                              std::chars_format::scientific, precision).ptr;
    *end = 0;
    double read = strtod(digits, nullptr);
    unsigned char back[2];
    if (half_to_bytes(read, back) && bytes_to_unsigned(back, 2) == bits) {
      shortest = read;
      break;
    }
  }
  if (line->halves == nullptr)
    line->halves = (HalfText*)calloc(1 << 16, sizeof(HalfText));
  HalfText& made = line->halves != nullptr ? line->halves[bits] : *made_here;
  char* end = std::to_chars(made.text, made.text + sizeof made.text,
                            shortest).ptr;
  made.length = (unsigned char)(end - made.text);
  return made;
}

namespace {

// The three digits of each count of hundreds that a 16-bit value holds,
// with leading zeros, first digit lowest.
struct HundredsTexts {
  uint32_t text[656];
};

constexpr HundredsTexts make_hundreds_texts() {
  HundredsTexts texts = {};
  for (uint32_t i = 0; i < 656; ++i)
    texts.text[i] = ('0' + i / 100) | ('0' + i / 10 % 10) << 8 |
                    ('0' + i % 10) << 16;
  return texts;
}

constexpr HundredsTexts hundreds_texts = make_hundreds_texts();

// The text of a 16-bit integer, with a minus sign when SIGNED and the
// value is negative, and the comma after it, as the bytes of *word from the
// lowest up; returns the length. No branch and no table but the digit
// pairs: random data would mispredict branches on the length half the time.
template <bool SIGNED>
inline int word_text(uint32_t value, uint64_t* word) {
  int32_t number = SIGNED ? (int16_t)value : (int32_t)value;
  uint32_t negative = number < 0;
  uint32_t magnitude = ((uint32_t)number ^ (0u - negative)) + negative;
  uint32_t hundreds = magnitude / 100;  // below 656
  uint16_t right_pair;
  memcpy(&right_pair, digit_pairs.decimal + 2 * (magnitude - 100 * hundreds),
         2);
  int count = 1 + (magnitude >= 10) + (magnitude >= 100) +
              (magnitude >= 1000) + (magnitude >= 10000);
  uint64_t text = ((uint64_t)hundreds_texts.text[hundreds] |
                   (uint64_t)right_pair << 24) >>
                  (8 * (5 - count));
  text |= (uint64_t)',' << (8 * count);
  // A minus sign before them when negative, without a branch.
  text = (text << (8 * negative)) | ((uint64_t)'-' & (0ull - negative));
  *word = text;
  return count + 1 + (int)negative;
}

// Writes `count` words, `step` bytes apart, each with the comma after it;
// returns the end. One loop for each kind, with no test inside.
template <bool SIGNED, bool REVERSE>
char* write_words(char* at, const unsigned char* bytes, int count, int step) {
  for (int k = 0; k < count; ++k, bytes += step) {
    uint64_t word;
    int length = word_text<SIGNED>(
        REVERSE ? load_reversed(bytes, 2) : load_unsigned(bytes, 2), &word);
    memcpy(at, &word, 8);
    at += length;
  }
  return at;
}

using WordWriter = char* (*)(char*, const unsigned char*, int, int);
constexpr WordWriter word_writers[2][2] = {
    {write_words<false, false>, write_words<false, true>},
    {write_words<true, false>, write_words<true, true>},
};

// Any value's text fits the room that the plan gives it on the fast path.
static_assert(SHORTEST_ROOM <= EXPORT_VALUE_ROOM);

inline uint32_t load_value(const unsigned char* bytes, int size, int reverse) {
  return reverse ? load_reversed(bytes, size) : load_unsigned(bytes, size);
}

}  // namespace

size_t item_key(const RecordPlan& plan, int i, char* at) {
  const char* name = plan.items[i].name;
  if (name[0] != '\0') {
    size_t n = strlen(name);
    memcpy(at, name, n);
    return n;
  }
  at[0] = '_';
  return 1 + (size_t)(std::to_chars(at + 1, at + 4, i + 1).ptr - (at + 1));
}

void make_export_keys(const RecordPlan& plan, ExportKeys* keys) {
  keys->room = 0;
  for (int i = 0; i < plan.item_count; ++i) {
    const PlanItem& p = plan.items[i];
    char* at = keys->text[i];
    size_t n = 0;
    at[n++] = '"';
    n += item_key(plan, i, at + n);
    at[n++] = '"';
    at[n++] = ':';
    // A counted item's values are an array whatever their count, so that
    // its key always holds the same kind of value.
    keys->array[i] =
        p.value_kind != KIND_STRING && (p.count > 1 || p.item->count_from != 0);
    if (keys->array[i]) at[n++] = '[';
    keys->length[i] = (unsigned char)n;
    keys->room += n + 2;
  }
}

void export_fast(ExportLine* line, const RecordPlan& plan,
                 const unsigned char* bytes, OutStream* out, int style,
                 const ExportKeys* keys) {
  char* start =
      out_space(out, plan.export_text + (keys != nullptr ? keys->room : 0));
  char* at = start;
  if (style == EXPORT_JSON) *at++ = keys != nullptr ? '{' : '[';
  char* first = at;
  for (int i = 0; i < plan.item_count; ++i) {
    const PlanItem& p = plan.items[i];
    if (keys != nullptr && p.export_path != EXPORT_SKIP) {
      memcpy(at, keys->text[i], keys->length[i]);
      at += keys->length[i];
    }
    switch (p.export_path) {
      case EXPORT_SKIP:
        if (p.count > 0) bytes += (size_t)p.step * (size_t)p.count;
        continue;
      case EXPORT_WORD: {
        // Stores through `at` may alias anything: the plan is read once.
        const int count = p.count;
        const int step = p.step;
        const int is_signed = decimal_form(p.type).is_signed;
        const int reverse = p.reverse;
        at = word_writers[is_signed][reverse](at, bytes, count, step);
        bytes += (size_t)step * (size_t)count;
        break;
      }
      case EXPORT_INTEGER:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_integer(at, decimal_form(p.type), 0, 0,
                             load_value(bytes, p.size, p.reverse));
          *at++ = ',';
        }
        break;
      case EXPORT_QUAD:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_quad(at, decimal_form(p.type), 0, 0,
                          p.reverse ? load_quad_reversed(bytes)
                                    : load_quad(bytes));
          *at++ = ',';
        }
        break;
      case EXPORT_HALF:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_half(line, at, load_value(bytes, 2, p.reverse), style);
          *at++ = ',';
        }
        break;
      case EXPORT_FLOAT:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          at = write_real(at, std::bit_cast<float>(load_value(bytes, 4,
                                                               p.reverse)),
                          style);
          *at++ = ',';
        }
        break;
      case EXPORT_DOUBLE:
        for (int k = 0; k < p.count; ++k, bytes += p.step) {
          uint64_t low = load_value(bytes + (p.reverse ? 4 : 0), 4, p.reverse);
          uint64_t high = load_value(bytes + (p.reverse ? 0 : 4), 4, p.reverse);
          at = write_real(at, std::bit_cast<double>(high << 32 | low), style);
          *at++ = ',';
        }
        break;
    }
    // A run of values closes its array, in place of its last comma.
    if (keys != nullptr && keys->array[i]) {
      at[-1] = ']';
      *at++ = ',';
    }
  }
  if (at > first) --at;  // the comma after the last value
  if (style == EXPORT_JSON) {
    *at++ = keys != nullptr ? '}' : ']';
    *at++ = '\n';
  } else {
    *at++ = '\r';
    *at++ = '\n';
  }
  out_commit_to(out, at);
}

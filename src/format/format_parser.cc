// format_parser.cc - turns the text of a record format into a RecordFormat.
//
// A format is a list of items, each
// "[name=][count|{field}][-~u...]type[:[0][width][.prec][e]][+|;,...]",
// optionally ended by "*repeat". A name is a letter or "_" and then
// letters, digits and "_"; "=" appears nowhere else, so a format without
// names reads as it always has. "{field}" takes the item's count, in each
// record, from the value of an earlier item of the same format that is one
// integer; "{" and "}" appear nowhere else either. The parser reads the items left to right, fills in every
// default and the line's text_size, and stops at the first error with a
// message that shows the text from where it went wrong.
#include "format/format_parser.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "format/item_tables.h"

enum {
  E_NONE = 0,
  E_COUNT,
  E_TYPE,
  E_REPEAT_LAST,
  E_TOO_MANY,
  E_WIDTH,
  E_WIDTH_LARGE,
  E_COUNT_LARGE,
  E_NAME_LONG,
  E_NAME_PLACE,
  E_NAME_RESERVED,
  E_FIELD_NAME,
  E_FIELD_UNKNOWN,
  E_FIELD_TYPE,
  E_FIELD_STRING,
};

static const char* const error_messages[] = {
    "",                                 // E_NONE
    "Count must be greater than zero",  // E_COUNT
    "Unknown type",                     // E_TYPE
    "Repeat must be last",              // E_REPEAT_LAST
    "Too many formats",                 // E_TOO_MANY
    "Expecting width",                  // E_WIDTH
    "Width too large",                  // E_WIDTH_LARGE
    "Count too large",                  // E_COUNT_LARGE
    "Name too long",                    // E_NAME_LONG
    "Name must start the item",         // E_NAME_PLACE
    "Name kept for unnamed items",      // E_NAME_RESERVED
    "Expecting count field",            // E_FIELD_NAME
    "Count field must name an earlier item",  // E_FIELD_UNKNOWN
    "Count field must be one integer",  // E_FIELD_TYPE
    "A string cannot take a count field",     // E_FIELD_STRING
};
static_assert(sizeof error_messages / sizeof *error_messages ==
              E_FIELD_STRING + 1);

// The largest width or precision a format may ask for: one value is
// formatted in memory whole, so a larger one would only fill memory or disk.
enum { MAX_WIDTH = 65535 };

// The largest string (as long as a hex line may be wide); a record's bytes
// are bounded by MAX_RECORD_BYTES.
enum { MAX_STRING_COUNT = 1048576 };

// Bytes of values an item holds at most (a string's length field included).
static long long item_record_bytes(const FormatItem& item) {
  if (is_kind(item.type, KIND_STRING)) return (long long)item.count + 4;
  if (item.type == T_IGNORE) return 0;
  return (long long)item.count * type_sizes[item.type];
}

// Reads a decimal number from `p` as strtol in base 10 does (leading white
// space and a sign accepted) and sets *end to where it stopped, or to `p`
// when no digits were read. The value saturates at INT_MIN and INT_MAX, as it
// does where long has 32 bits.
static int read_number(const char* p, const char** end) {
  char* stop;
  long value = strtol(p, &stop, 10);
  *end = stop;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

// Characters of a name: the first may not be a digit.
static bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
static bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

// The length of the name at `p` when "name=" stands there, else 0.
static size_t name_length(const char* p) {
  if (!is_name_start(*p)) return 0;
  size_t n = 1;
  while (is_name_char(p[n])) ++n;
  return p[n] == '=' ? n : 0;
}

// "_" and digits alone is how the export keys an unnamed item by its place
// ("_3"), so no item may take such a name.
static bool is_place_name(const char* p, size_t n) {
  if (n < 2 || p[0] != '_') return false;
  for (size_t i = 1; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

// The type letters, with the code each stands for without and with the
// signed modifier "-" (which only "b", "w", "t", "l" and "q" heed). "G" is a
// T_F80 that also gets F_PAD2.
struct TypeLetter {
  char letter;
  int type;
  int signed_type;
};

static const TypeLetter type_letters[] = {
    {'i', T_IGNORE, T_IGNORE}, {'b', T_U8, T_S8},
    {'w', T_U16, T_S16},       {'t', T_U24, T_S24},
    {'l', T_U32, T_S32},       {'B', T_X8, T_X8},
    {'W', T_X16, T_X16},       {'T', T_X24, T_X24},
    {'L', T_X32, T_X32},       {'f', T_F32, T_F32},
    {'r', T_REAL48, T_REAL48}, {'d', T_F64, T_F64},
    {'D', T_F80, T_F80},       {'G', T_F80, T_F80},
    {'c', T_CHAR, T_CHAR},     {'z', T_STRZ, T_STRZ},
    {'p', T_STR8, T_STR8},     {'s', T_STR16, T_STR16},
    {'S', T_STR32, T_STR32},
    {'q', T_U64, T_S64},       {'Q', T_X64, T_X64},
    {'h', T_F16, T_F16},
};

// The type code of `letter`, or -1 for any other character, the terminating
// zero included.
static int type_of_letter(char letter, bool is_signed) {
  for (const TypeLetter& t : type_letters) {
    if (t.letter == letter) return is_signed ? t.signed_type : t.type;
  }
  return -1;
}

// Bytes of line text that one item can need. For a value type it is the
// larger of the width and the type's default, plus the separators, for each
// value; a string has its width, its separators and two quotation marks, and
// a variable-length one (count 1) room for MAX_VAR_STRING characters. With
// width, separators and count all at most INT_MAX the product stays below
// 2^63, so it fits a long long.
static long long item_text_size(const FormatItem& item) {
  if (is_kind(item.type, KIND_STRING)) {
    long long size = (long long)item.width + item.separators + 2;
    if (item.count == 1) size += MAX_VAR_STRING;
    return size;
  }
  int width = item.width;
  if (width < type_widths[item.type]) width = type_widths[item.type];
  return ((long long)width + item.separators) * item.count;
}

// The index of the earlier item (of items[0..count)) named name[0..length),
// or -1.
static int find_item(const RecordFormat* format, int count, const char* name,
                     size_t length) {
  for (int i = 0; i < count; ++i) {
    const char* item_name = format->items[i].name;
    if (strncmp(item_name, name, length) == 0 && item_name[length] == '\0')
      return i;
  }
  return -1;
}

// 1 when an item's value can be a count: one integer, whose own count is
// fixed.
static bool is_count_source(const FormatItem& item) {
  return is_kind(item.type, KIND_INTEGER) && item.count == 1 &&
         item.count_from == 0;
}

int parse_record_format(RecordFormat* format, const char* text,
                        unsigned item_flags) {
  return parse_record_format_items(format, text, item_flags, MAX_ITEMS);
}

// The parser itself; with `quiet` an error prints no message.
static int parse_items(RecordFormat* format, const char* text,
                       unsigned item_flags, int max_items, bool quiet) {
  if (max_items > MAX_FORMAT_ITEMS) max_items = MAX_FORMAT_ITEMS;
  if (text == nullptr || *text == '\0') {
    if (!quiet) put_message(MSG_NO_RECORD_FORMAT);
    return 0;
  }

  format->repeat = 1;
  int item_index = 0;
  long long text_size = 1;  // the zero that ends the line in its buffer
  long long record_bytes = 0;
  int error = E_NONE;
  int duplicate = -1;  // the item whose name came again
  const char* error_at = text;
  const char* p = text;

  // The cursor only ever moves past characters that are not the terminating
  // zero, or to where strtol stopped, which is at most that zero.
  while (*p != '\0') {
    error_at = p;

    if (*p == '*') {
      const char* end;
      int repeat = read_number(p + 1, &end);
      // With no digits strtol stops at the character after the "*": an
      // error only when something follows it ('b*' is a missing count).
      if (*end != '\0') {
        error = E_REPEAT_LAST;
      } else if (repeat <= 0) {
        error = E_COUNT;
      } else {
        format->repeat = repeat;
      }
      break;
    }

    if (item_index >= max_items) {
      error = E_TOO_MANY;
      break;
    }

    // The name, which applies to the whole item, count and all.
    char name[MAX_ITEM_NAME + 1] = "";
    size_t name_size = name_length(p);
    if (name_size > MAX_ITEM_NAME) {
      error = E_NAME_LONG;
      break;
    }
    if (is_place_name(p, name_size)) {
      error = E_NAME_RESERVED;
      break;
    }
    if (name_size > 0) {
      memcpy(name, p, name_size);
      name[name_size] = '\0';
      for (int i = 0; i < item_index; ++i) {
        if (strcmp(format->items[i].name, name) == 0) duplicate = i;
      }
      if (duplicate >= 0) break;
      p += name_size + 1;
    }
    const char* item_start = p;

    // The count. strtol takes a "-" right before a digit as its sign, so
    // '-3b' is a negative count, while '-b' reads no number and leaves the
    // "-" to the modifiers. A count field's item has count 0 here; its
    // records give it theirs.
    const char* end;
    int count = read_number(p, &end);
    int count_from = 0;
    if (*p == '{') {
      const char* field = p + 1;
      size_t length = 0;
      if (is_name_start(*field)) {
        while (is_name_char(field[length])) ++length;
      }
      if (length == 0 || field[length] != '}') {
        error = E_FIELD_NAME;
        break;
      }
      int source = find_item(format, item_index, field, length);
      if (source < 0) {
        error = E_FIELD_UNKNOWN;
        break;
      }
      if (!is_count_source(format->items[source])) {
        error = E_FIELD_TYPE;
        break;
      }
      count = 0;
      count_from = source + 1;
      p = field + length + 1;
    } else if (end == p) {
      count = 1;
    } else if (count <= 0) {
      error = E_COUNT;
      break;
    } else {
      p = end;
    }

    unsigned flags = item_flags;
    bool is_signed = false;
    for (;; ++p) {
      if (*p == '-') {
        is_signed = true;
      } else if (*p == '~') {
        flags ^= F_REVERSE;
      } else if (*p == 'u') {
        flags |= F_UNICODE;
      } else {
        break;
      }
    }

    // "3rgb=B" would otherwise read as "3r" and an item "gb": the name
    // belongs before the count and modifiers.
    if (p != item_start && name_length(p) > 0) {
      error = E_NAME_PLACE;
      break;
    }

    int type = type_of_letter(*p, is_signed);
    if (type < 0) {
      error = E_TYPE;  // reported from the start of the item
      break;
    }
    if (*p == 'G') flags |= F_PAD2;
    ++p;

    if (is_kind(type, KIND_STRING) && count > MAX_STRING_COUNT) {
      error = E_COUNT_LARGE;  // reported from the start of the item
      break;
    }
    // A string's count is its field's length, which a record does not
    // change.
    if (is_kind(type, KIND_STRING) && count_from != 0) {
      error = E_FIELD_STRING;  // reported from the start of the item
      break;
    }
    FormatItem* item = &format->items[item_index];
    item->count = count;
    item->type = type;
    item->width = is_kind(type, KIND_STRING) ? count : type_widths[type];
    item->precision = DEFAULT_PRECISION;
    item->count_from = count_from;
    memcpy(item->name, name, sizeof name);

    // The display part: ":" then, in this order, "0", a width, ".prec" and
    // "e", at least one of them. A width starts with 1 to 9 because a "0"
    // here is F_ZERO; so 'b:00' leaves the second "0" to be the next item.
    if (*p == ':') {
      ++p;
      if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e')) {
        error = E_WIDTH;
        error_at = p - 1;
        break;
      }
      if (*p == '0') {
        flags |= F_ZERO;
        ++p;
      }
      if (*p >= '1' && *p <= '9') {
        error_at = p;
        item->width = read_number(p, &p);
        if (item->width > MAX_WIDTH) {
          error = E_WIDTH_LARGE;
          break;
        }
      }
      // After the "." strtol may read no digits: precision 0, and the
      // cursor stays just after the ".".
      if (*p == '.') {
        error_at = p;
        item->precision = read_number(p + 1, &p);
        if (item->precision > MAX_WIDTH) {
          error = E_WIDTH_LARGE;
          break;
        }
      }
      if (*p == 'e') {
        flags |= F_EXP;
        ++p;
      }
    } else if (is_kind(type, KIND_INTEGER) && integer_forms[type].hex) {
      flags |= F_ZERO;  // hex digits are shown in full by default
    }

    // Separators: one "+" for none, or a run of ";" and "," (each one
    // separator; tabs when the run starts with ","). Anything else is left
    // for the next item, with one separator, or none for "i" and "c".
    if (*p == '+') {
      item->separators = 0;
      ++p;
    } else if (*p == ';' || *p == ',') {
      if (*p == ',') flags |= F_TAB;
      item->separators = 1;
      for (++p; *p == ';' || *p == ','; ++p) {
        if (item->separators < INT_MAX) ++item->separators;
      }
    } else {
      item->separators = type_kinds[type].separators;
    }
    item->flags = flags;

    record_bytes += item_record_bytes(*item);
    if (record_bytes > MAX_RECORD_BYTES) {
      error = E_COUNT_LARGE;
      break;
    }

    // The sum saturates rather than overflow; a buffer of LLONG_MAX bytes
    // is never allocated, so its callers report it as lack of memory.
    long long share = item_text_size(*item);
    text_size = share > LLONG_MAX - text_size ? LLONG_MAX : text_size + share;
    ++item_index;
  }

  // Stored after an error too; the callers then do not use the format.
  format->item_count = item_index;
  format->text_size = text_size;

  if (duplicate >= 0) {
    if (!quiet)
      fprintf(stderr, msg_duplicate_name, format->items[duplicate].name);
    return 0;
  }
  if (error != E_NONE) {
    if (!quiet) fprintf(stderr, msg_labelled, error_messages[error], error_at);
    return 0;
  }
  return 1;
}

int parse_record_format_items(RecordFormat* format, const char* text,
                              unsigned item_flags, int max_items) {
  return parse_items(format, text, item_flags, max_items, false);
}

int parse_record_format_quietly(RecordFormat* format, const char* text,
                                unsigned item_flags) {
  return parse_items(format, text, item_flags, MAX_ITEMS, true);
}

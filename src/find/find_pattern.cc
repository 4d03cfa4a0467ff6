// find_pattern.cc - reads the pattern of qj --find and plans its search.
#include "find/find_pattern.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "base/settings.h"
#include "format/format_parser.h"
#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/record_writer.h"

static int pattern_error(const char* what, const char* text) {
  fprintf(stderr, msg_find_pattern_error, what, text);
  return STATUS_COMMAND_LINE;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static int is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

static int is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Adds one byte to the pattern; 0 when the pattern is full.
static int add_byte(FindPattern* pattern, unsigned char byte,
                    unsigned char mask) {
  if (pattern->length == MAX_FIND_BYTES) return 0;
  pattern->bytes[pattern->length] = byte;
  pattern->mask[pattern->length] = mask;
  pattern->length++;
  return 1;
}

static int too_long() {
  fprintf(stderr, msg_find_pattern_long, (int)MAX_FIND_BYTES);
  return STATUS_COMMAND_LINE;
}

// Hex bytes, "??" and quoted text, with white space anywhere between them.
static int parse_pieces(FindPattern* pattern, const char* text,
                        int ignore_case) {
  const char* p = text;
  for (;;) {
    while (is_space(*p)) ++p;
    if (*p == '\0') return STATUS_OK;
    if (*p == '"') {
      // The text runs to the next quotation mark; it has no escapes (a
      // quotation mark itself is the hex byte 22).
      const char* close = strchr(p + 1, '"');
      if (close == nullptr)
        return pattern_error("Missing closing quotation mark", p);
      for (const char* c = p + 1; c < close; ++c) {
        unsigned char byte = (unsigned char)*c;
        unsigned char mask =
            ignore_case && is_letter(byte) ? LETTER_MASK : 0xff;
        if (!add_byte(pattern, byte, mask)) return too_long();
      }
      p = close + 1;
    } else if (p[0] == '?' && p[1] == '?') {
      if (!add_byte(pattern, 0, 0)) return too_long();
      p += 2;
    } else {
      int high = hex_value(p[0]);
      int low = high < 0 ? -1 : hex_value(p[1]);
      if (low < 0) return pattern_error("Bad hex byte", p);
      if (!add_byte(pattern, (unsigned char)(high << 4 | low), 0xff))
        return too_long();
      p += 2;
    }
  }
}

// Where the record writer's bytes of a typed value go: into the pattern at
// the offsets the writer gives them, so that the bytes that T_IGNORE items
// pass over stay bytes of any value.
struct ValueBytes {
  FindPattern* pattern;
  int too_long;
};

static int take_value_bytes(void* context, int64_t position, const char* bytes,
                            size_t n) {
  ValueBytes* value = (ValueBytes*)context;
  FindPattern* pattern = value->pattern;
  if (position < 0 || position > MAX_FIND_BYTES ||
      n > (size_t)(MAX_FIND_BYTES - position)) {
    value->too_long = 1;
    return 0;
  }
  for (int64_t i = pattern->length; i < position; ++i) {
    pattern->bytes[i] = 0;
    pattern->mask[i] = 0;
  }
  memcpy(pattern->bytes + position, bytes, n);
  memset(pattern->mask + position, 0xff, n);
  if (position + (int64_t)n > pattern->length)
    pattern->length = (int)(position + (int64_t)n);
  return 1;
}

// How writing a typed value's bytes went.
enum {
  VALUE_WRITTEN,
  VALUE_BAD,       // the values do not read as record text of the format
  VALUE_TOO_LONG,  // more bytes than a pattern holds
  VALUE_NO_MEMORY,
};

// Writes `values` into *pattern as the record writer writes record text of
// `format` (each value read whole), as qj -w writes it. Returns a VALUE_
// code, and prints nothing.
static int write_typed_value(FindPattern* pattern, RecordFormat format,
                             const char* values) {
  pattern->length = 0;
  // The values are apart, each read whole: the width that lets record text
  // set values side by side ("L" reads eight hex digits at most) would cut
  // "L=0xdeadbeef" in two. A count or a repeat past the longest pattern
  // would only have the writer ask for room it cannot use.
  if (format.repeat > MAX_FIND_BYTES) return VALUE_TOO_LONG;
  for (int i = 0; i < format.item_count; ++i) {
    if (format.items[i].count > MAX_FIND_BYTES) return VALUE_TOO_LONG;
    format.items[i].width = 0;
  }

  ValueBytes value = {pattern, 0};
  OutStream out;
  if (!out_open_sink(&out, "find pattern", take_value_bytes, &value))
    return VALUE_NO_MEMORY;
  InStream in;
  in_open_memory(&in, values, strlen(values));
  WriteTarget target = {SINK_WRITE, &out, nullptr, 0, nullptr, {}, 1};
  Settings settings;
  int status = write_records_to(&format, 1, &in, &target, &settings);
  int written = out_close(&out);
  if (value.too_long) return VALUE_TOO_LONG;
  if (status == STATUS_MEMORY) return VALUE_NO_MEMORY;
  return status == STATUS_OK && written ? VALUE_WRITTEN : VALUE_BAD;
}

// 1 when each "=" of text[0..end) could follow an item's name: a name
// character before it and the start of an item after it. Only these texts
// are worth naming in a message about a format with names.
static int equals_could_be_names(const char* text, const char* end) {
  for (const char* p = text; p < end; ++p) {
    if (*p != '=') continue;
    // The name before it: letters, digits and "_", not starting with a
    // digit.
    const char* name = p;
    while (name > text &&
           ((name[-1] >= 'a' && name[-1] <= 'z') ||
            (name[-1] >= 'A' && name[-1] <= 'Z') ||
            (name[-1] >= '0' && name[-1] <= '9') || name[-1] == '_'))
      --name;
    int name_before = name < p && !(*name >= '0' && *name <= '9');
    char after = p[1];
    int item_after = (after >= 'a' && after <= 'z') ||
                     (after >= 'A' && after <= 'Z') ||
                     (after >= '0' && after <= '9') || after == '{' ||
                     after == '-' || after == '~';
    if (!name_before || !item_after) return 0;
  }
  return 1;
}

// Reads text[0..equals) as a format, quietly, and writes the values after
// `equals` for it into *pattern. Returns a VALUE_ code, VALUE_BAD too when
// the format does not read; *format_read tells which.
static int try_typed_value(FindPattern* pattern, const char* text,
                           const char* equals, unsigned item_flags,
                           int* format_read) {
  char format_text[256];
  size_t format_length = (size_t)(equals - text);
  *format_read = 0;
  if (format_length >= sizeof format_text) return VALUE_BAD;
  memcpy(format_text, text, format_length);
  format_text[format_length] = '\0';
  RecordFormat format;
  if (!parse_record_format_quietly(&format, format_text, item_flags))
    return VALUE_BAD;
  *format_read = 1;
  return write_typed_value(pattern, format, equals + 1);
}

// "FORMAT=VALUES": the format parsed as -r parses it, the values written by
// the record writer as qj -w writes record text. A format holds an "=" of
// its own after each name ("n=b;{n}c=3 abc"), so the "=" that ends it need
// not be the first. The first "=" is tried first, and when the text reads
// with it, it is the reading, as it always has been. Otherwise each later
// "=" before `limit` (the first quotation mark, which no format holds) is
// tried, and exactly one of them must give a format and its values: when
// two do (a name that reads as items, "a=c;c=w=x 5", after values that
// take any character), the text is refused rather than guessed.
static int parse_typed_value(FindPattern* pattern, const char* text,
                             const char* limit, unsigned item_flags) {
  const char* first = strchr(text, '=');
  if (first - text >= 256) return pattern_error("Record format too long", text);
  int format_read;
  int result = try_typed_value(pattern, text, first, item_flags, &format_read);
  int bad_value = format_read;  // some format read, but not its values
  const char* report = first;   // the "=" whose format's message is shown
  const char* chosen = nullptr;
  // Whether the "=" so far could follow names: once one cannot, no later
  // one can, so the text is looked at once, not again for each "=".
  int could_be_names = 1;
  int names_too_long = 0;  // an "=" past the longest format could end one
  for (const char* equals = strchr(first + 1, '=');
       result == VALUE_BAD && equals != nullptr && equals < limit;
       equals = strchr(equals + 1, '=')) {
    if (could_be_names && !names_too_long) {
      could_be_names = equals_could_be_names(text, equals);
      if (could_be_names && equals - text < 256)
        report = equals;
      else if (could_be_names)
        names_too_long = 1;
    }
    int later = try_typed_value(pattern, text, equals, item_flags,
                                &format_read);
    if (later == VALUE_WRITTEN && chosen != nullptr) {
      fprintf(stderr, msg_find_pattern_ambiguous, text);
      return STATUS_COMMAND_LINE;
    }
    if (later == VALUE_WRITTEN) chosen = equals;
    if (chosen == nullptr && later != VALUE_BAD) result = later;
    if (format_read) bad_value = 1;
  }
  // The pattern holds what the last try wrote; the chosen one is written
  // again.
  if (chosen != nullptr)
    result = try_typed_value(pattern, text, chosen, item_flags, &format_read);

  if (result == VALUE_WRITTEN) return STATUS_OK;
  if (result == VALUE_TOO_LONG) return too_long();
  if (result == VALUE_NO_MEMORY) {
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  // Nothing read: the values of a format that read are the likelier
  // mistake; else the format before the last "=" that could end one gets
  // the parser's message (the first "=", unless the text has names), or,
  // when such an "=" stands past the longest format, it is too long.
  if (bad_value) return pattern_error("Bad value for the format", text);
  if (names_too_long) return pattern_error("Record format too long", text);
  char format_text[256];
  size_t format_length = (size_t)(report - text);
  memcpy(format_text, text, format_length);
  format_text[format_length] = '\0';
  RecordFormat format;
  parse_record_format(&format, format_text, item_flags);
  return STATUS_COMMAND_LINE;
}

int parse_find_pattern(FindPattern* pattern, const char* text, int ignore_case,
                       unsigned item_flags) {
  pattern->length = 0;
  // A typed value has an "=" after its format; hex bytes and text before
  // any quotation mark hold none.
  const char* equals = strchr(text, '=');
  const char* quote = strchr(text, '"');
  if (quote == nullptr) quote = text + strlen(text);
  int status = equals != nullptr && equals < quote
                   ? parse_typed_value(pattern, text, quote, item_flags)
                   : parse_pieces(pattern, text, ignore_case);
  if (status != STATUS_OK) return status;
  if (pattern->length == 0) return pattern_error("No bytes", text);
  plan_find_pattern(pattern);
  return STATUS_OK;
}

// How often a byte is likely to occur in a binary file, higher for more
// often: zeros and all-ones fill most padding, then come text and small
// numbers. Only the order matters.
static int commonness(unsigned char byte) {
  if (byte == 0x00) return 9;
  if (byte == 0xff) return 8;
  if (byte == ' ' || byte == 'e' || byte == 't' || byte == 'a') return 7;
  if (byte >= 'a' && byte <= 'z') return 6;
  if (byte >= 0x01 && byte <= 0x0f) return 5;
  if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')) return 4;
  if (byte >= 0x20 && byte < 0x7f) return 3;
  if (byte < 0x20) return 2;
  return 1;
}

// How likely a position is to match by chance, from its byte and mask; a
// letter of either case counts as its lower case, any byte as the most.
static int position_commonness(const FindPattern* pattern, int i) {
  unsigned char mask = pattern->mask[i];
  if (mask == 0) return 100;
  unsigned char byte = pattern->bytes[i];
  if (mask == LETTER_MASK) return commonness((unsigned char)(byte | 0x20)) + 1;
  return commonness(byte);
}

void plan_find_pattern(FindPattern* pattern) {
  pattern->literal = 1;
  for (int i = 0; i < pattern->length; ++i) {
    pattern->bytes[i] &= pattern->mask[i];
    if (pattern->mask[i] != 0xff) pattern->literal = 0;
  }

  // The rarest position first; the second is the rarest of the others,
  // the one furthest from the first among equals, since bytes side by side
  // tend to go together.
  int first = -1;
  for (int i = 0; i < pattern->length; ++i) {
    if (pattern->mask[i] == 0) continue;
    if (first < 0 ||
        position_commonness(pattern, i) < position_commonness(pattern, first))
      first = i;
  }
  int second = -1;
  for (int i = 0; first >= 0 && i < pattern->length; ++i) {
    if (pattern->mask[i] == 0 || i == first) continue;
    int d = i > first ? i - first : first - i;
    if (second < 0) {
      second = i;
      continue;
    }
    int c = position_commonness(pattern, i);
    int best = position_commonness(pattern, second);
    int best_d = second > first ? second - first : first - second;
    if (c < best || (c == best && d > best_d)) second = i;
  }
  pattern->first = first;
  pattern->second = second;
}

// value_scan.cc - the writer's reference reading of one value, and the
// buffers it reads into.
#include "write/value_scan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
// Longest string that a length field of `length_size` bytes holds; a
// string with no length field (T_STRZ) has no limit but its item's.
static int64_t length_limit(int length_size) {
  if (length_size == 0) return INT64_MAX;
  return (int64_t)(((uint64_t)1 << (8 * length_size)) - 1);
}

// Most characters that the string scan of an item takes.
int string_limit(const FormatItem& item) {
  return item.count == 1 ? MAX_VAR_STRING : item.count;
}


void free_write_buffers(WriteBuffers* b) {
  free(b->chars);
  free(b->old_chars);
  free(b->field);
  free(b->old_field);
  free(b->again_field);
  free(b->old_text);
  free(b->new_text);
  *b = WriteBuffers{};
}

// Room for the text of the widest floating value: a long double of the
// largest exponent has 4933 digits before its point.
static const int64_t FLOATING_TEXT = 5000;

// Makes the buffers hold the longest string of any string item of `format`
// with the zero that the scan stores after it, and its field; with
// `compare`, also the text of any value of the format (the dump's text of
// old bytes). Returns 0 when that memory cannot be had.
int make_room(const RecordFormat& format, int compare, WriteBuffers* b) {
  int64_t strings = 1;
  int64_t fields = 8;
  int64_t text = 64;
  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    int64_t width = item.width < 0 ? -(int64_t)item.width : item.width;
    int64_t value_text = width + item.separators + 16;
    if (is_kind(item.type, KIND_STRING)) {
      int64_t size = (int64_t)string_limit(item) + 1;
      if (size > strings) strings = size;
      // The length field, and the units with a T_STRZ terminator.
      int64_t field = 4 + ((item.flags & F_UNICODE) ? 2 : 1) * size;
      if (field > fields) fields = field;
      value_text += size + 2;
    } else if (is_kind(item.type, KIND_FLOATING)) {
      // printf takes a negative precision ("f:.-2") as none: 6 decimals.
      value_text += FLOATING_TEXT + (item.precision < 0 ? 6 : item.precision);
    } else {
      value_text += 32;
    }
    if (compare && value_text > text) text = value_text;
  }
  if (strings <= b->string_capacity && fields <= b->field_capacity &&
      text <= b->text_capacity && (!compare || b->old_field != nullptr))
    return 1;

  free_write_buffers(b);
  // A 32-bit size_t cannot count the field of the longest strings.
  if ((uint64_t)fields > (uint64_t)SIZE_MAX ||
      (uint64_t)text > (uint64_t)SIZE_MAX)
    return 0;
  b->chars = (char*)malloc((size_t)strings);
  b->field = (unsigned char*)malloc((size_t)fields);
  b->old_text = (char*)malloc((size_t)text);
  b->new_text = (char*)malloc((size_t)text);
  // What only the comparison with the binary's bytes needs.
  if (compare) {
    b->old_chars = (char*)malloc((size_t)strings);
    b->old_field = (unsigned char*)malloc((size_t)fields);
    b->again_field = (unsigned char*)malloc((size_t)fields);
  }
  if (b->chars == nullptr || b->field == nullptr || b->old_text == nullptr ||
      b->new_text == nullptr ||
      (compare && (b->old_chars == nullptr || b->old_field == nullptr ||
                   b->again_field == nullptr))) {
    free_write_buffers(b);
    return 0;
  }
  b->string_capacity = strings;
  b->field_capacity = fields;
  b->text_capacity = text;
  return 1;
}

// Skips white space in the text, so that a value's text starts where the
// stream then stands; the scanners would skip it all the same.
void skip_space(InStream* text) {
  const unsigned char* p = in_bytes(text);
  const unsigned char* end = in_limit(text);
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  in_consume_to(text, p);
  if (p < end) return;
  int c;
  do {
    c = in_getc(text);
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f');
  in_ungetc(text, c);
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 into
// `chars` and puts its whole field at `field`: the length, the characters, the
// fill and a T_STRZ terminator; *field_size gets its bytes.
int scan_field(const FormatItem& item, InStream* text, char* chars,
               unsigned char* field, int64_t* field_size, Failure* failure) {
  const int type = item.type;
  const int reverse = (item.flags & F_REVERSE) != 0;
  const int unicode = (item.flags & F_UNICODE) != 0;
  failure->number = 1;

  int64_t taken = 0;
  if (scan_quoted_string(text, string_limit(item), chars, &taken) == 1) {
    failure->yielded = 1;
    // More characters than the field holds, or no closing quotation mark
    // before the end of the text.
    if (in_getc(text) != '"') {
      failure->cause = message_texts[MSG_STRING_TOO_LONG];
      return STEP_FAILED;
    }
  } else {
    // Either two quotation marks with nothing between them, or no opening
    // one at all: that character stays for the error path to look at.
    int c = in_getc(text);
    if (c != '"') {
      in_ungetc(text, c);
      failure->cause = message_texts[MSG_EXPECTING_STRING];
      return STEP_FAILED;
    }
    taken = 0;
  }

  const int length_size = type_kinds[type].length_size;
  if (taken > length_limit(length_size)) {
    failure->cause = message_texts[MSG_STRING_TOO_LONG];
    return STEP_FAILED;
  }

  unsigned char* at = field;
  if (length_size > 0) {
    unsigned_to_bytes((uint32_t)taken, length_size, at);
    to_file_order(at, length_size, reverse);
    at += length_size;
  }

  // The scan may have taken zero bytes: `taken` counts them, strlen would
  // not.
  for (int64_t i = 0; i < taken; ++i) {
    at[0] = (unsigned char)chars[i];
    if (unicode) {
      at[1] = 0;
      to_file_order(at, 2, reverse);
    }
    at += unicode ? 2 : 1;
  }

  int64_t fill = item.count > 1 ? item.count - taken : 0;
  if (length_size == 0) ++fill;  // the zero unit that ends the string
  if (unicode) fill *= 2;
  memset(at, 0, (size_t)fill);
  *field_size = at + fill - field;
  return STEP_DONE;
}

// formatted_file.cc - writing and reading the header of a formatted record
// file.
//
// The header is the quoted binary file name, a space, "+" and the start
// offset, then the option text (" -r<format>" and " -~" words), a line end
// and an empty line. It is read back as the scan format "\"%[^\"]\" +%li"
// followed by the rest of the line, whose words are taken with " -%s".
// When the formats have names, the empty line may hold their ruler.
#include "driver/formatted_file.h"

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "driver/name_ruler.h"
#include "format/format_parser.h"

void write_header(OutStream* out, const char* name, int64_t start_offset,
                  const char* option_text, const RecordFormat* formats,
                  int format_count) {
  char number[32];
  int n = snprintf(number, sizeof number, "%" PRId64, start_offset);
  out_putc(out, '"');
  out_write(out, name, strlen(name));
  out_write(out, "\" +", 3);
  out_write(out, number, (size_t)n);
  out_write(out, option_text, strlen(option_text));
  out_putc(out, '\n');
  if (has_ruler(formats, format_count)) write_ruler(out, formats[0]);
  out_putc(out, '\n');
}

int header_can_name(const char* name) {
  return strpbrk(name, "\"\n\r") == nullptr;
}

static int append_char(GrowingText* growing, char c) {
  char text[2] = {c, '\0'};
  return append_text(growing, text);
}

static int skip_white_space(InStream* in) {
  int c;
  do {
    c = in_getc(in);
  } while (c != EOF && isspace(c));
  return c;
}

// "\"%[^\"]\"": a quotation mark first of all, one or more other characters,
// and the closing quotation mark. A zero byte would cut the name short and
// name another file, so it is refused too.
static int read_name(InStream* in, GrowingText* name) {
  if (in_getc(in) != '"') return 0;
  for (;;) {
    int c = in_getc(in);
    if (c == EOF || c == '\0') return 0;
    if (c == '"') return name->length > 0;
    if (!append_char(name, (char)c)) return 0;
  }
}

static int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// " +%li": white space, "+", then a number with the base rules of strtol in
// base 0, kept within 64 bits.
static int read_offset(InStream* in, int64_t* offset) {
  if (skip_white_space(in) != '+') return 0;
  int c = skip_white_space(in);
  int negative = 0;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = in_getc(in);
  }
  int base = 10;
  int digits = 0;
  if (c == '0') {
    digits = 1;
    base = 8;
    c = in_getc(in);
    if (c == 'x' || c == 'X') {
      base = 16;
      c = in_getc(in);
    }
  }
  uint64_t value = 0;
  int overflow = 0;
  for (; c != EOF && digit_value(c) < base; c = in_getc(in), ++digits) {
    uint64_t digit = (uint64_t)digit_value(c);
    if (overflow || value > ((uint64_t)INT64_MAX - digit) / (uint64_t)base)
      overflow = 1;
    else
      value = value * (uint64_t)base + digit;
  }
  in_ungetc(in, c);
  if (digits == 0) return 0;
  int64_t magnitude = overflow ? INT64_MAX : (int64_t)value;
  *offset = negative ? -magnitude : magnitude;
  return 1;
}

// The rest of the header line, its line end consumed.
static int read_rest_of_line(InStream* in, GrowingText* rest) {
  if (!append_text(rest, "")) return 0;
  for (;;) {
    int c = in_getc(in);
    if (c == EOF || c == '\n') return 1;
    if (!append_char(rest, (char)c)) return 0;
  }
}

// The words of the option text: " -%s" until no further word is found.
// Each "-~" turns F_REVERSE over in *flags, which the formats after it start
// from.
static int read_option_words(char* text, unsigned* flags, int max_items,
                             RunOptions* options) {
  char* p = text;
  for (;;) {
    while (*p != '\0' && isspace((unsigned char)*p)) ++p;
    if (*p != '-') return 1;
    ++p;
    while (*p != '\0' && isspace((unsigned char)*p)) ++p;
    if (*p == '\0') return 1;
    char* word = p;
    while (*p != '\0' && !isspace((unsigned char)*p)) ++p;
    char saved = *p;
    *p = '\0';
    int ok = 1;
    if (word[0] == '~') {
      *flags ^= F_REVERSE;
    } else if (word[0] == 'r') {
      if (options->format_count == MAX_RECORDS) {
        put_message(MSG_TOO_MANY_RECORDS);
        ok = 0;
      } else {
        RecordFormat* format = new_format_slot(options);
        ok = format != nullptr &&
             parse_record_format_items(format, word + 1, *flags, max_items);
        if (ok) options->format_count++;
      }
    } else {
      ok = 0;
    }
    *p = saved;
    if (!ok) return 0;
  }
}

int read_header(InStream* in, const char* input_name,
                unsigned command_line_flags, RunOptions* options,
                FileHeader* header) {
  return read_header_items(in, input_name, command_line_flags, MAX_ITEMS,
                           options, header);
}

int read_header_items(InStream* in, const char* input_name,
                      unsigned command_line_flags, int max_items,
                      RunOptions* options, FileHeader* header) {
  options->format_count = 0;
  unsigned flags = command_line_flags;
  header->binary_name = nullptr;
  header->start_offset = 0;

  GrowingText name = {};
  GrowingText rest = {};
  int64_t offset = 0;
  // A negative offset would make the seek fail and the body land at the
  // start of the file, so it is no header.
  int ok = read_name(in, &name) && read_offset(in, &offset) && offset >= 0 &&
           read_rest_of_line(in, &rest) &&
           read_option_words(rest.text, &flags, max_items, options);
  free(rest.text);
  if (!ok) {
    free(name.text);
    if (input_name != nullptr) fprintf(stderr, msg_not_formatted, input_name);
    return 0;
  }
  header->binary_name = name.text;
  header->start_offset = offset;
  if (has_ruler(options->formats, options->format_count)) skip_ruler(in);
  return 1;
}

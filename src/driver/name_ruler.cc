// name_ruler.cc - the ruler of names of a formatted file.
#include "driver/name_ruler.h"

#include <cstring>

#include "format/item_tables.h"

int has_ruler(const RecordFormat* formats, int format_count) {
  if (format_count < 1) return 0;
  int named = 0;
  for (int i = 0; i < formats[0].item_count; ++i)
    named = named || formats[0].items[i].name[0] != '\0';
  if (!named) return 0;
  // A character item shows its character as it is, "#" too.
  for (int f = 0; f < format_count; ++f) {
    for (int i = 0; i < formats[f].item_count; ++i) {
      int type = formats[f].items[i].type;
      if (type == T_IGNORE) continue;
      if (is_kind(type, KIND_CHARACTER)) return 0;
      break;
    }
  }
  return 1;
}

static void put_spaces(OutStream* out, long long n) {
  for (; n > 0; --n) out_putc(out, ' ');
}

void write_ruler(OutStream* out, const RecordFormat& format) {
  out_putc(out, '#');
  long long column = 1;  // where the ruler's next character goes
  long long start = 0;   // where the item's text starts in a record line
  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    if (item.type == T_IGNORE) continue;
    int string = is_kind(item.type, KIND_STRING);
    long long field = string ? (long long)item.width + 2
                      : item.width > type_widths[item.type]
                          ? item.width
                          : type_widths[item.type];
    long long span = (field + item.separators) * (string ? 1 : item.count);
    size_t n = strlen(item.name);
    if (n > 0) {
      // Numbers are shown to the right of their field, the others from its
      // left; a name is kept a space apart from the one before it.
      int right = is_kind(item.type, KIND_INTEGER) ||
                  is_kind(item.type, KIND_FLOATING);
      long long at = right ? start + field - (long long)n : start;
      long long least = column == 1 ? 1 : column + 1;
      if (at < least) at = least;
      put_spaces(out, at - column);
      out_write(out, item.name, n);
      column = at + (long long)n;
    }
    start += span;
  }
}

void skip_ruler(InStream* in) {
  int c = in_getc(in);
  if (c != '#') {
    if (c >= 0) in_ungetc(in, c);
    return;
  }
  while ((c = in_getc(in)) >= 0 && c != '\n') {
  }
  if (c >= 0) in_ungetc(in, c);
}

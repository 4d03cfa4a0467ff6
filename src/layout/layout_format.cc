// layout_format.cc - the record formats of a layout: the names of their
// items ("name=") and counts from earlier fields ("{field}"), gathered into
// the layout's fields, and the check of each whole format by the format
// parser.
//
// The scan walks the items as the parser does: an item is
// "[name=][count|{field}][-~u...]type[:[0][width][.prec][e]][+|;,...]",
// and "*repeat" ends the list. Where the scan meets something it does not
// understand it stops and leaves the rest to the parser, which reports it.
#include <cstdlib>
#include <cstring>

#include "format/format_parser.h"
#include "format/record_format.h"
#include "layout/layout_internal.h"

namespace {

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parser's type letters, and those of integers.
const char type_letters[] = "ibwtlBWTLfrdDGczpsSqQh";
const char integer_letters[] = "bwtlqBWTLQ";

// One item as the scan sees it; positions are in the format text.
struct ItemScan {
  const char* name;  // null without "name="
  int name_length;
  const char* count_field;  // the name inside "{...}", or null
  int count_field_length;
  const char* body;  // the item without its name and {field}
  const char* end;   // just after the item
  long long count;   // a written count, 1 without one
  char type;         // the type letter, 0 when there is none
};

// Reads the item at `p`. Returns 1 with *item; 0 when the scan stops there
// (item->body and item->end then span the rest, for the parser).
int scan_item(const char* p, const char* end, ItemScan* item) {
  *item = ItemScan{nullptr, 0, nullptr, 0, p, end, 1, 0};

  // "name=": "=" stands nowhere else in a format.
  const char* q = p;
  if (q < end && is_name_start(*q)) {
    while (q < end && is_name_char(*q)) ++q;
    if (q < end && *q == '=') {
      item->name = p;
      item->name_length = (int)(q - p);
      p = q + 1;
    }
  }
  item->body = p;

  if (p < end && *p == '{') {
    const char* name = ++p;
    while (p < end && is_name_char(*p)) ++p;
    if (p == end || *p != '}' || p == name) return 0;
    item->count_field = name;
    item->count_field_length = (int)(p - name);
    item->body = ++p;
  } else {
    // The count as strtol reads it: a sign only before a digit.
    const char* digits = p < end && (*p == '-' || *p == '+') ? p + 1 : p;
    if (digits < end && is_digit(*digits)) {
      long long count = 0;
      for (p = digits; p < end && is_digit(*p); ++p)
        if (count < 1000000000) count = count * 10 + (*p - '0');
      item->count = digits > item->body && *item->body == '-' ? -count : count;
    }
  }

  while (p < end && (*p == '-' || *p == '~' || *p == 'u')) ++p;
  if (p == end || strchr(type_letters, *p) == nullptr || *p == '\0') return 0;
  item->type = *p++;

  if (p < end && *p == ':') {
    ++p;
    if (p < end && *p == '0') ++p;
    if (p < end && *p >= '1' && *p <= '9')
      while (p < end && is_digit(*p)) ++p;
    if (p < end && *p == '.') {
      ++p;
      const char* digits = p < end && (*p == '-' || *p == '+') ? p + 1 : p;
      if (digits < end && is_digit(*digits))
        for (p = digits; p < end && is_digit(*p); ++p) {
        }
    }
    if (p < end && *p == 'e') ++p;
  }

  if (p < end && *p == '+') {
    ++p;
  } else {
    while (p < end && (*p == ';' || *p == ',')) ++p;
  }
  item->end = p;
  return 1;
}

const char* format_text(const Layout* layout, const LayoutSection& section) {
  return layout->text + section.format_at;
}

}  // namespace

int scan_format(Layout* layout, int index, LayoutStatus* status) {
  LayoutSection* section = &layout->sections[index];
  const char* p = format_text(layout, *section);
  const char* end = p + section->format_length;
  section->first_field = layout->field_count;
  section->field_count = 0;
  section->item_count = 0;
  section->repeats = 0;

  while (p < end) {
    if (*p == '*') {
      // Any repeat but a plain 1 makes several records of one use.
      section->repeats = !(end - p == 2 && p[1] == '1');
      return 1;
    }
    ItemScan item;
    int scanned = scan_item(p, end, &item);
    if (item.name != nullptr) {
      if (item.name_length > MAX_LAYOUT_NAME)
        return layout_fail(status, layout, section->line,
                           "field name too long: %.*s", item.name_length,
                           item.name);
      if (item.body == end || *item.body == '*')
        return layout_fail(status, layout, section->line,
                           "field name without an item: %.*s", item.name_length,
                           item.name);
      char name[MAX_LAYOUT_NAME + 1];
      memcpy(name, item.name, (size_t)item.name_length);
      name[item.name_length] = '\0';
      if (find_field(layout, index, name) >= 0)
        return layout_fail(status, layout, section->line,
                           "duplicate field name: %s", name);
    }
    int count_field = -1;
    if (item.count_field != nullptr) {
      char name[MAX_LAYOUT_NAME + 1] = "";
      if (item.count_field_length <= MAX_LAYOUT_NAME) {
        memcpy(name, item.count_field, (size_t)item.count_field_length);
        name[item.count_field_length] = '\0';
        count_field = find_field(layout, index, name);
      }
      if (count_field < 0)
        return layout_fail(status, layout, section->line,
                           "count {%.*s}: no such field before it",
                           item.count_field_length, item.count_field);
      if (!layout->fields[count_field].one_integer)
        return layout_fail(status, layout, section->line,
                           "count {%s}: not one integer", name);
    }
    if (item.name != nullptr) {
      if (layout->field_count == MAX_LAYOUT_FIELDS)
        return layout_fail(status, layout, section->line, "layout too large");
      LayoutField* field = &layout->fields[layout->field_count++];
      memcpy(field->name, item.name, (size_t)item.name_length);
      field->name[item.name_length] = '\0';
      field->section = index;
      field->item = section->item_count;
      field->count_field = count_field;
      field->one_integer = scanned && count_field < 0 && item.count == 1 &&
                           strchr(integer_letters, item.type) != nullptr;
      ++section->field_count;
    }
    if (!scanned) return 1;  // the parser reports the rest
    ++section->item_count;
    p = item.end;
  }
  return 1;
}

int check_format(const Layout* layout, int index, LayoutStatus* status) {
  const LayoutSection& section = layout->sections[index];
  unsigned item_flags = section.reverse ? (unsigned)F_REVERSE : 0u;
  // Said here, with the limit, rather than as the parser's message of a
  // command line's format.
  if (section.item_count > MAX_FORMAT_ITEMS)
    return layout_fail(status, layout, section.line,
                       "too many items in the record format of section %s "
                       "(at most %d)",
                       section.name, (int)MAX_FORMAT_ITEMS);

  // The format text in the layout is not ended by a zero.
  char* text = (char*)malloc((size_t)section.format_length + 1);
  if (text == nullptr)
    return layout_fail(status, layout, section.line, "Not enough memory.");
  memcpy(text, format_text(layout, section), (size_t)section.format_length);
  text[section.format_length] = '\0';
  RecordFormat* format = (RecordFormat*)malloc(sizeof(RecordFormat));
  int ok = format != nullptr &&
           parse_record_format_items(format, text, item_flags,
                                     MAX_FORMAT_ITEMS);
  free(format);
  free(text);
  if (format == nullptr)
    return layout_fail(status, layout, section.line, "Not enough memory.");
  if (!ok)
    return layout_fail(status, layout, section.line,
                       "bad record format of section %s", section.name);
  return 1;
}

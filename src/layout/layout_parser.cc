// layout_parser.cc - reads the text of a layout file into a Layout.
//
// Two passes. The first reads each line: the section's name, its words
// (split at blanks, quotes removed) and the names in its record format. The
// second, with every section known, compiles the starts and counts (so that
// a reference to a later section is told from one to no section at all)
// and checks each format with the format parser. The first error ends it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layout/layout_internal.h"

int layout_fail(LayoutStatus* status, const Layout* layout, int line,
                const char* format, ...) {
  status->ok = 0;
  int n = line > 0 ? snprintf(status->message, sizeof status->message,
                              "%s:%d: ", layout->file_name, line)
                   : snprintf(status->message, sizeof status->message,
                              "%s: ", layout->file_name);
  if (n < 0) n = 0;
  if ((size_t)n < sizeof status->message) {
    va_list args;
    va_start(args, format);
    vsnprintf(status->message + n, sizeof status->message - (size_t)n, format,
              args);
    va_end(args);
  }
  return 0;
}

int store_text(Layout* layout, const char* text, int length, int line,
               LayoutStatus* status) {
  if (length > MAX_LAYOUT_TEXT - layout->text_length) {
    layout_fail(status, layout, line, "layout too large");
    return -1;
  }
  int at = layout->text_length;
  memcpy(layout->text + at, text, (size_t)length);
  layout->text_length += length;
  return at;
}

int find_section(const Layout* layout, const char* name) {
  for (int i = 0; i < layout->section_count; ++i)
    if (strcmp(layout->sections[i].name, name) == 0) return i;
  return -1;
}

int find_field(const Layout* layout, int section, const char* field) {
  const LayoutSection& s = layout->sections[section];
  for (int i = s.first_field; i < s.first_field + s.field_count; ++i)
    if (strcmp(layout->fields[i].name, field) == 0) return i;
  return -1;
}

namespace {

// The reader's cursor over the whole text.
struct Reader {
  Layout* layout;
  const char* p;
  const char* end;
  int line;    // of p, from 1
  char* word;  // the current word, quotes removed, zero-ended
  int word_length;
  int word_line;   // where it started
  int has_format;  // of the last section so far
  int has_count;
  LayoutStatus* status;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

void skip_blanks(Reader* r) {
  while (r->p < r->end && is_blank(*r->p)) ++r->p;
}

void skip_line(Reader* r) {
  while (r->p < r->end && *r->p != '\n') ++r->p;
}

// Reads the next word of the line into r->word. Returns 1 with a word, 0 at
// the end of the line (the cursor then at its line end or the text's end),
// -1 after an error.
int next_word(Reader* r) {
  skip_blanks(r);
  if (r->p < r->end && *r->p == '#') skip_line(r);
  if (r->p == r->end || *r->p == '\n') return 0;
  r->word_length = 0;
  r->word_line = r->line;
  while (r->p < r->end && !is_blank(*r->p) && *r->p != '\n') {
    char c = *r->p++;
    if (c != '\'' && c != '"') {
      r->word[r->word_length++] = c;
      continue;
    }
    // A quoted run: everything up to the same quote, line ends included.
    int quote_line = r->line;
    while (r->p < r->end && *r->p != c) {
      if (*r->p == '\n') ++r->line;
      r->word[r->word_length++] = *r->p++;
    }
    if (r->p == r->end) {
      layout_fail(r->status, r->layout, quote_line, "unterminated quote");
      return -1;
    }
    ++r->p;
  }
  r->word[r->word_length] = '\0';
  return 1;
}

int unknown_word(Reader* r) {
  return layout_fail(r->status, r->layout, r->word_line, "unknown word: %s",
                     r->word);
}

// Stores the word from `from` on as the text of *expression.
int take_expression(Reader* r, int from, LayoutExpression* expression) {
  int at = store_text(r->layout, r->word + from, r->word_length - from,
                      r->word_line, r->status);
  if (at < 0) return 0;
  *expression = LayoutExpression{0, 0, at, r->word_length - from, r->word_line};
  return 1;
}

// Stores the format text from r->word + from, white space dropped: all of
// it, form feeds and vertical tabs too, since the count of an item is read
// as strtol reads it, over leading white space, while the header line of a
// -f text would end the format there.
int take_format(Reader* r, int from, LayoutSection* section) {
  int length = 0;
  for (int i = from; i < r->word_length; ++i) {
    char c = r->word[i];
    if (!is_blank(c) && c != '\n' && c != '\f' && c != '\v')
      r->word[from + length++] = c;
  }
  int at =
      store_text(r->layout, r->word + from, length, r->word_line, r->status);
  if (at < 0) return 0;
  section->format_at = at;
  section->format_length = length;
  return 1;
}

// Reads the words of the rest of a line into `section`.
int read_words(Reader* r, LayoutSection* section) {
  for (;;) {
    int got = next_word(r);
    if (got < 0) return 0;
    if (got == 0) break;
    const char* w = r->word;
    if (w[0] == '+') {
      if (section->has_start)
        return layout_fail(r->status, r->layout, r->word_line,
                           "second start: %s", w);
      section->has_start = 1;
      if (!take_expression(r, 1, &section->start)) return 0;
    } else if (w[0] == '=') {
      if (r->has_count)
        return layout_fail(r->status, r->layout, r->word_line,
                           "second count: %s", w);
      r->has_count = 1;
      if (strcmp(w, "=*") == 0) {
        section->count_kind = COUNT_TO_END;
      } else if (w[1] == '\0' || w[1] == '*') {
        return layout_fail(r->status, r->layout, r->word_line, "bad count: %s",
                           w);
      } else {
        section->count_kind = COUNT_EXPRESSION;
        if (!take_expression(r, 1, &section->count)) return 0;
      }
    } else if (w[0] == '-' && w[1] != '\0') {
      // A cluster of "~" and at most one "r", which takes the rest.
      for (int i = 1; i < r->word_length; ++i) {
        if (w[i] == '~') {
          section->reverse ^= 1;
        } else if (w[i] == 'r') {
          if (r->has_format)
            return layout_fail(r->status, r->layout, r->word_line,
                               "second record format: %s", w);
          r->has_format = 1;
          if (!take_format(r, i + 1, section)) return 0;
          break;
        } else {
          return unknown_word(r);
        }
      }
    } else {
      return unknown_word(r);
    }
  }
  return 1;
}

// Ends the last section read, once its continuation lines are in: it must
// have a format, whose names are read now.
int finish_section(Reader* r) {
  Layout* layout = r->layout;
  if (layout->section_count == 0) return 1;
  int index = layout->section_count - 1;
  if (!r->has_format)
    return layout_fail(r->status, layout, layout->sections[index].line,
                       "missing record format");
  return scan_format(layout, index, r->status);
}

// Reads "NAME:" and the rest of a section's line into a new section.
int read_section(Reader* r) {
  Layout* layout = r->layout;
  const char* name = r->p;
  while (r->p < r->end && is_name_char(*r->p)) ++r->p;
  int name_length = (int)(r->p - name);
  skip_blanks(r);
  if (name_length == 0 || !is_name_start(*name) || r->p == r->end ||
      *r->p != ':')
    return layout_fail(r->status, layout, r->line,
                       "expecting a section name and ':'");
  ++r->p;
  if (name_length > MAX_LAYOUT_NAME)
    return layout_fail(r->status, layout, r->line,
                       "section name too long: %.*s", name_length, name);
  if (layout->section_count == MAX_LAYOUT_SECTIONS)
    return layout_fail(r->status, layout, r->line, "too many sections");

  int index = layout->section_count;
  LayoutSection* section = &layout->sections[index];
  *section = LayoutSection{};
  memcpy(section->name, name, (size_t)name_length);
  section->name[name_length] = '\0';
  section->line = r->line;
  if (find_section(layout, section->name) >= 0)
    return layout_fail(r->status, layout, r->line, "duplicate section name: %s",
                       section->name);
  section->count_kind = COUNT_ONE;
  ++layout->section_count;
  r->has_format = 0;
  r->has_count = 0;
  return read_words(r, section);
}

}  // namespace

LayoutStatus parse_layout(Layout* layout, const char* file_name,
                          const char* text, size_t length) {
  LayoutStatus status;
  status.ok = 1;
  status.message[0] = '\0';
  layout->file_name = file_name;
  layout->section_count = 0;
  layout->field_count = 0;
  layout->node_count = 0;
  layout->text_length = 0;

  // A layout larger than its text store cannot be held; saying so first
  // also bounds the word buffer below.
  if (length > (size_t)MAX_LAYOUT_TEXT * 4) {
    layout_fail(&status, layout, 0, "layout too large");
    return status;
  }
  const char* zero = (const char*)memchr(text, '\0', length);
  if (zero != nullptr) {
    int line = 1;
    for (const char* p = text; p < zero; ++p) line += *p == '\n';
    layout_fail(&status, layout, line, "a zero byte in the layout");
    return status;
  }

  char* word = (char*)malloc(length + 1);
  if (word == nullptr) {
    layout_fail(&status, layout, 0, "Not enough memory.");
    return status;
  }
  Reader r = {layout, text, text + length, 1, word, 0, 1, 0, 0, &status};
  // The byte order mark that some editors put before UTF-8 text.
  if (length >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0) r.p += 3;
  int ok = 1;
  while (ok && r.p < r.end) {
    // A line that starts with a blank continues the section above; blank
    // lines and comments are passed over wherever they stand.
    bool indented = is_blank(*r.p);
    skip_blanks(&r);
    if (r.p < r.end && *r.p != '\n' && *r.p != '#') {
      if (!indented) {
        ok = finish_section(&r) && read_section(&r);
      } else if (layout->section_count == 0) {
        ok = layout_fail(&status, layout, r.line,
                         "expecting a section name and ':'");
      } else {
        ok = read_words(&r, &layout->sections[layout->section_count - 1]);
      }
    }
    if (ok) {
      skip_line(&r);
      if (r.p < r.end) {
        ++r.p;
        ++r.line;
      }
    }
  }
  if (ok) ok = finish_section(&r);
  free(word);
  if (!ok) return status;

  if (layout->section_count == 0) {
    layout_fail(&status, layout, 0, "no sections");
    return status;
  }
  for (int i = 0; i < layout->section_count; ++i) {
    LayoutSection* section = &layout->sections[i];
    if ((section->has_start &&
         !compile_expression(layout, i, &section->start, &status)) ||
        (section->count_kind == COUNT_EXPRESSION &&
         !compile_expression(layout, i, &section->count, &status)) ||
        !check_format(layout, i, &status))
      return status;
  }
  return status;
}

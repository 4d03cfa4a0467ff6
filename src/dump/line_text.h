// line_text.h - the text of one record line, bounded by its buffer.
//
// A record line is built in a buffer of text_size bytes. Characters that
// would land beyond the buffer (past text_size - 1, keeping room for the
// terminating zero) are never stored, but they are still counted in
// `length`, so that the overflow message can say how much room was missing.
#ifndef QJ_DUMP_LINE_TEXT_H_
#define QJ_DUMP_LINE_TEXT_H_

#include <cstdint>
#include <cstring>

struct LineText {
  char* text;      // buffer of `size` bytes
  int64_t size;    // text_size of the format
  int64_t length;  // characters appended, stored or not
};

// Bytes that can still be stored.
inline int64_t line_room(const LineText* line) {
  int64_t stored = line->length < line->size - 1 ? line->length : line->size - 1;
  return line->size - 1 - stored;
}

inline void line_append(LineText* line, const char* s, int64_t n) {
  int64_t room = line_room(line);
  if (room > 0) memcpy(line->text + line->length, s, (size_t)(n < room ? n : room));
  line->length += n;
}

inline void line_append_char(LineText* line, char c) {
  if (line->length < line->size - 1) line->text[line->length] = c;
  line->length += 1;
}

inline void line_append_repeat(LineText* line, char c, int64_t n) {
  if (n <= 0) return;
  int64_t room = line_room(line);
  if (room > 0) memset(line->text + line->length, c, (size_t)(n < room ? n : room));
  line->length += n;
}


// Room that every line buffer of the record dump has past its text_size
// bytes, so that the integer loops may store a fixed eight bytes where a
// field is shorter.
inline constexpr int LINE_SLACK = 16;

// Characters of text[0..length) before its trailing spaces and tabs.
inline int64_t trimmed_length(const char* text, int64_t length) {
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
    --length;
  return length;
}

// Appends n separators (n may be 0 or less: none).
inline void append_separators(LineText* line, char separator, int n) {
  if (n == 1) {
    line_append_char(line, separator);
  } else {
    line_append_repeat(line, separator, n);
  }
}

// 1 when the line has reached its buffer's size. The line then grows, as
// printf widens a field for a value wider than it (and the writer reads
// values of any width): the record is shown again in a larger buffer.
inline int check_buffer(const LineText* line) {
  return line->length >= line->size;
}

#endif  // QJ_DUMP_LINE_TEXT_H_

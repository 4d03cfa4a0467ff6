// editor_command.cc - the words of the editor's command.
#include "driver/editor_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "platform/edit_session.h"

static int is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Splits into `words` (room for `room` pointers besides the null) with
// their characters in `chars`. Returns the count, or -1 for an unclosed
// quotation.
static int split_into(const char* p, char** words, char* chars) {
  int count = 0;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') break;
    words[count++] = chars;
    while (*p != '\0' && !is_blank(*p)) {
      if (*p == '\'') {
        const char* close = strchr(p + 1, '\'');
        if (close == nullptr) return -1;
        memcpy(chars, p + 1, (size_t)(close - p - 1));
        chars += close - p - 1;
        p = close + 1;
      } else if (*p == '"') {
        for (++p; *p != '"'; ++p) {
          if (*p == '\0') return -1;
          if (*p == '\\' && strchr("$`\"\\\n", p[1]) != nullptr && p[1]) {
            ++p;
            if (*p == '\n') continue;
          }
          *chars++ = *p;
        }
        ++p;
      } else if (*p == '\\') {
        // A backslash and a line end are no character at all; one at the
        // very end stands for itself.
        if (p[1] == '\0') {
          *chars++ = *p++;
        } else {
          if (p[1] != '\n') *chars++ = p[1];
          p += 2;
        }
      } else {
        *chars++ = *p++;
      }
    }
    *chars++ = '\0';
  }
  words[count] = nullptr;
  return count;
}

// The block: room for `extra` more words after those of the text.
static char** split_with_room(const char* text, int* unclosed, int extra,
                              size_t extra_chars) {
  *unclosed = 0;
  size_t n = strlen(text);
  size_t pointers = n / 2 + 2 + (size_t)extra;
  char** block = (char**)malloc(pointers * sizeof(char*) + n + 1 + n / 2 + 1 +
                                extra_chars);
  if (block == nullptr) return nullptr;
  if (split_into(text, block, (char*)(block + pointers)) < 0) {
    free(block);
    *unclosed = 1;
    return nullptr;
  }
  return block;
}

char** split_command_words(const char* text, int* unclosed) {
  return split_with_room(text, unclosed, 0, 0);
}

char** editor_command(const char* file) {
  const char* name = "VISUAL";
  const char* text = getenv(name);
  if (text == nullptr || text[strspn(text, " \t\n")] == '\0') {
    name = "EDITOR";
    text = getenv(name);
  }
  if (text == nullptr || text[strspn(text, " \t\n")] == '\0') {
    name = nullptr;
    text = default_editor();
  }
  int unclosed;
  size_t file_length = strlen(file);
  char** words = split_with_room(text, &unclosed, 1, file_length + 1);
  if (words == nullptr) {
    if (unclosed)
      fprintf(stderr, msg_unclosed_quotation, name, text);
    else
      put_message(MSG_NO_MEMORY);
    return nullptr;
  }
  int count = 0;
  while (words[count] != nullptr) ++count;
  // The file's name goes after the characters of the last word.
  char* end = count == 0 ? (char*)(words + strlen(text) / 2 + 3)
                         : words[count - 1] + strlen(words[count - 1]) + 1;
  memcpy(end, file, file_length + 1);
  words[count] = end;
  words[count + 1] = nullptr;
  return words;
}

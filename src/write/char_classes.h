// char_classes.h - the character classes that the text scanners look up:
// the value of a hexadecimal digit, or white space, or anything else.
#ifndef QJ_WRITE_CHAR_CLASSES_H_
#define QJ_WRITE_CHAR_CLASSES_H_

// 0 to 15 is the value of a hexadecimal digit, CLASS_SPACE marks white space
// as isspace sees it in the C locale, CLASS_OTHER the rest.
enum { CLASS_SPACE = 16, CLASS_OTHER = 17 };

struct CharTable {
  unsigned char classes[256];
};

constexpr CharTable make_char_table() {
  CharTable table = {};
  for (int c = 0; c < 256; ++c) table.classes[c] = CLASS_OTHER;
  for (int c = '0'; c <= '9'; ++c) table.classes[c] = (unsigned char)(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) {
    table.classes[c] = (unsigned char)(c - 'a' + 10);
    table.classes[c - 'a' + 'A'] = (unsigned char)(c - 'a' + 10);
  }
  const char spaces[] = " \t\n\v\f\r";
  for (const char* s = spaces; *s != '\0'; ++s) {
    table.classes[(unsigned char)*s] = CLASS_SPACE;
  }
  return table;
}

inline constexpr CharTable char_table = make_char_table();

#endif  // QJ_WRITE_CHAR_CLASSES_H_

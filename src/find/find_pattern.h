// find_pattern.h - the pattern of qj --find: the bytes to look for, each
// with a mask, read from hex bytes, quoted text or a typed value.
//
// A pattern matches at a position when, for every i, the byte there at i
// masked by mask[i] equals bytes[i]. A mask of 0xff asks for that very byte,
// 0 for any byte ("??"), and 0xdf for an ASCII letter in either case (the
// two cases differ only in bit 5, and no other byte agrees with a letter in
// the other bits).
#ifndef QJ_FIND_FIND_PATTERN_H_
#define QJ_FIND_FIND_PATTERN_H_

enum {
  MAX_FIND_BYTES = 4096,  // the longest pattern
  LETTER_MASK = 0xdf,     // the mask of an ASCII letter in either case
};

struct FindPattern {
  unsigned char bytes[MAX_FIND_BYTES];  // each already masked
  unsigned char mask[MAX_FIND_BYTES];
  int length;   // 1 to MAX_FIND_BYTES
  int literal;  // 1 when every mask is 0xff
  // The two positions that the search tests first, chosen for bytes that
  // seldom occur: `first` has a mask that is not 0, and `second` another
  // such position, or -1 when the pattern has only one (and -1 for both
  // when every byte may be anything).
  int first;
  int second;
};

// Reads the text after --find into *pattern. The text is either a typed
// value, "FORMAT=VALUES" (a record format, then values as the record text
// of that format gives them, written with the record writer, so that the
// bytes are exactly those that qj -w would write; `item_flags` is the
// run's default_item_flags), or a list of pieces with any white space
// between them: two hex digits for a byte, "??" for any byte, and text in
// double quotes, whose ASCII letters match either case with `ignore_case`.
// Returns STATUS_OK, or after its message STATUS_COMMAND_LINE (or
// STATUS_MEMORY).
int parse_find_pattern(FindPattern* pattern, const char* text, int ignore_case,
                       unsigned item_flags);

// Sets literal, first and second from the pattern's length, bytes and
// masks (parse_find_pattern calls it; a pattern made by hand needs it too).
// The bytes are masked here.
void plan_find_pattern(FindPattern* pattern);

#endif  // QJ_FIND_FIND_PATTERN_H_

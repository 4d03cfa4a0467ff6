// record_line.h - one pass of a plain record format read from a whole line
// of text at once.
//
// A format of integers (decimal or hexadecimal), halves, floats and doubles
// is the most common record text, and the one written back in bulk. For it
// the writer first tries the pass here: the values of one pass must stand in
// one line that the text window holds whole, each a plain text followed by
// white space (digits with an optional sign for an integer, a plain decimal
// number for a floating value) and within its type's range. The line's end
// bounds every look at the text, so the digit loops need no test of the
// window's end. Anything else (a value on the next line, a "0x" prefix, a
// digit run cut by the width, an out-of-range value, any error) is left
// undecided with nothing taken, and the per-item scans read that pass, with
// their messages. Where the pass here decides, it takes the characters and
// gives the bytes that those scans would.
#ifndef QJ_WRITE_RECORD_LINE_H_
#define QJ_WRITE_RECORD_LINE_H_

#include <cstdint>

#include "format/record_format.h"
#include "write/integer_range.h"

// How a line pass reads the values of one item.
enum { LINE_DECIMAL, LINE_HEX, LINE_F16, LINE_F32, LINE_F64 };

struct LineItem {
  int kind;      // LINE_DECIMAL ..
  int count;     // values
  int size;      // bytes of one value
  int width;     // most characters of an integer's text, its sign included
  int reverse;   // most significant byte first
  IntegerRange range;  // of an integer item
  // The largest magnitude an integer may have without a sign (the range's
  // positive limit and its most, whichever is less).
  uint64_t unsigned_most;
};

// Most bytes of one pass read a line at a time.
enum { LINE_RECORD_BYTES = 512 };

// A format as a line pass reads it, worked out once.
struct LineFormat {
  int item_count;   // 0: the format is not read a line at a time
  int record_size;  // bytes of one pass
  int floating;     // 1 when an item is a floating one
  LineItem items[MAX_ITEMS];
};

// Works out *line for `format`: item_count 0 when an item is of a kind the
// line pass does not read (T_IGNORE, T_REAL48, T_F80, T_CHAR, strings) or a
// pass takes more than LINE_RECORD_BYTES bytes.
void make_line_format(const RecordFormat& format, LineFormat* line);

// Reads one pass of `line` from text[0..end) (white space first, then its
// values, all before the next line end there) and stores its record_size
// bytes at bytes[0..record_size + 8) (the 8 are room for whole-word stores).
// Returns the end of the text taken: where the per-item scans would stand
// after the pass. Returns null when it leaves the pass undecided.
const unsigned char* read_record_line(const LineFormat& line,
                                      const unsigned char* text,
                                      const unsigned char* end,
                                      unsigned char* bytes);

#endif  // QJ_WRITE_RECORD_LINE_H_

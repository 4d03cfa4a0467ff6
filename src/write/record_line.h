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

#include "format/record_plan.h"
#include "write/shown_decimal.h"

// Reads one pass of `plan` (whose line_bytes is above 0: every item is an
// integer, a half, a float or a double, and a pass takes at most
// LINE_RECORD_BYTES bytes) from text[0..end) (white space first, then its
// values, all before the next line end there) and stores its line_bytes
// bytes at bytes[0..line_bytes + 8) (the 8 are room for whole-word stores).
// Returns the end of the text taken: where the per-item scans would stand
// after the pass. Returns null when it leaves the pass undecided.
const unsigned char* read_record_line(const RecordPlan& plan,
                                      const unsigned char* text,
                                      const unsigned char* end,
                                      unsigned char* bytes);

// read_record_line that also tells where the text of each value stands:
// value k of the pass (in item order) is spans[2k] up to spans[2k + 1],
// as the per-item scans would take it (from its first character after the
// white space before it to where the scan stops). spans has room for two
// pointers a value (2 * LINE_RECORD_BYTES at most). decimals[j] gets the
// decimal of the j-th floating value of the pass (a half's, a float's or a
// double's), as shown_decimal.h reads it (room for LINE_RECORD_BYTES / 2).
const unsigned char* read_record_line_spans(const RecordPlan& plan,
                                            const unsigned char* text,
                                            const unsigned char* end,
                                            unsigned char* bytes,
                                            const unsigned char** spans,
                                            TextDecimal* decimals);

#endif  // QJ_WRITE_RECORD_LINE_H_

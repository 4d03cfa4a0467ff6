// value_text.h - appends floating values to a record line exactly as the
// printf conversions print them, without printf.
#ifndef QJ_DUMP_VALUE_TEXT_H_
#define QJ_DUMP_VALUE_TEXT_H_

#include <cstdint>

#include "dump/line_text.h"

// Appends what printf prints for "%*.*f", "% 0*.*f", "%*.*e" or "% 0*.*e"
// (zero selects the "% 0" form, exp the "e" form) with width, precision and
// the value. Widths and precisions may be as large as an int holds.
void append_double(LineText* line, double value, int width, int precision,
                   int zero, int exp);

// The same for "%*.*Lf", "% 0*.*Lf", "%*.*Le" and "% 0*.*Le".
void append_long_double(LineText* line, long double value, int width,
                        int precision, int zero, int exp);

// Turns the zeros that end the value's text at the end of the line into
// spaces, and a decimal point before them too, keeping the field's width:
// "  1.500" becomes "  1.5  ", "  2.000" becomes "  2    ". The scan stops at
// value_start, the length of the line before the value; a text that was not
// stored in full is left alone, since the buffer check will stop the dump
// after this item. Returns the length of the line up to the value's last
// character that is not blank, where the value's text has one at its end.
int64_t blank_trailing_zeros(LineText* line, int64_t value_start);

// append_double of "%*.*f" followed by blank_trailing_zeros when the
// precision is above 0, with the same text and result; the short values
// are blanked before they are stored, not read back.
int64_t append_double_blanked(LineText* line, double value, int width,
                              int precision);

#endif  // QJ_DUMP_VALUE_TEXT_H_

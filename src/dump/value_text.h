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

#endif  // QJ_DUMP_VALUE_TEXT_H_

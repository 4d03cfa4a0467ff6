// record_line.cc - one pass of a plain record format read from a whole line
// of text at once.
#include "write/record_line.h"

#include "write/record_line_items.h"

const unsigned char* read_record_line(const RecordPlan& plan,
                                      const unsigned char* text,
                                      const unsigned char* end,
                                      unsigned char* bytes) {
  return read_line<false>(plan, text, end, bytes, nullptr, nullptr);
}

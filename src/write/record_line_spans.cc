// record_line_spans.cc - one pass of a plain record format read from a
// whole line of text at once, with where each value's text stands: the
// line pass of a write that compares each value with the binary.
#include "write/record_line.h"
#include "write/record_line_items.h"

const unsigned char* read_record_line_spans(const RecordPlan& plan,
                                            const unsigned char* text,
                                            const unsigned char* end,
                                            unsigned char* bytes,
                                            const unsigned char** spans,
                                            TextDecimal* decimals) {
  return read_line<true>(plan, text, end, bytes, spans, decimals);
}

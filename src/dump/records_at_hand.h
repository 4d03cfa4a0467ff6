// records_at_hand.h - the record dump's fast paths: records of a fixed
// size shown straight from the bytes the input holds at hand.
//
// Each item takes the path its plan chose (PlanItem::dump_path): loops of
// integers (16-bit hex values by SSSE3 where the processor has it, words,
// 32- and 64-bit decimals), of halves, floats and doubles, and lines of
// integers alone written one after the other with no bound check. Every
// path gives the very text of the general way (record_dump.cc, value by
// value through append_value), which the dump tests and the fuzz targets
// hold them to. Internal to the record dump.
#ifndef QJ_DUMP_RECORDS_AT_HAND_H_
#define QJ_DUMP_RECORDS_AT_HAND_H_

#include <cstdint>

#include "base/settings.h"
#include "dump/line_text.h"
#include "format/record_format.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Shows the values of the item of `plan` from `bytes` (which hold them all)
// in *line and returns the bytes past them. *kept gets the length of the
// line's text without its trailing blanks when the path knows it, else -1.
const unsigned char* show_planned_values(const PlanItem& plan,
                                         const unsigned char* bytes,
                                         LineText* line, int64_t* kept);

// Shows the records of `plan` (a fixed record size) in lines of text_size
// bytes, as many in a row as the input holds at hand and the output's
// buffer has room for, up to `passes` (negative: no limit); returns how
// many. A line that outgrows text_size stops it, with *excess set to the
// bytes it needed past the last it may use (else left alone); that record
// is not shown.
int64_t show_records_at_hand(const RecordPlan& plan, int64_t text_size,
                             int64_t passes, InStream* in, OutStream* out,
                             const Settings* settings, int64_t* excess);

// The general way for the values of an item with no loop of its own here
// (in record_dump.cc): each through append_value, with its separators.
const unsigned char* show_other_values_at(const FormatItem& item, int size,
                                          int step, int reverse,
                                          const unsigned char* bytes,
                                          LineText* line);

#endif  // QJ_DUMP_RECORDS_AT_HAND_H_

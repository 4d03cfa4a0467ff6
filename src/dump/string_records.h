// string_records.h - records that hold strings, shown straight from the
// bytes the input holds at hand.
//
// A format with a string has no fixed record size, so the record dump's
// general way reads it value by value through the stream, and shows a
// string that does not fit its item (on random bytes, nearly every record
// of "8p") by seeking back and dumping its bytes. Here the records are
// taken from the bytes at hand instead, a cut record's hex lines written
// from where its bytes stand, and the next record follows at once.
#ifndef QJ_DUMP_STRING_RECORDS_H_
#define QJ_DUMP_STRING_RECORDS_H_

#include <cstdint>

#include "base/settings.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Shows records of the format of `plan`, whose lines are built in text_size
// bytes, one after another from the bytes at hand, each as the record dump's
// general way shows it (a string that does not fit its item as a cut record
// closed by two backspaces), up to `passes` (negative: no limit). Returns the
// records shown. It stops before a record that it leaves to the general
// way, which then finds the input as it was before that record: one that
// reaches past the bytes at hand, whose line reaches text_size, that is
// shown as values in formatted mode (the line check must see it), or whose
// cut record would be a very long text; and at once when the dump is
// coloured, or when the output has failed.
int64_t show_string_records(const RecordPlan& plan, int64_t text_size,
                            int64_t passes, InStream* in, OutStream* out,
                            const Settings* settings);

#endif  // QJ_DUMP_STRING_RECORDS_H_

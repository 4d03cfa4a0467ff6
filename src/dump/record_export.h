// record_export.h - records as JSON Lines or CSV rows, for other programs.
#ifndef QJ_DUMP_RECORD_EXPORT_H_
#define QJ_DUMP_RECORD_EXPORT_H_

#include <cstdint>

#include "format/record_format.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

enum ExportStyle { EXPORT_JSON = 0, EXPORT_CSV = 1 };

// Shows the records that dump_records would show, in the same order and
// with the same counts, one per line: a JSON array of the values (JSON
// Lines), or a CSV row of them (RFC 4180, CR LF line ends). Integers are
// decimal numbers, floating values the shortest text that reads back to the
// same value ("inf", "-inf" and "nan" as strings in JSON), characters and
// strings strings. A record that dump_records shows as cut becomes
// {"cut": "HEX", "offset": N}, or the row cut,N,HEX, with its bytes in hex
// and the offset of its first byte. Returns 0; 1 before showing anything
// when a format holds a type that it cannot show; 3 after "Not enough
// memory." (each after its message on stderr).
int export_records(const RecordFormat* formats, int format_count,
                   InStream* in, OutStream* out, int64_t display_count,
                   int style);

// export_records for the plans of the formats, plans[0..plan_count).
int export_record_plans(const RecordPlan* plans, int plan_count,
                        InStream* in, OutStream* out, int64_t display_count,
                        int style);

// The parts of export_record_plans, for an export made in parts, one after
// the other, each from where the one before it stopped (say, by several
// threads).
//
// export_types_known is STATUS_OK when every format holds only types that
// the export shows, else STATUS_COMMAND_LINE after its message: asked
// once, before any part.
//
// export_record_groups shows the groups of one part in `line`, the text of
// one caller (empty at first, freed by free_export_line: it keeps what it
// made, as the texts of halves, for the next part). `first_group` is 0 when
// the groups go on from others already shown: their header rows are then
// shown already. Returns STATUS_OK, or STATUS_MEMORY after "Not enough
// memory." (with `quiet`, without it).
struct ExportLine;
int export_types_known(const RecordPlan* plans, int plan_count);
int export_record_groups(const RecordPlan* plans, int plan_count,
                         InStream* in, OutStream* out, int64_t display_count,
                         int style, ExportLine* line, int first_group,
                         int quiet);
void free_export_line(ExportLine* line);

#endif  // QJ_DUMP_RECORD_EXPORT_H_

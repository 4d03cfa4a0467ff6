// scan_kinds.h - the writer's reference reading of one value, in a table by
// type code: record text into the bytes the value stands for.
//
// These define what the writer takes for a value; its fast paths (the window
// scans, the whole-line pass of record_line.h, the block writers of
// record_writer.cc) give the very bytes these give, as the writer's tests and
// fuzz targets check. A code of a value kind (integer, floating, character)
// has its row; T_IGNORE, whose bytes are passed over, and the strings, read
// as a quoted field by scan_field, have none. The places a new type code
// takes are listed at the top of format/item_tables.h.
#ifndef QJ_WRITE_SCAN_KINDS_H_
#define QJ_WRITE_SCAN_KINDS_H_

#include "format/record_format.h"
#include "platform/in_stream.h"

struct Failure;

// Scans one value of `item` from the text and puts the `size` bytes it stands
// for at `bytes`, in the normal layout (least significant first). Returns a
// STEP_ code of value_scan.h: STEP_DONE, STEP_FAILED for text that is no
// such value, STEP_CUT for a cut-record marker taken as a character. Sets
// failure->yielded once the scan has taken something, where the error path
// must know it (a value out of range after its digits).
typedef int ValueScan(const FormatItem& item, int size, InStream* text,
                      unsigned char* bytes, Failure* failure);

struct ScanKind {
  ValueScan* scan;
};

// By type code, every one.
extern const ScanKind scan_kinds[TYPE_COUNT];

#endif  // QJ_WRITE_SCAN_KINDS_H_

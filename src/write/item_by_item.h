// item_by_item.h - the record writer with every pass read by the per-item
// scans: the reference that the tests and a fuzz target hold the reading of
// a whole line at once (record_line.h) to.
#ifndef QJ_WRITE_ITEM_BY_ITEM_H_
#define QJ_WRITE_ITEM_BY_ITEM_H_

#include "write/record_writer.h"

// write_records_to with no pass read a line at a time.
int write_records_item_by_item(const RecordFormat* formats, int format_count,
                               InStream* text, const WriteTarget* target,
                               const Settings* settings);

#endif  // QJ_WRITE_ITEM_BY_ITEM_H_

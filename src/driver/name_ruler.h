// name_ruler.h - the ruler of a formatted file whose first format has
// names: the line between the header and the records, "#" and the names
// over their columns, so that a person editing sees which value is which.
//
// The line is a ruler only when it starts with "#" and the header's formats
// are such that no record line can start with one: the first format has a
// name, and no format's first shown item is a character. The writer passes
// over the ruler's text and keeps its line end, so the lines of the text
// are counted as they are without it.
#ifndef QJ_DRIVER_NAME_RULER_H_
#define QJ_DRIVER_NAME_RULER_H_

#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// 1 when the formats' files have a ruler.
int has_ruler(const RecordFormat* formats, int format_count);

// Writes the ruler of the first format, without a line end.
void write_ruler(OutStream* out, const RecordFormat& format);

// Passes over a ruler at the start of `in` (its text, not its line end).
void skip_ruler(InStream* in);

#endif  // QJ_DRIVER_NAME_RULER_H_

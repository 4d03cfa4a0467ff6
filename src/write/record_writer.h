// record_writer.h - the record writer: record text back into binary.
#ifndef QJ_WRITE_RECORD_WRITER_H_
#define QJ_WRITE_RECORD_WRITER_H_

#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads record text one record group at a time and writes the bytes it
// stands for, until the text ends (or a whole group reads no text). Sets
// text_line (from 3 in formatted_mode, else 1). An error in the text ends the
// program with status 4 after the bytes written so far are flushed.
void write_records(const RecordFormat* formats, int format_count,
                   InStream* text, OutStream* binary);

#endif  // QJ_WRITE_RECORD_WRITER_H_

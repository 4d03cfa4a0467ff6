// formatted_file.h - the header line of a formatted record file (".qjt"):
// the binary file's name, the start offset and the record formats.
#ifndef QJ_DRIVER_FORMATTED_FILE_H_
#define QJ_DRIVER_FORMATTED_FILE_H_

#include <cstdint>

#include "driver/command_line.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Writes the header line and the empty line after it: the quoted name ("-"
// for standard input), "+" and the offset, and the option text. The empty
// line holds the ruler of names when the formats have one (name_ruler.h).
void write_header(OutStream* out, const char* name, int64_t start_offset,
                  const char* option_text, const RecordFormat* formats,
                  int format_count);

// 1 when a file name can be written into a header and read back unchanged:
// it holds no quotation mark and no line end.
int header_can_name(const char* name);

// What a header holds once read.
struct FileHeader {
  char* binary_name;  // malloc'd; free it
  int64_t start_offset;
};

// Reads the header of a formatted file from `in`: sets *header, and
// options->formats and options->format_count (the formats' item flags start
// from `command_line_flags`), and passes over the ruler of names on the
// line after it, if there is one. Returns 1 for a formatted file; else
// prints "%s: not a formatted QJ file.\n" with input_name and returns 0.
int read_header(InStream* in, const char* input_name,
                unsigned command_line_flags, RunOptions* options,
                FileHeader* header);

// read_header for formats of up to `max_items` items (at most
// MAX_FORMAT_ITEMS; read_header takes MAX_ITEMS), as a layout's sections
// may hold; with no input_name it says nothing of a line that is no
// header, for a caller that names the line itself.
int read_header_items(InStream* in, const char* input_name,
                      unsigned command_line_flags, int max_items,
                      RunOptions* options, FileHeader* header);

#endif  // QJ_DRIVER_FORMATTED_FILE_H_

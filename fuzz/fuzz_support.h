// fuzz_support.h - what the fuzz targets share: the settings reset, and
// files over the bytes of an input.
#ifndef QJ_FUZZ_FUZZ_SUPPORT_H_
#define QJ_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "dump/hex_dump.h"
#include "format/record_format.h"

// Puts every setting back to its value at the start of the program.
void reset_settings(Settings* settings);

// Makes the hex dump's room for a line of the settings' line_width, as the
// command line does; returns 0 when it cannot be had.
int allocate_line_space(const Settings* settings);

// The hex dumps' room that allocate_line_space makes, for the targets'
// dumps.
extern HexContext fuzz_hex;

// A seekable file that holds exactly `bytes`, positioned at its start. The
// same file (a memory file) is reused by each call with the same slot (0 to
// 2); it stays open for the life of the process.
FILE* memory_file(int slot, const uint8_t* bytes, size_t size);

// The whole content of a memory file (after fflush), in a malloc'd buffer
// that the caller frees; *size gets its length.
unsigned char* memory_file_bytes(int slot, size_t* size);

// A pipe that holds `bytes` (at most PIPE_BYTES of them), its writing end
// closed, so that reading meets the end after them. Close it with fclose.
// Null when the pipe cannot be made.
enum { PIPE_BYTES = 60000 };
FILE* pipe_file(const uint8_t* bytes, size_t size);

// /dev/null opened for writing, once for the process.
FILE* null_output();

// An input of the record targets: a settings byte, format text up to the
// first line end, and the bytes after it.
struct FormatInput {
  unsigned choice;
  const uint8_t* format_text;
  size_t format_length;
  const uint8_t* body;
  size_t body_size;
};

// Splits data[0..size) (size at least 1) into its parts.
FormatInput split_format_input(const uint8_t* data, size_t size);

// Parses the format text of an input as parse_formats does, with "|"
// between formats; returns what parse_formats returns, or -1 without memory.
int parse_format_input(const FormatInput& input, RecordFormat* formats,
                       unsigned item_flags);

// Splits `text` (zero-terminated, changed in place) at each `separator`
// into at most MAX_RECORDS format texts and parses each into formats[], its
// items starting from `item_flags`; returns the number that parsed, or -1
// when one did not.
int parse_formats(char* text, char separator, RecordFormat* formats,
                  unsigned item_flags);

// 0 when one of the formats reads nothing (no items; for the writer also
// only T_IGNORE items, which read no text) and repeats more than a hundred
// times: each use then makes `repeat` passes that do nothing but write an
// empty line or seek, which is what the program is meant to do, only slowly
// for a large repeat.
int formats_quick(const RecordFormat* formats, int format_count, int writing);

// 0 when the record dump of `body_size` bytes with the formats would make
// text that only takes long to write: lines of a format whose text_size is
// large but can be had (beyond that the dump ends at once with its message),
// times the records the bytes can hold, or a precision past 65536 digits.
int dump_fits(const RecordFormat* formats, int format_count, size_t body_size);

// 0 when a hex text may ask read_hex_dump for a squeezed run of terabytes:
// it holds a "*" and a run of six or more digits (a possible offset) at or
// above 1 MiB. Writing all those bytes is what the program is meant to do,
// only slowly.
int hex_repeats_bounded(const uint8_t* text, size_t size);

#endif  // QJ_FUZZ_FUZZ_SUPPORT_H_

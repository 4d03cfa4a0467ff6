// hex_read_back.h - turns a hex dump back into bytes: the text of a whole
// hex dump, and the pairs after a cut-record marker in record text.
#ifndef QJ_WRITE_HEX_READ_BACK_H_
#define QJ_WRITE_HEX_READ_BACK_H_

#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads values with "%2x" one after the other and writes each as one byte,
// until the end of the text or the first text that is no such value; that
// text is left unread. Prints nothing.
void read_hex_bytes(InStream* text, OutStream* binary);

// The bytes of one line of a cut record's hex dump as the record dump shows
// it outside formatted mode, line[0..length) without its line end: pairs of
// hexadecimal digits, each followed by a space, then the gap that the hex
// dump leaves before its character column for `width` bytes a line, then
// that column, of no more characters than pairs (the same width rule as
// read_hex_dump's). Stores the bytes at bytes[0..width) and returns how many;
// -1 when the line has no character column laid out so.
int column_line_bytes(const unsigned char* line, size_t length, int width,
                      unsigned char* bytes);

// What a gap between two lines of a text with offsets becomes.
enum HexGaps {
  GAPS_ZERO,  // zero bytes written (an output that cannot seek)
  GAPS_HOLE,  // skipped by a seek: a hole in a new file, which reads as zeros
  GAPS_KEEP,  // skipped by a seek: an existing file keeps its bytes there
};

struct HexReadBack {
  const char* text_name;  // for the message
  int width;              // the line width the dump was made with
  int gaps;               // a HexGaps
  int64_t lines_before;   // lines of the text before where it stands (the
                          // header line of a formatted file), for messages
};

// Reads a hex text of any layout the hex dump prints: bare pairs (any white
// space, and runs of digits two at a time), lines with an offset column,
// lines with a character column after the pairs, or both; with offsets, "*"
// lines of a squeezed dump. Each line's bytes go at its offset counted from
// the first line's offset, from where the output stands. Returns STATUS_OK
// when the whole text was read; STATUS_RECORD_TEXT after "%s: not a hex dump
// at line %d." when it stops being hex (or an offset goes backwards), and
// STATUS_MEMORY after "Not enough memory.". A write that fails (the output's
// error set, also by a gap it cannot seek over) ends the reading with
// STATUS_OK: the caller reports it when it closes the output.
int read_hex_dump(InStream* text, OutStream* binary, const HexReadBack* how);

// The widest vector instructions that the _using forms below may use, where
// the processor has them.
enum { HEX_PLAIN = 0, HEX_SSSE3 = 1, HEX_AVX2 = 2 };

// read_hex_bytes and read_hex_dump with whole lines of hex pairs read by the
// processor's vector instructions up to `vectors` (HEX_AVX2, as those two
// do), or by the plain loop alone (HEX_PLAIN); the tests check each.
void read_hex_bytes_using(InStream* text, OutStream* binary, int vectors);
int read_hex_dump_using(InStream* text, OutStream* binary,
                        const HexReadBack* how, int vectors);

// read_hex_dump_using that also tells whether the text is read as bare
// pairs: *bare is set to 1 then, before the first byte is written. Bare
// pairs are read to the text's end whatever the output does, so an output
// that learns of a failed write only later changes nothing there; lines
// with columns stop at the first line after a failed write.
int read_hex_dump_telling(InStream* text, OutStream* binary,
                          const HexReadBack* how, int vectors, int* bare);

#endif  // QJ_WRITE_HEX_READ_BACK_H_

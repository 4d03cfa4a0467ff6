// find_input.h - the occurrences of a pattern in a file or an input stream,
// read in large pieces, in constant memory.
//
// Two kinds of input: a file read straight into a buffer of its own (the
// plain search, as fast as the file can be read), or an InStream, whose
// bytes are searched where the stream holds them, so that the caller can
// move the stream to dump from an occurrence and go on from there.
#ifndef QJ_FIND_FIND_INPUT_H_
#define QJ_FIND_FIND_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "find/find_pattern.h"
#include "find/find_scan.h"
#include "platform/in_stream.h"

enum : size_t {
  // The bytes of a file read at a time: enough that a read costs little
  // per byte, few enough that they are searched while still in the cache.
  FIND_CHUNK = 1 << 18,
};

struct FindInput {
  FindScan scan;
  InStream* in;  // the stream searched, or null: `file` is read
  FILE* file;
  unsigned char* buffer;  // `chunk` bytes, when `file` is read
  size_t chunk;           // most bytes searched as one piece
  int64_t position;       // of the next byte to read (the file's only)
  int64_t skip;           // bytes of a pipe to read past before searching
  int64_t limit;          // the input position where searching stops
  size_t piece_length;    // the bytes of the stream's piece being searched
  int has_piece;          // the scan holds a piece not yet searched to its end
  int error;              // a read of the file failed
};

// Starts a search of `file` from where it stands, reading it straight with
// read_some: `position` is its offset there (0 for a pipe), and the first
// `skip` bytes read are passed over (the start of the search on a pipe). An
// occurrence must end by the input position `limit` (INT64_MAX: no limit).
// Returns 0 when the buffer cannot be had. The tests give small chunks, to
// put the pieces' ends everywhere.
int find_open_file(FindInput* input, const FindPattern* pattern, FILE* file,
                   int64_t position, int64_t skip, int64_t limit,
                   size_t chunk = FIND_CHUNK);

// Starts a search of `in` from where it stands, up to `limit`, taking at
// most `chunk` of its bytes at hand as one piece.
void find_open_stream(FindInput* input, const FindPattern* pattern,
                      InStream* in, int64_t limit, size_t chunk = FIND_CHUNK);

// The next occurrence: 1 with its input position in *at, or 0 at the end
// of the input or the limit (after a read error, input->error or the
// stream's error is set). Over a stream, the stream stands at most at *at
// + the pattern's length after an occurrence.
int find_next(FindInput* input, int64_t* at);

// Goes on from where the stream stands now, after the caller has moved it:
// the occurrences from there on are found, and none before it.
void find_restart_stream(FindInput* input);

// Frees the buffer; the file or stream is not closed.
void find_close(FindInput* input);

#endif  // QJ_FIND_FIND_INPUT_H_

// block_reader.h - a file read in whole blocks, a regular file read ahead
// in a thread of its own.
//
// Every block but the last holds exactly block_size bytes, so the blocks of
// two files read side by side cover the same offsets. A regular file is
// read by a thread of its own into the second of two buffers while the
// caller looks at the first (reading from the page cache is a copy that
// then overlaps the caller's work); a pipe, a terminal or a device is read
// in the caller's thread, since a read there may wait for ever and the
// thread could not be stopped. Where the system has no standard threads
// every file is read that way.
#ifndef QJ_PLATFORM_BLOCK_READER_H_
#define QJ_PLATFORM_BLOCK_READER_H_

#include <cstddef>
#include <cstdio>

struct BlockReader {
  FILE* file;
  size_t block_size;
  unsigned char* buffers[2];  // block_size bytes each
  int current;                // the buffer handed out last, or -1
  struct BlockAhead* ahead;   // the reading thread's state, or null
  // Read in the caller's thread: what the last read found.
  int ended;
  int failed;
};

// Opens a reader over `file` (owned by the caller), from where its
// descriptor stands. Returns 0 when the buffers cannot be had.
int block_reader_open(BlockReader* reader, FILE* file, size_t block_size);

// The next block: *bytes points at it, valid until the next call, and the
// result is its size; fewer than block_size bytes (0 included) when the
// file ended there or a read failed (then *failed is set to 1).
size_t block_reader_next(BlockReader* reader, const unsigned char** bytes,
                         int* failed);

// Stops the reading thread and frees the buffers; the file is not closed.
void block_reader_close(BlockReader* reader);

#endif  // QJ_PLATFORM_BLOCK_READER_H_

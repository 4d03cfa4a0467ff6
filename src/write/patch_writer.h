// patch_writer.h - the binary of an in-place write patched so that a kill
// leaves each piece of the undo journal's ranges either old or new.
#ifndef QJ_WRITE_PATCH_WRITER_H_
#define QJ_WRITE_PATCH_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { JOURNAL_PIECE = 512 };

// Writes the new bytes into the binary so that a kill leaves each piece
// (test 5) either old or new: calls are cut only at multiples of
// JOURNAL_PIECE, or where the bytes stop following on each other. The tail
// of a call that ends inside a piece is held and written with the bytes
// that follow it.
struct PatchWriter {
  FILE* binary;
  int64_t held_at;
  size_t held_length;
  unsigned char held[JOURNAL_PIECE];
  int failed;  // a write failed
};

// Writes n bytes at `offset` (or holds the last few). 0 once a write failed.
int patch_write(PatchWriter* writer, int64_t offset,
                const unsigned char* bytes, size_t n);

// Writes what is held. 0 when this or an earlier write failed.
int patch_flush(PatchWriter* writer);

#endif  // QJ_WRITE_PATCH_WRITER_H_

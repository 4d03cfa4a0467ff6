// patch_writer.cc - the binary patched in calls that a kill cuts only
// between whole pieces of the journal.
#include "write/patch_writer.h"

#include <cstring>

#include "platform/durable_file.h"

int patch_flush(PatchWriter* writer) {
  if (writer->held_length > 0 && !writer->failed &&
      write_at(writer->binary, writer->held_at, writer->held,
               writer->held_length) != 0)
    writer->failed = 1;
  writer->held_length = 0;
  return !writer->failed;
}

int patch_write(PatchWriter* writer, int64_t offset,
                const unsigned char* bytes, size_t n) {
  if (writer->failed) return 0;
  if (n == 0) return 1;
  if (writer->held_length > 0) {
    int64_t held_end = writer->held_at + (int64_t)writer->held_length;
    if (offset != held_end) {
      if (!patch_flush(writer)) return 0;
    } else {
      // Up to the end of the held piece, in the same call as the rest of it.
      size_t room = (size_t)(JOURNAL_PIECE - held_end % JOURNAL_PIECE);
      size_t take = n < room ? n : room;
      memcpy(writer->held + writer->held_length, bytes, take);
      writer->held_length += take;
      offset += (int64_t)take;
      bytes += take;
      n -= take;
      if (take < room) return 1;
      if (!patch_flush(writer)) return 0;
    }
  }
  // The whole pieces in one call; the tail inside a piece is held.
  int64_t end = offset + (int64_t)n;
  size_t tail = (size_t)(end % JOURNAL_PIECE);
  if (tail > n) tail = n;
  if (n > tail && write_at(writer->binary, offset, bytes, n - tail) != 0) {
    writer->failed = 1;
    return 0;
  }
  memcpy(writer->held, bytes + (n - tail), tail);
  writer->held_at = end - (int64_t)tail;
  writer->held_length = tail;
  return 1;
}

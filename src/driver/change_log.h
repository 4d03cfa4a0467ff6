// change_log.h - the ranges an in-place write will change, with their
// present and new bytes, in the order they were found: held in memory up to
// CHANGE_LOG_MEMORY bytes, the rest in an unnamed temporary file, so that a
// change of any size costs a few MiB of memory.
//
// Each change is laid out as a head, the original bytes, then the new ones.
// The head is short, since a tenth of a binary changed can mean hundreds of
// thousands of changes: the distance from the end of the change before (a
// zigzag varint, so going back costs little too), the original length
// shifted left by one with a low bit set for a change written straight to
// the file (a varint), and the length (a varint there, else 4 bytes of the
// machine's order, which a change joining the one before grows in place).
// The file, once there, holds the changes before those still in memory; it
// is this process's own, so the machine's order is safe.
#ifndef QJ_DRIVER_CHANGE_LOG_H_
#define QJ_DRIVER_CHANGE_LOG_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { CHANGE_LOG_MEMORY = 4 << 20 };

struct ChangeLog {
  unsigned char* memory;  // CHANGE_LOG_MEMORY bytes (malloc'd), or null
  size_t length;          // bytes of it in use
  FILE* spill;            // tmpfile() once memory has filled, else null
  int spill_failed;       // the temporary file could not be had or written
  int64_t count;          // changes logged
  // The last change while it is in memory, for change_log_append to join:
  // where its head's length stands and where its new bytes end in the
  // binary.
  int joinable;
  size_t last_length_at;
  int64_t last_end;
  int64_t previous_end;   // the end of the last change logged, anywhere
};

// One change as read back: `length` new bytes at `offset`, after the
// `original_length` the binary holds there now (fewer past its end).
struct LoggedChange {
  int64_t offset;
  size_t length;
  size_t original_length;
  const unsigned char* original;
  const unsigned char* fresh;
};

// Adds a change. 0 when neither memory nor the temporary file would take
// it (nothing is logged then).
int change_log_add(ChangeLog* log, int64_t offset,
                   const unsigned char* original, size_t original_length,
                   const unsigned char* fresh, size_t length);

// Adds `length` new bytes at `offset` with no present bytes kept (the
// caller journals those itself). A change that starts where the last one
// ended, that one also of new bytes only and still in memory, joins it:
// a run of small values changed one after another costs one head. 0 when
// neither memory nor the temporary file would take it.
int change_log_append(ChangeLog* log, int64_t offset,
                      const unsigned char* fresh, size_t length);

// Reads the changes back in order, each one until the next call.
struct ChangeReader {
  ChangeLog* log;
  size_t memory_at;
  int in_memory;          // the file is read; now the memory
  // The file is read ahead in large pieces into buffer (malloc'd), of which
  // buffer[start..end) is not yet handed out; a change larger than a piece
  // grows it.
  unsigned char* buffer;
  size_t capacity;
  size_t start;
  size_t end;
  int64_t previous_end;   // the end of the change read last
};

// Starts reading from the first change. 0 when the file cannot be rewound.
int change_log_rewind(ChangeLog* log, ChangeReader* reader);

// The next change: 1 and *change, 0 at the end, -1 when a read failed or
// memory ran out.
int change_log_next(ChangeReader* reader, LoggedChange* change);

void change_reader_free(ChangeReader* reader);
void change_log_free(ChangeLog* log);

#endif  // QJ_DRIVER_CHANGE_LOG_H_

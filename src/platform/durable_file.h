// durable_file.h - what an in-place write needs from the system: the kind of
// file, a lock against other writers, reads and writes at an offset, the
// size, and changes that are on the disk before the next step begins.
#ifndef QJ_PLATFORM_DURABLE_FILE_H_
#define QJ_PLATFORM_DURABLE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a name or an open file is.
enum FileKind {
  KIND_MISSING = 0,  // no such file (names only)
  KIND_PATCHABLE,    // a regular file or a block device
  KIND_OTHER,        // a FIFO, socket, character device, directory, ...
};

// The kind of file a name refers to (following links).
int name_kind(const char* name);

// The kind of an open file.
int stream_kind(FILE* stream);

// Locks the whole file against other qj writers without waiting (an
// advisory lock that ends when the file is closed). 1 when locked, 0 when
// another process holds it, -1 when the system refuses locks on it (the
// write then goes on unlocked).
int lock_whole_file(FILE* stream);

// Reads up to n bytes at `offset` of the file's descriptor, without the
// stdio buffer. Returns the bytes read (fewer only at the end of the file),
// or -1 on an error.
int64_t read_at(FILE* stream, int64_t offset, void* bytes, size_t n);

// Writes n bytes at `offset`, without the stdio buffer. Returns 0 when all
// were written, -1 on an error.
int write_at(FILE* stream, int64_t offset, const void* bytes, size_t n);

// The size of an open file, or -1.
int64_t stream_size(FILE* stream);

// Cuts or extends the file to `size` bytes; 0 on success.
int set_stream_size(FILE* stream, int64_t size);

// Flushes the stdio buffer and asks the system to put the file's data on
// the disk (fsync, FlushFileBuffers); 0 on success.
int sync_stream(FILE* stream);

// Renames `from` to `to`, replacing it, and makes the change durable (the
// folder is synced where the system allows it); 0 on success.
int rename_durably(const char* from, const char* to);

// Removes the file and makes that durable; 0 on success.
int remove_durably(const char* name);

#endif  // QJ_PLATFORM_DURABLE_FILE_H_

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

// 0 when `name` (following links) names nothing, as name_kind's
// KIND_MISSING, else 1; cheaper than name_kind where the kind is not asked.
int name_exists(const char* name);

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

// What tells one file from every other while it exists: the device and
// inode on POSIX, the volume serial number and file index on Windows.
struct FileIdentity {
  uint64_t device;
  uint64_t file;
};

// Sets *identity to the open file's. 1 on success, 0 when the system does
// not tell.
int stream_identity(FILE* stream, FileIdentity* identity);

// How far a file beside `binary` (its journal) may be trusted.
enum FileTrust {
  TRUST_OWNED = 0,  // a regular file of the binary's owner or of this user,
                    // with one name, that no one else may write
  TRUST_OTHER_OWNER,
  TRUST_SHARED,     // group or others may write it, or it has other names
  TRUST_UNKNOWN,    // the system would not say
};

// How `file` stands against `binary`, both open: a FileTrust. Windows keeps
// owners in access lists: files there are taken as TRUST_OWNED.
int file_trust(FILE* file, FILE* binary);

// Creates `name` anew (it must not exist, and a link in its place is not
// followed), readable and writable by its owner only, for binary writing;
// when this user may, the file is given to `binary`'s owner, so that the
// owner's next qj trusts it. Null (errno set) when it cannot be created.
FILE* create_private(const char* name, FILE* binary);

// The number of names (hard links) the open file has; 1 when the system
// does not tell.
int stream_link_count(FILE* stream);

// Calls visit(context, name) with each name in `folder` (the name alone,
// without the folder) until visit returns 1, and returns 1 then; else 0.
// On Windows it visits nothing.
int find_in_folder(const char* folder,
                   int (*visit)(void* context, const char* name),
                   void* context);

// The name with symbolic links resolved when `name` itself is one, so that
// every link to a file leads to the same name beside it; else a copy of
// `name`. malloc'd; null when memory runs out.
char* resolved_name(const char* name);

#endif  // QJ_PLATFORM_DURABLE_FILE_H_

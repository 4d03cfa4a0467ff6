// durable_file.cc - file kinds, locks, positioned reads and writes and
// syncing, for POSIX and Windows.
#include "platform/durable_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// Offers the same file operations twice, over Win32 handles and over POSIX descriptors, with
// matching return values. Calls that take a FILE* work on the handle or descriptor beneath it, and
// only sync_stream flushes stdio's buffer, so bytes still held there are unseen by read_at and
// stream_size. No state is kept between calls, and failures come back as results for the caller to
// check.
static HANDLE handle_of(FILE* stream) {
  return (HANDLE)_get_osfhandle(_fileno(stream));
}

int name_kind(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return KIND_MISSING;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return KIND_OTHER;
  // A device name ("NUL", "COM1") is no disk file.
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  // An existing name that cannot be opened still counts as patchable, so this kind does not
  // promise that a later open succeeds.
  if (handle == INVALID_HANDLE_VALUE) return KIND_PATCHABLE;
  DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? KIND_PATCHABLE : KIND_OTHER;
}

int name_exists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

int stream_kind(FILE* stream) {
  HANDLE handle = handle_of(stream);
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK
             ? KIND_PATCHABLE
             : KIND_OTHER;
}

int lock_whole_file(FILE* stream) {
  OVERLAPPED place = {};
  // The range starts at offset 0 and its length has all 64 bits set, so bytes appended later are
  // covered too.
  if (LockFileEx(handle_of(stream),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 MAXDWORD, MAXDWORD, &place))
    return 1;
  return GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
}

int64_t read_at(FILE* stream, int64_t offset, void* bytes, size_t n) {
  HANDLE handle = handle_of(stream);
  size_t done = 0;
  while (done < n) {
    OVERLAPPED place = {};
    int64_t at = offset + (int64_t)done;
    // The 64-bit offset travels in two halves: 5 GiB (5368709120) becomes Offset 1073741824 and
    // OffsetHigh 1.
    place.Offset = (DWORD)at;
    place.OffsetHigh = (DWORD)(at >> 32);
    // ReadFile takes a 32-bit count, so a larger request goes in pieces of at most 1 GiB; a bare
    // cast would drop the high bits.
    size_t want = n - done < (1u << 30) ? n - done : (1u << 30);
    DWORD got = 0;
    if (!ReadFile(handle, (char*)bytes + done, (DWORD)want, &got, &place)) {
      // A read at an explicit offset past the end fails with this error; it ends the loop with the
      // bytes read so far.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return (int64_t)done;
}

int write_at(FILE* stream, int64_t offset, const void* bytes, size_t n) {
  HANDLE handle = handle_of(stream);
  size_t done = 0;
  while (done < n) {
    OVERLAPPED place = {};
    int64_t at = offset + (int64_t)done;
    place.Offset = (DWORD)at;
    place.OffsetHigh = (DWORD)(at >> 32);
    size_t want = n - done < (1u << 30) ? n - done : (1u << 30);
    DWORD put = 0;
    // A write that succeeds but stores nothing counts as an error, or the loop would never end.
    if (!WriteFile(handle, (const char*)bytes + done, (DWORD)want, &put,
                   &place) ||
        put == 0)
      return -1;
    done += put;
  }
  return 0;
}

int64_t stream_size(FILE* stream) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(stream), &size)) return -1;
  return (int64_t)size.QuadPart;
}

int set_stream_size(FILE* stream, int64_t size) {
  HANDLE handle = handle_of(stream);
  LARGE_INTEGER at;
  at.QuadPart = size;
  // SetEndOfFile cuts or extends at the file pointer, so the pointer must move first; it stays at
  // the new end.
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) &&
                 SetEndOfFile(handle)
             ? 0
             : -1;
}

int sync_stream(FILE* stream) {
  if (fflush(stream) != 0) return -1;
  return FlushFileBuffers(handle_of(stream)) ? 0 : -1;
}

int rename_durably(const char* from, const char* to) {
  return MoveFileExA(from, to,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : -1;
}

int remove_durably(const char* name) {
  return DeleteFileA(name) ? 0 : -1;
}

int stream_identity(FILE* stream, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(stream), &info)) return 0;
  identity->device = info.dwVolumeSerialNumber;
  identity->file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
  return 1;
}

int file_trust(FILE* file, FILE* binary) {
  (void)binary;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) return TRUST_UNKNOWN;
  return info.nNumberOfLinks > 1 ? TRUST_SHARED : TRUST_OWNED;
}

FILE* create_private(const char* name, FILE* binary) {
  (void)binary;
  int fd = _open(name, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    DeleteFileA(name);
  }
  return file;
}

char* resolved_name(const char* name) {
  size_t n = strlen(name) + 1;
  char* copy = (char*)malloc(n);
  if (copy != nullptr) memcpy(copy, name, n);
  return copy;
}

int stream_link_count(FILE* stream) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(stream), &info)) return 1;
  return (int)info.nNumberOfLinks;
}

int find_in_folder(const char* folder,
                   int (*visit)(void* context, const char* name),
                   void* context) {
  (void)folder;
  (void)visit;
  (void)context;
  return 0;
}

#else

static int kind_of_mode(mode_t mode) {
  return S_ISREG(mode) || S_ISBLK(mode) ? KIND_PATCHABLE : KIND_OTHER;
}

int name_kind(const char* name) {
  struct stat info;
  // Only ENOENT means missing; another failure, such as a folder that denies access, gives
  // KIND_PATCHABLE.
  if (stat(name, &info) != 0) return errno == ENOENT ? KIND_MISSING
                                                     : KIND_PATCHABLE;
  return kind_of_mode(info.st_mode);
}

int name_exists(const char* name) {
  // Looks the name up as stat does, without filling in what stat tells.
  return faccessat(AT_FDCWD, name, F_OK, AT_EACCESS) == 0 || errno != ENOENT;
}

int stream_kind(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return KIND_OTHER;
  return kind_of_mode(info.st_mode);
}

int lock_whole_file(FILE* stream) {
  for (;;) {
    if (flock(fileno(stream), LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno == EWOULDBLOCK) return 0;
    // A signal that interrupts the call is no answer about the lock, so it is tried again.
    if (errno != EINTR) return -1;
  }
}

int64_t read_at(FILE* stream, int64_t offset, void* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    // pread may return less than asked: with n = 10 and 4 bytes read, the next turn asks for 6 at
    // offset + 4. The descriptor's own position does not move.
    ssize_t got = pread(fileno(stream), (char*)bytes + done, n - done,
                        (off_t)(offset + (int64_t)done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += (size_t)got;
  }
  return (int64_t)done;
}

int write_at(FILE* stream, int64_t offset, const void* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = pwrite(fileno(stream), (const char*)bytes + done, n - done,
                         (off_t)(offset + (int64_t)done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += (size_t)put;
  }
  return 0;
}

int64_t stream_size(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return (int64_t)info.st_size;
  // A block device tells its size by a seek to its end.
  off_t end = lseek(fileno(stream), 0, SEEK_END);
  // The seek leaves the descriptor at the device's end, which read_at and write_at do not depend
  // on.
  return end < 0 ? -1 : (int64_t)end;
}

int set_stream_size(FILE* stream, int64_t size) {
  return ftruncate(fileno(stream), (off_t)size) == 0 ? 0 : -1;
}

int sync_stream(FILE* stream) {
  // The flush comes first, since fsync covers only what stdio has already handed to the system.
  if (fflush(stream) != 0) return -1;
  return fsync(fileno(stream)) == 0 ? 0 : -1;
}

// Syncs the folder that holds `name`, so that a rename or a removal in it
// survives a crash. A folder that cannot be opened or synced is let be:
// not every file system can.
static void sync_folder_of(const char* name) {
  const char* slash = strrchr(name, '/');
  char* folder = nullptr;
  if (slash != nullptr) {
    // "dir/a" gives n = 3 and "dir"; "/a" keeps its slash, n = 1, as an empty name would not open
    // the root. Without a slash the current folder is synced.
    size_t n = slash == name ? 1 : (size_t)(slash - name);
    folder = (char*)malloc(n + 1);
    if (folder == nullptr) return;
    memcpy(folder, name, n);
    folder[n] = '\0';
  }
  int fd = open(folder != nullptr ? folder : ".", O_RDONLY);
  free(folder);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

int rename_durably(const char* from, const char* to) {
  if (rename(from, to) != 0) return -1;
  // The rename has already happened, so a failed folder sync does not change the result.
  sync_folder_of(to);
  return 0;
}

int remove_durably(const char* name) {
  if (remove(name) != 0) return -1;
  sync_folder_of(name);
  return 0;
}

int stream_identity(FILE* stream, FileIdentity* identity) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return 0;
  identity->device = (uint64_t)info.st_dev;
  identity->file = (uint64_t)info.st_ino;
  return 1;
}

int file_trust(FILE* file, FILE* binary) {
  struct stat info, binary_info;
  if (fstat(fileno(file), &info) != 0 ||
      fstat(fileno(binary), &binary_info) != 0)
    return TRUST_UNKNOWN;
  if (info.st_uid != binary_info.st_uid && info.st_uid != geteuid())
    return TRUST_OTHER_OWNER;
  // A second name could be a way to slip in a file the owner made for
  // something else.
  if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      info.st_nlink != 1)
    return TRUST_SHARED;
  return TRUST_OWNED;
}

FILE* create_private(const char* name, FILE* binary) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat info;
  // Root writing another user's file gives that user the journal; for
  // anyone else this fails, and the journal stays this user's.
  if (geteuid() == 0 && fstat(fileno(binary), &info) == 0 &&
      info.st_uid != 0) {
    int given = fchown(fd, info.st_uid, (gid_t)-1);
    (void)given;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    unlink(name);
    errno = saved;
  }
  return file;
}

char* resolved_name(const char* name) {
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) {
    char* resolved = realpath(name, nullptr);
    if (resolved != nullptr) return resolved;
    // A dangling link: the write will fail to open it anyway.
  }
  size_t n = strlen(name) + 1;
  char* copy = (char*)malloc(n);
  if (copy != nullptr) memcpy(copy, name, n);
  return copy;
}

int stream_link_count(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return 1;
  return info.st_nlink > 1 ? (int)info.st_nlink : 1;
}

int find_in_folder(const char* folder,
                   int (*visit)(void* context, const char* name),
                   void* context) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return 0;
  int found = 0;
  while (!found) {
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    found = visit(context, entry->d_name);
  }
  closedir(dir);
  return found;
}

#endif

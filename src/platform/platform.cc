// platform.cc - the system-dependent services, for POSIX and Windows.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/durable_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Gives the rest of the program one set of file and terminal calls, with the Windows or POSIX body
// chosen at compile time. Most functions take a FILE* but ask or move the descriptor beneath it,
// past the stdio buffer, while file_seek and file_tell go through stdio, so the two kinds keep
// separate ideas of the position once stdio has buffered something. Failures come back as return
// values or through *failed, and nothing is printed. The one state kept between calls is
// is_terminal's answers for descriptors 0 to 2.
void set_binary_mode(FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

static int ask_is_terminal(int descriptor) {
#ifdef _WIN32
  return _isatty(descriptor) != 0;
#else
  return isatty(descriptor) != 0;
#endif
}

int is_terminal(FILE* stream) {
#ifdef _WIN32
  int descriptor = _fileno(stream);
#else
  int descriptor = fileno(stream);
#endif
  // The standard streams keep their files for the whole run, so each is
  // asked once: a run over many small files would otherwise ask for each.
  static signed char standard_answers[3] = {-1, -1, -1};
  // The descriptor indexes the array below, so a negative one or one above 2 must leave here.
  if (descriptor < 0 || descriptor > 2) return ask_is_terminal(descriptor);
  signed char& answer = standard_answers[descriptor];
  // -1 means not asked yet. ask_is_terminal gives just 0 or 1, so a stored answer is never
  // mistaken for that.
  if (answer < 0) answer = (signed char)ask_is_terminal(descriptor);
  return answer;
}

int file_seek(FILE* stream, int64_t offset, int whence) {
#ifdef _WIN32
  // A long has 32 bits on Windows, so plain fseek could not reach past 2 GiB.
  return _fseeki64(stream, offset, whence) == 0 ? 0 : -1;
#else
  return fseeko(stream, (off_t)offset, whence) == 0 ? 0 : -1;
#endif
}

int64_t file_tell(FILE* stream) {
#ifdef _WIN32
  // Only a disk file has a position: what a seek on a pipe or a console
  // reports is not to be trusted.
  HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
    return -1;
  return _ftelli64(stream);
#else
  // On a pipe ftello itself fails with -1, so no test of the file's kind is needed.
  return ftello(stream);
#endif
}

size_t read_some(FILE* stream, void* buffer, size_t size, int* failed) {
#ifdef _WIN32
  // _read keeps the text-mode translation of a stream opened "r" (CR LF
  // becomes LF, Ctrl-Z ends the input) and, unlike fread, returns what a
  // pipe or a console has without waiting for a full block.
  unsigned count = size < (1u << 30) ? (unsigned)size : 1u << 30;
  // _read returns an int, hence the cap: a request for 3 GiB yields at most 1 GiB, a short read
  // and not the end of input.
  int got = _read(_fileno(stream), buffer, count);
  if (got < 0) {
    *failed = 1;
    return 0;
  }
  return (size_t)got;
#else
  for (;;) {
    ssize_t got = read(fileno(stream), buffer, size);
    if (got >= 0) return (size_t)got;
    // A signal that arrives before any byte was read loses nothing, so the read is repeated.
    // *failed is only ever set, never cleared, so the caller must zero it first.
    if (errno != EINTR) {
      *failed = 1;
      return 0;
    }
  }
#endif
}

size_t read_some_at(FILE* stream, void* buffer, size_t size, int64_t position,
                    int* failed) {
#ifdef _WIN32
  // This moves the descriptor, and it stays after the bytes read; a later read_some continues from
  // there.
  if (input_seek(stream, position) != 0) {
    *failed = 1;
    return 0;
  }
  return read_some(stream, buffer, size, failed);
#else
  for (;;) {
    ssize_t got = pread(fileno(stream), buffer, size, (off_t)position);
    if (got >= 0) return (size_t)got;
    if (errno != EINTR) {
      *failed = 1;
      return 0;
    }
  }
#endif
}

int input_seek(FILE* stream, int64_t position) {
#ifdef _WIN32
  return _lseeki64(_fileno(stream), position, SEEK_SET) < 0 ? -1 : 0;
#else
  return lseek(fileno(stream), (off_t)position, SEEK_SET) < 0 ? -1 : 0;
#endif
}

int is_directory(const char* name) {
#ifdef _WIN32
  struct _stati64 info;
  return _stati64(name, &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
#else
  struct stat info;
  return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// The input just opened as `file`, or null (and the file closed) when it is
// a directory; *size as open_input_file says.
static FILE* checked_input(FILE* file, int64_t* size) {
#ifdef _WIN32
  struct _stati64 info;
  int known = _fstati64(_fileno(file), &info) == 0;
  int directory = known && (info.st_mode & _S_IFDIR) != 0;
  int regular = known && (info.st_mode & _S_IFREG) != 0;
#else
  struct stat info;
  int known = fstat(fileno(file), &info) == 0;
  int directory = known && S_ISDIR(info.st_mode);
  int regular = known && S_ISREG(info.st_mode);
#endif
  if (directory) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  if (regular) *size = (int64_t)info.st_size;
  return file;
}

FILE* open_input_file(const char* name, const char* mode, int64_t* size) {
  *size = -1;
  FILE* file = fopen(name, mode);
  if (file == nullptr) return nullptr;
  return checked_input(file, size);
}

#ifndef _WIN32
// The stream over `fd`, which an open of `name` (or of its last part, from
// its folder) that follows no link at its end has just given. A link there
// is opened again by the whole name, following it; any other failure is the
// one fopen would meet. (Linux says ELOOP for the link, some BSDs EMLINK.)
static FILE* unlinked_input(int fd, const char* name, const char* mode,
                            int64_t* size, int* link) {
  *link = 1;
  *size = -1;
  if (fd < 0)
    return errno == ELOOP || errno == EMLINK
               ? open_input_file(name, mode, size)
               : nullptr;
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  *link = 0;
  return checked_input(file, size);
}
#endif

FILE* open_input_noting_link(const char* name, const char* mode,
                             int64_t* size, int* link) {
#ifndef _WIN32
  // Opened without following a link at its end, the file tells that its
  // name is none, where asking by name would look the name up once more.
  return unlinked_input(open(name, O_RDONLY | O_NOFOLLOW), name, mode, size,
                        link);
#else
  *link = 1;
  return open_input_file(name, mode, size);
#endif
}

void close_input_folder(InputFolder* folder) {
#ifndef _WIN32
  if (folder->fd >= 0) close(folder->fd);
#endif
  free(folder->path);
  *folder = InputFolder{nullptr, 0, -1};
}

#ifndef _WIN32
// Where the last part of `name` starts when `folder` holds the folder part
// before it, else null.
static const char* base_in_folder(const InputFolder* folder,
                                  const char* name) {
  if (folder == nullptr || folder->fd < 0 ||
      strncmp(name, folder->path, folder->length) != 0)
    return nullptr;
  const char* base = name + folder->length;
  return *base != '\0' && strchr(base, '/') == nullptr ? base : nullptr;
}
#endif

FILE* open_input_in_folder(InputFolder* folder, const char* name,
                           const char* mode, int64_t* size, int* link) {
#ifndef _WIN32
  const char* slash = strrchr(name, '/');
  if (slash == nullptr || slash[1] == '\0')
    return open_input_noting_link(name, mode, size, link);
  if (base_in_folder(folder, name) == nullptr) {
    // Another folder (the names of a run mostly share theirs): that one is
    // opened for lookups only, following links as the whole name would.
    close_input_folder(folder);
    size_t length = (size_t)(slash + 1 - name);
    char* path = (char*)malloc(length + 1);
    if (path == nullptr) return open_input_noting_link(name, mode, size, link);
    memcpy(path, name, length);
    path[length] = '\0';
#ifdef O_PATH
    const int lookups_only = O_PATH;
#else
    const int lookups_only = O_RDONLY;
#endif
    int fd = open(path, lookups_only | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      // The whole name meets the failure, and says it.
      free(path);
      return open_input_noting_link(name, mode, size, link);
    }
    *folder = InputFolder{path, length, fd};
  }
  return unlinked_input(openat(folder->fd, slash + 1, O_RDONLY | O_NOFOLLOW),
                        name, mode, size, link);
#else
  (void)folder;
  return open_input_noting_link(name, mode, size, link);
#endif
}

int name_exists_in_folder(const InputFolder* folder, const char* name) {
#ifndef _WIN32
  const char* base = base_in_folder(folder, name);
  if (base != nullptr)
    return faccessat(folder->fd, base, F_OK, AT_EACCESS) == 0 ||
           errno != ENOENT;
#else
  (void)folder;
#endif
  return name_exists(name);
}

#ifdef _WIN32
static int file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(handle, info) != 0;
}

static int same_identity(const BY_HANDLE_FILE_INFORMATION& a,
                         const BY_HANDLE_FILE_INFORMATION& b) {
  // A file index is unique only within its volume and comes in two 32-bit halves, so all three
  // must match.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

static int name_identity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 asks for attributes only, full sharing admits files open elsewhere, and the backup
  // flag is what lets a directory be opened.
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  int ok = file_identity(handle, info);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return ok;
}

int same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return name_identity(a, &ia) && name_identity(b, &ib) &&
         same_identity(ia, ib);
}

int same_file_as_stream(FILE* stream, const char* name) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  return file_identity(handle, &ia) && name_identity(name, &ib) &&
         same_identity(ia, ib);
}

int output_grows_input(FILE* input, FILE* output) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  HANDLE in = (HANDLE)_get_osfhandle(_fileno(input));
  HANDLE out = (HANDLE)_get_osfhandle(_fileno(output));
  if (GetFileType(in) != FILE_TYPE_DISK || GetFileType(out) != FILE_TYPE_DISK)
    return 0;
  return file_identity(in, &ia) && file_identity(out, &ib) &&
         same_identity(ia, ib) &&
         (ia.nFileSizeHigh != 0 || ia.nFileSizeLow != 0);
}
#else
int same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int same_file_as_stream(FILE* stream, const char* name) {
  struct stat sa, sb;
  return fstat(fileno(stream), &sa) == 0 && stat(name, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int output_grows_input(FILE* input, FILE* output) {
  struct stat si, so;
  return fstat(fileno(input), &si) == 0 && fstat(fileno(output), &so) == 0 &&
         S_ISREG(si.st_mode) && si.st_dev == so.st_dev &&
         si.st_ino == so.st_ino && si.st_size > 0;
}
#endif

const char* base_name(const char* path) {
  const char* base = path;
  // The last separator wins: "a/b/c.txt" gives "c.txt" and "a/b/" an empty string. The result
  // points into path.
  for (const char* p = path; *p != '\0'; ++p) {
#ifdef _WIN32
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
#else
    if (*p == '/') base = p + 1;
#endif
  }
  return base;
}

int64_t regular_file_size(FILE* stream) {
#ifdef _WIN32
  struct _stati64 info;
  if (_fstati64(_fileno(stream), &info) != 0) return -1;
  return (info.st_mode & _S_IFREG) != 0 ? (int64_t)info.st_size : -1;
#else
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) return -1;
  return S_ISREG(info.st_mode) ? (int64_t)info.st_size : -1;
#endif
}

int enable_colour(FILE* stream) {
#ifdef _WIN32
  HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  DWORD mode = 0;
  // Not a console: the escapes go to a file or a pipe as they are.
  if (!GetConsoleMode(handle, &mode)) return 1;
  const DWORD virtual_terminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  if (mode & virtual_terminal) return 1;
  // The other mode bits are kept; a console that does not know this one refuses the call, giving
  // 0.
  return SetConsoleMode(handle, mode | virtual_terminal) != 0;
#else
  (void)stream;
  return 1;
#endif
}

#ifdef __MINGW32__
// Asks the MinGW start-up to expand "*" and "?" in the arguments.
extern "C" {
int _dowildcard = -1;
}
#endif

void widen_pipe(FILE* stream) {
#if defined(__linux__) && defined(F_SETPIPE_SZ)
  struct stat info;
  // Asks for 1 MiB, room for four OUT_BUFFER_SIZE blocks. A refusal is ignored, and the pipe keeps
  // its size.
  if (fstat(fileno(stream), &info) == 0 && S_ISFIFO(info.st_mode))
    fcntl(fileno(stream), F_SETPIPE_SZ, 1 << 20);
#else
  (void)stream;
#endif
}

int is_pipe_or_file(FILE* stream) {
#ifdef _WIN32
  HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
  if (handle == INVALID_HANDLE_VALUE) return 0;
  DWORD type = GetFileType(handle);
  return type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK;
#else
  struct stat info;
  // A failed fstat counts as neither kind.
  return fstat(fileno(stream), &info) == 0 &&
         (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode));
#endif
}

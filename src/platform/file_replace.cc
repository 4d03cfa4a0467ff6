// file_replace.cc - path components and replacing a file through a
// temporary one, for POSIX and Windows.
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

static int is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

const char* last_path_component(const char* path) {
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (is_separator(*p)) start = p + 1;
  return start;
}

FILE* create_temporary_beside(const char* final_name, char** temporary_name) {
  *temporary_name = nullptr;
  // The folder part of the final name, then a hidden name of our own: the
  // rename stays within one folder, so within one file system.
  size_t folder = (size_t)(last_path_component(final_name) - final_name);
  const char tail[] = ".qj-XXXXXX";
  char* name = (char*)malloc(folder + sizeof tail);
  if (name == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  memcpy(name, final_name, folder);
  memcpy(name + folder, tail, sizeof tail);

#ifdef _WIN32
  static unsigned counter = 0;
  char* x = name + folder + sizeof tail - 7;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned n = (unsigned)GetCurrentProcessId() * 7919u + ++counter;
    for (int i = 0; i < 6; ++i) {
      x[i] = "0123456789abcdefghijklmnopqrstuv"[n & 31];
      n >>= 5;
    }
    int fd = _open(name, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      FILE* file = _fdopen(fd, "wb");
      if (file == nullptr) {
        _close(fd);
        _unlink(name);
        break;
      }
      *temporary_name = name;
      return file;
    }
    if (errno != EEXIST) break;
  }
#else
  int fd = mkstemp(name);
  if (fd >= 0) {
    // mkstemp makes the file private; give it the mode a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (file != nullptr) {
      *temporary_name = name;
      return file;
    }
    close(fd);
    unlink(name);
  }
#endif
  int saved = errno;
  free(name);
  errno = saved;
  return nullptr;
}

int replace_with_temporary(const char* temporary_name, const char* final_name) {
#ifdef _WIN32
  // rename() on Windows refuses to replace a file that exists.
  int ok = MoveFileExA(temporary_name, final_name,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
#else
  int ok = rename(temporary_name, final_name) == 0;
#endif
  if (!ok) discard_temporary(temporary_name);
  return ok;
}

void discard_temporary(const char* temporary_name) {
  remove(temporary_name);
}

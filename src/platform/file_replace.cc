// file_replace.cc - path components and replacing a file through a
// temporary one, for POSIX and Windows.
#include "platform/file_replace.h"

#include "platform/signal_cleanup.h"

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
      remove_on_signal(name);
      return file;
    }
    if (errno != EEXIST) break;
  }
#else
  // Made and noted with the signals held off: one in between would leave
  // the file behind.
  SignalHold hold;
  hold_signals(&hold);
  int fd = mkstemp(name);
  if (fd >= 0) {
    remove_on_signal(name);
    release_signals(&hold);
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
    keep_on_signal(name);
    unlink(name);
  } else {
    release_signals(&hold);
  }
#endif
  int saved = errno;
  free(name);
  errno = saved;
  return nullptr;
}

FILE* create_temporary_text_beside(const char* final_name,
                                   char** temporary_name) {
  FILE* file = create_temporary_beside(final_name, temporary_name);
#ifdef _WIN32
  if (file != nullptr) _setmode(_fileno(file), _O_TEXT);
#endif
  return file;
}

static char* copy_of(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = (char*)malloc(n);
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

char* full_name(const char* name) {
#ifdef _WIN32
  char* full = _fullpath(nullptr, name, 0);
  return full != nullptr ? full : copy_of(name);
#else
  const char* base = last_path_component(name);
  size_t folder_length = (size_t)(base - name);
  char* folder = (char*)malloc(folder_length + 2);
  if (folder == nullptr) return nullptr;
  if (folder_length == 0) {
    folder[0] = '.';
    folder[1] = '\0';
  } else {
    memcpy(folder, name, folder_length);
    folder[folder_length] = '\0';
  }
  char* resolved = realpath(folder, nullptr);
  free(folder);
  if (resolved == nullptr) return copy_of(name);
  size_t n = strlen(resolved);
  size_t b = strlen(base);
  char* full = (char*)malloc(n + 1 + b + 1);
  if (full != nullptr) {
    memcpy(full, resolved, n);
    full[n] = '/';
    memcpy(full + n + 1, base, b + 1);
  }
  free(resolved);
  return full;
#endif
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
  keep_on_signal(temporary_name);
  return ok;
}

void discard_temporary(const char* temporary_name) {
  keep_on_signal(temporary_name);
  remove(temporary_name);
}

// sequential_file.cc - a regular file's size and read-ahead advice, with
// fstat and posix_fadvise on POSIX systems, none elsewhere.
#include "platform/sequential_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#ifndef _WIN32

int64_t readable_size(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return (int64_t)info.st_size;
}

int sizes_count_bytes() { return 1; }

void advise_sequential(FILE* file) {
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fileno(file), 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)file;
#endif
}

#else

int64_t readable_size(FILE*) { return -1; }

int sizes_count_bytes() { return 0; }

void advise_sequential(FILE*) {}

#endif

// mapped_file.cc - file windows with mmap on POSIX systems, none elsewhere.
#include "platform/mapped_file.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32

int64_t mappable_size(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return (int64_t)info.st_size;
}

size_t map_alignment() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? (size_t)page : 4096;
}

unsigned char* map_window(FILE* file, int64_t offset, size_t length) {
  if (length == 0) return nullptr;
  void* window = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                      fileno(file), (off_t)offset);
  return window == MAP_FAILED ? nullptr : (unsigned char*)window;
}

void unmap_window(unsigned char* window, size_t length) {
  if (window != nullptr) munmap(window, length);
}

#else

int64_t mappable_size(FILE*) { return -1; }

size_t map_alignment() { return 65536; }

unsigned char* map_window(FILE*, int64_t, size_t) { return nullptr; }

void unmap_window(unsigned char*, size_t) {}

#endif

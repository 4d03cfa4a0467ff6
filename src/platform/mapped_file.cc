// mapped_file.cc - file windows with mmap on POSIX systems, none elsewhere.
#include "platform/mapped_file.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32

// A file cut shorter by another program while it is mapped makes a read of
// the lost pages raise SIGBUS. The handler maps zero pages over the rest of
// that window, so the read goes on, and notes the fault for the reader.
enum { MAX_WINDOWS = 8 };

struct WindowSpan {
  unsigned char* start;
  size_t length;
};

static WindowSpan window_spans[MAX_WINDOWS];
static volatile sig_atomic_t window_fault = 0;
static size_t page_size = 4096;

static void on_bus_error(int, siginfo_t* info, void*) {
  unsigned char* address = (unsigned char*)info->si_addr;
  for (const WindowSpan& span : window_spans) {
    if (span.start == nullptr || address < span.start ||
        address >= span.start + span.length)
      continue;
    unsigned char* page =
        span.start + (size_t)(address - span.start) / page_size * page_size;
    size_t rest = (size_t)(span.start + span.length - page);
    mmap(page, rest, PROT_READ | PROT_WRITE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    window_fault = 1;
    return;
  }
  // Not a window of ours: the usual end of the program.
  signal(SIGBUS, SIG_DFL);
}

static void guard_windows() {
  static int installed = 0;
  if (installed) return;
  installed = 1;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) page_size = (size_t)page;
  struct sigaction action = {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

int take_window_fault() {
  if (!window_fault) return 0;
  window_fault = 0;
  return 1;
}

int64_t mappable_size(FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return (int64_t)info.st_size;
}

int maps_files() { return 1; }

size_t map_alignment() {
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? (size_t)page : 4096;
}

unsigned char* map_window(FILE* file, int64_t offset, size_t length) {
  if (length == 0) return nullptr;
  guard_windows();
  WindowSpan* free_span = nullptr;
  for (WindowSpan& span : window_spans)
    if (span.start == nullptr) free_span = &span;
  if (free_span == nullptr) return nullptr;  // read instead
  void* window = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                      fileno(file), (off_t)offset);
  if (window == MAP_FAILED) return nullptr;
  free_span->length = length;
  free_span->start = (unsigned char*)window;
  return (unsigned char*)window;
}

void unmap_window(unsigned char* window, size_t length) {
  if (window == nullptr) return;
  for (WindowSpan& span : window_spans)
    if (span.start == window) span.start = nullptr;
  munmap(window, length);
}

#else

int64_t mappable_size(FILE*) { return -1; }

int maps_files() { return 0; }

size_t map_alignment() { return 65536; }

unsigned char* map_window(FILE*, int64_t, size_t) { return nullptr; }

void unmap_window(unsigned char*, size_t) {}

int take_window_fault() { return 0; }

#endif

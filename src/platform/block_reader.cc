// block_reader.cc - whole blocks of a file, a regular file's read ahead by
// a thread of its own.
#include "platform/block_reader.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

// As the output stream's writer thread, the reading thread needs the
// standard threads, which a MinGW compiler of the win32 thread model lacks.
#if !defined(_WIN32) || defined(_GLIBCXX_HAS_GTHREADS)
#define QJ_READ_AHEAD 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

// Reads up to n bytes into dest, as many as the file still has. Sets
// *ended when a read found the end, *failed when one failed.
static size_t fill(FILE* file, unsigned char* dest, size_t n, int* ended,
                   int* failed) {
  size_t got = 0;
  while (got < n && !*ended) {
    size_t k = read_some(file, dest + got, n - got, failed);
    if (k == 0) *ended = 1;
    got += k;
  }
  return got;
}

#ifdef QJ_READ_AHEAD

// The state of each buffer: free for the thread to fill, filled and not yet
// handed out, or handed out to the caller (until the next call).
enum { BUFFER_FREE, BUFFER_FILLED, BUFFER_HANDED };

// The reading thread's state. The thread fills the buffers in turn, each
// once it is free; a buffer it fills is its own until it marks it filled.
struct BlockAhead {
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  int state[2];
  size_t size[2];
  int failed[2];
  int stop;
};

static void read_blocks(BlockReader* reader) {
  BlockAhead* ahead = reader->ahead;
  int ended = 0;
  for (int k = 0;; k = 1 - k) {
    {
      std::unique_lock<std::mutex> hold(ahead->lock);
      ahead->changed.wait(hold, [ahead, k] {
        return ahead->state[k] == BUFFER_FREE || ahead->stop;
      });
      if (ahead->stop) return;
    }
    int failed = 0;
    size_t n = fill(reader->file, reader->buffers[k], reader->block_size,
                    &ended, &failed);
    std::lock_guard<std::mutex> hold(ahead->lock);
    ahead->state[k] = BUFFER_FILLED;
    ahead->size[k] = n;
    ahead->failed[k] = failed;
    ahead->changed.notify_all();
    // A short block is the last: the caller asks for no more.
    if (n < reader->block_size) return;
  }
}

#endif

int block_reader_open(BlockReader* reader, FILE* file, size_t block_size) {
  *reader = BlockReader{};
  reader->file = file;
  reader->block_size = block_size;
  reader->current = -1;
  reader->buffers[0] = (unsigned char*)malloc(block_size);
  if (reader->buffers[0] == nullptr) return 0;
#ifdef QJ_READ_AHEAD
  if (regular_file_size(file) < 0) return 1;
  reader->buffers[1] = (unsigned char*)malloc(block_size);
  BlockAhead* ahead = new (std::nothrow) BlockAhead;
  if (reader->buffers[1] == nullptr || ahead == nullptr) {
    // Read in the caller's thread after all.
    free(reader->buffers[1]);
    reader->buffers[1] = nullptr;
    delete ahead;
    return 1;
  }
  for (int k = 0; k < 2; ++k) {
    ahead->state[k] = BUFFER_FREE;
    ahead->size[k] = 0;
    ahead->failed[k] = 0;
  }
  ahead->stop = 0;
  reader->ahead = ahead;
  ahead->thread = std::thread(read_blocks, reader);
#endif
  return 1;
}

size_t block_reader_next(BlockReader* reader, const unsigned char** bytes,
                         int* failed) {
#ifdef QJ_READ_AHEAD
  BlockAhead* ahead = reader->ahead;
  if (ahead != nullptr) {
    // After a short block the thread has ended: there is nothing more.
    if (reader->ended) {
      *bytes = reader->buffers[0];
      return 0;
    }
    int k = reader->current < 0 ? 0 : 1 - reader->current;
    std::unique_lock<std::mutex> hold(ahead->lock);
    if (reader->current >= 0) {
      ahead->state[reader->current] = BUFFER_FREE;
      ahead->changed.notify_all();
    }
    ahead->changed.wait(
        hold, [ahead, k] { return ahead->state[k] == BUFFER_FILLED; });
    ahead->state[k] = BUFFER_HANDED;
    reader->current = k;
    size_t n = ahead->size[k];
    if (ahead->failed[k]) *failed = 1;
    if (n < reader->block_size) reader->ended = 1;
    *bytes = reader->buffers[k];
    return n;
  }
#endif
  *bytes = reader->buffers[0];
  size_t n = fill(reader->file, reader->buffers[0], reader->block_size,
                  &reader->ended, &reader->failed);
  if (reader->failed) *failed = 1;
  return n;
}

void block_reader_close(BlockReader* reader) {
#ifdef QJ_READ_AHEAD
  BlockAhead* ahead = reader->ahead;
  if (ahead != nullptr) {
    {
      std::lock_guard<std::mutex> hold(ahead->lock);
      ahead->stop = 1;
      ahead->changed.notify_all();
    }
    ahead->thread.join();
    delete ahead;
    reader->ahead = nullptr;
  }
#endif
  free(reader->buffers[0]);
  free(reader->buffers[1]);
  reader->buffers[0] = reader->buffers[1] = nullptr;
}

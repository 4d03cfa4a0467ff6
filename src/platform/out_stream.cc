// out_stream.cc - the buffered output stream and the list of open streams.
#include "platform/out_stream.h"

#include <cstdlib>
#include <new>

#include "platform/durable_file.h"
#include "platform/platform.h"

// The writer thread needs the standard threads, which a MinGW compiler of
// the win32 thread model lacks: there the stream writes in its own thread.
#if !defined(_WIN32) || defined(_GLIBCXX_HAS_GTHREADS)
#define QJ_OUT_OVERLAP 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

static OutStream* open_streams = nullptr;

// Full buffers written in the stream's own thread before the writer thread
// starts: a run with less output than that never starts it.
enum { BLOCKS_BEFORE_OVERLAP = 2 };

#ifdef QJ_OUT_OVERLAP

// The writer thread of a stream and the buffer that is not the stream's.
// A block handed over (`pending`) belongs to the thread until it sets
// `pending` back to null; `idle` is the buffer the stream takes next, free
// once nothing is pending.
struct OutOverlap {
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  FILE* file;
  char* idle;
  const char* pending;
  size_t pending_length;
  int failed;  // a write failed: nothing more is written
  int stop;
};

static void write_blocks(OutOverlap* overlap) {
  std::unique_lock<std::mutex> hold(overlap->lock);
  for (;;) {
    overlap->changed.wait(
        hold, [overlap] { return overlap->pending != nullptr || overlap->stop; });
    if (overlap->pending == nullptr) return;  // stopped, all written
    const char* block = overlap->pending;
    size_t length = overlap->pending_length;
    int failed = overlap->failed;
    hold.unlock();
    if (!failed && fwrite(block, 1, length, overlap->file) != length)
      failed = 1;
    hold.lock();
    overlap->failed = failed;
    overlap->pending = nullptr;
    overlap->changed.notify_all();
  }
}

// Waits until the block handed over, if any, is written; a failed write
// then counts for the stream.
static void wait_for_writer(OutStream* out) {
  OutOverlap* overlap = out->overlap;
  std::unique_lock<std::mutex> hold(overlap->lock);
  overlap->changed.wait(hold, [overlap] { return overlap->pending == nullptr; });
  if (overlap->failed) out->error = 1;
}

// Starts the writer thread, with a second buffer; 0 when either cannot be
// had, and the stream goes on writing in its own thread.
static int start_writer(OutStream* out) {
  widen_pipe(out->file);
  OutOverlap* overlap = new (std::nothrow) OutOverlap;
  char* idle = (char*)malloc(OUT_BUFFER_SIZE);
  if (overlap == nullptr || idle == nullptr) {
    delete overlap;
    free(idle);
    return 0;
  }
  overlap->file = out->file;
  overlap->idle = idle;
  overlap->pending = nullptr;
  overlap->pending_length = 0;
  overlap->failed = 0;
  overlap->stop = 0;
  overlap->thread = std::thread(write_blocks, overlap);
  out->overlap = overlap;
  return 1;
}

// Ends the writer thread once it has written what was handed over, and
// frees its buffer.
static void stop_writer(OutStream* out) {
  OutOverlap* overlap = out->overlap;
  if (overlap == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(overlap->lock);
    overlap->stop = 1;
    overlap->changed.notify_all();
  }
  overlap->thread.join();
  if (overlap->failed) out->error = 1;
  free(overlap->idle);
  delete overlap;
  out->overlap = nullptr;
}

// Hands the stream's buffer to the writer thread and takes the idle one.
static void hand_over(OutStream* out) {
  OutOverlap* overlap = out->overlap;
  std::unique_lock<std::mutex> hold(overlap->lock);
  overlap->changed.wait(hold, [overlap] { return overlap->pending == nullptr; });
  if (overlap->failed) {
    out->error = 1;
    out->length = 0;
    return;
  }
  char* next = overlap->idle;
  overlap->idle = out->data;
  overlap->pending = out->data;
  overlap->pending_length = out->length;
  overlap->changed.notify_all();
  out->data = next;
  out->length = 0;
}

#else

static void wait_for_writer(OutStream*) {}
static int start_writer(OutStream*) { return 0; }
static void stop_writer(OutStream*) {}
static void hand_over(OutStream*) {}

#endif

void out_allow_overlap(OutStream* out) {
#ifdef QJ_OUT_OVERLAP
  out->may_overlap =
      out->file != nullptr && out->sink == nullptr && is_pipe_or_file(out->file);
#else
  (void)out;
#endif
}

int out_pass_block(OutStream* out) {
  if (out->overlap == nullptr && out->may_overlap && !out->error &&
      out->length >= OUT_BUFFER_SIZE / 2 &&
      ++out->full_blocks > BLOCKS_BEFORE_OVERLAP) {
    out->may_overlap = start_writer(out);
  }
  if (out->overlap == nullptr) return out_flush(out);
  if (out->length > 0) hand_over(out);
  return !out->error;
}

void out_settle_all() {
  for (OutStream* out = open_streams; out != nullptr; out = out->next_open) {
    if (out->overlap != nullptr) wait_for_writer(out);
  }
}

void out_drop(OutStream* out) {
  if (out->overlap != nullptr) wait_for_writer(out);
  out->length = 0;
}

int out_open(OutStream* out, FILE* file, const char* name) {
  *out = OutStream{};
  out->file = file;
  out->name = name;
  out->data = (char*)malloc(OUT_BUFFER_SIZE);
  if (out->data == nullptr) return 0;
  out->next_open = open_streams;
  open_streams = out;
  return 1;
}

int out_open_sink(OutStream* out, const char* name,
                  int (*sink)(void* context, int64_t position,
                              const char* bytes, size_t n),
                  void* context) {
  if (!out_open(out, nullptr, name)) return 0;
  out->sink = sink;
  out->sink_context = context;
  return 1;
}

int out_flush(OutStream* out) {
  if (out->overlap != nullptr) {
    // The block in hand goes after the one the thread may hold.
    if (out->length > 0) hand_over(out);
    wait_for_writer(out);
    return !out->error;
  }
  if (out->length > 0) {
    if (out->sink != nullptr) {
      if (!out->error &&
          !out->sink(out->sink_context, out->position, out->data, out->length))
        out->error = 1;
      out->position += (int64_t)out->length;
    } else if (fwrite(out->data, 1, out->length, out->file) != out->length) {
      out->error = 1;
    }
    out->length = 0;
  }
  return !out->error;
}

int out_close(OutStream* out) {
  out_flush(out);
  stop_writer(out);
  if (out->file != nullptr &&
      (fflush(out->file) != 0 || ferror(out->file)))
    out->error = 1;
  for (OutStream** p = &open_streams; *p != nullptr; p = &(*p)->next_open) {
    if (*p == out) {
      *p = out->next_open;
      break;
    }
  }
  free(out->data);
  out->data = nullptr;
  return !out->error;
}

void out_write_slow(OutStream* out, const void* bytes, size_t n) {
  const char* p = (const char*)bytes;
  while (n > 0) {
    if (out->length == OUT_BUFFER_SIZE) out_pass_block(out);
    size_t room = OUT_BUFFER_SIZE - out->length;
    size_t take = n < room ? n : room;
    memcpy(out->data + out->length, p, take);
    out->length += take;
    p += take;
    n -= take;
  }
}

void out_fill(OutStream* out, int c, int64_t n) {
  while (n > 0) {
    if (out->length == OUT_BUFFER_SIZE) out_pass_block(out);
    size_t room = OUT_BUFFER_SIZE - out->length;
    size_t take = (uint64_t)n < room ? (size_t)n : room;
    memset(out->data + out->length, c, take);
    out->length += take;
    n -= (int64_t)take;
  }
}

int out_has_positions(const OutStream* out) {
  return out->sink != nullptr || stream_kind(out->file) == KIND_PATCHABLE;
}

int out_seek(OutStream* out, int64_t offset, int whence) {
  out_flush(out);
  if (out->sink == nullptr) return file_seek(out->file, offset, whence);
  // A sink has no end to seek from; the position stays within 0 .. 2^63-1.
  int64_t from = whence == SEEK_CUR ? out->position : 0;
  if (whence == SEEK_END || (offset > 0 && from > INT64_MAX - offset) ||
      from + offset < 0)
    return -1;
  out->position = from + offset;
  return 0;
}

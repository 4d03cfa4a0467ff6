// patch_thread.h - the patch of an in-place write written on a thread of its
// own: while one span of the binary is written, the next is read and has
// its changes laid over it.
//
// The spans go to one PatchWriter, in the order they were handed over, so
// the binary gets the very calls it would get with no thread (the kill
// safety of the journal rests on them). Where no thread can be had, each
// span is written when it is handed over.
#ifndef QJ_DRIVER_PATCH_THREAD_H_
#define QJ_DRIVER_PATCH_THREAD_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/worker_threads.h"
#include "write/undo_journal.h"

struct PatchThread {
  PatchWriter writer;    // the thread's while spans are handed over
  size_t span_size;
  unsigned char* spans[2];
  int filling;           // the span the caller fills
  WorkerThread* thread;  // null: spans are written by the caller
  WorkSignal* signal;
  int handed;            // the other span waits to be written
  int64_t handed_offset;
  size_t handed_length;
  int stop;
};

// Starts a patch of `binary` in spans of `span_size` bytes. 0 when memory
// for them cannot be had.
int patch_thread_start(PatchThread* patch, FILE* binary, size_t span_size);

// The span to fill next.
inline unsigned char* patch_thread_span(PatchThread* patch) {
  return patch->spans[patch->filling];
}

// Hands the span filled over, `length` bytes for `offset`: it is written
// after those handed before; the caller goes on with the other span. 0 once
// a write has failed.
int patch_thread_hand(PatchThread* patch, int64_t offset, size_t length);

// Waits until every span handed over is written: the writer is the
// caller's then, until the next hand-over. 0 once a write has failed.
int patch_thread_settle(PatchThread* patch);

// Settles, writes what the writer holds, ends the thread and frees the
// spans. 0 when any write failed.
int patch_thread_finish(PatchThread* patch);

#endif  // QJ_DRIVER_PATCH_THREAD_H_

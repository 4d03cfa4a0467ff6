// block_worker.h - an output stream's sink run on a thread of its own: each
// block is copied and handed over, and the stream goes on at once while
// the thread takes the one before.
//
// A failed block is known only later: the sink returns 0 from the next
// block on, and block_worker_stop tells. So it suits only an output whose
// writer does not look at the stream's error as it goes (a hex text read
// as bare pairs is read to its end whatever the output does); the sink's
// own context tells what failed, and where, once stopped.
#ifndef QJ_DRIVER_BLOCK_WORKER_H_
#define QJ_DRIVER_BLOCK_WORKER_H_

#include <cstddef>
#include <cstdint>

#include "platform/worker_threads.h"

typedef int (*BlockSink)(void* context, int64_t position, const char* bytes,
                         size_t n);

struct BlockWorker {
  BlockSink sink;
  void* context;
  WorkerThread* thread;  // null: not started, or blocks go to the sink here
  WorkSignal* signal;
  char* buffers[2];      // OUT_BUFFER_SIZE bytes each (malloc'd)
  int filling;           // the buffer the next block is copied to
  int handed;            // the other holds a block the thread has not done
  int64_t handed_position;
  size_t handed_length;
  int failed;            // the sink returned 0: no block goes to it after
  int stop;
  int tried;             // a start was tried
};

// Takes a block of at most OUT_BUFFER_SIZE bytes, as a sink: hands a copy
// to the thread (started at the first block), or, where no thread can be
// had, gives it to the sink at once. 0 once a block has failed.
int block_worker_take(BlockWorker* worker, BlockSink sink, void* context,
                      int64_t position, const char* bytes, size_t n);

// Waits until every block taken has gone to the sink, ends the thread and
// frees the buffers. Returns 0 when a block failed. Does nothing to a
// worker never used (all zero) but return 1.
int block_worker_stop(BlockWorker* worker);

#endif  // QJ_DRIVER_BLOCK_WORKER_H_

// block_worker.h - an output stream's sink run on a thread of its own: each
// block is handed over with the buffer that holds it, the stream goes on in
// the buffer of the block before, and the thread takes the block.
//
// A failed block is known only later: the sink returns 0 from the next
// block on, and block_worker_stop tells. So it suits only an output whose
// writer does not look at the stream's error as it goes (a hex text read
// as bare pairs is read to its end whatever the output does); the sink's
// own context tells what failed, and where, once stopped.
//
// What must happen on the stream's thread (a file that a signal's handler
// is to remove is noted there, where the signals come) the sink asks for
// with block_worker_call: the stream's thread makes the call when it next
// hands a block over or stops.
#ifndef QJ_DRIVER_BLOCK_WORKER_H_
#define QJ_DRIVER_BLOCK_WORKER_H_

#include <cstddef>
#include <cstdint>

#include "platform/out_stream.h"
#include "platform/worker_threads.h"

typedef int (*BlockSink)(void* context, int64_t position, const char* bytes,
                         size_t n);

struct BlockWorker {
  BlockSink sink;
  void* context;
  OutStream* stream;     // whose blocks these are
  WorkerThread* thread;  // null: not started, or blocks go to the sink here
  WorkSignal* signal;
  char* buffer;          // OUT_BUFFER_SIZE bytes (malloc'd): the block
                         // handed over, or the spare the stream gets next
  int handed;            // the thread has not done the block in `buffer`
  int64_t handed_position;
  size_t handed_length;
  int failed;            // the sink returned 0: no block goes to it after
  void (*call)(void* argument);  // asked of the stream's thread
  void* call_argument;
  int calling;           // a call waits to be made
  int stop;
  int tried;             // a start was tried
};

// Takes a block of `stream`, as its sink: hands it to the thread (started
// at the first block) with the stream's buffer, and gives the stream the
// worker's; or, where no thread can be had, gives it to the sink at once.
// 0 once a block has failed.
int block_worker_take(BlockWorker* worker, BlockSink sink, void* context,
                      OutStream* stream, int64_t position, const char* bytes,
                      size_t n);

// From the sink: has `call(argument)` made on the stream's thread, and
// returns once it is made (at once, where the sink runs on that thread).
void block_worker_call(BlockWorker* worker, void (*call)(void* argument),
                       void* argument);

// Waits until every block taken has gone to the sink, ends the thread and
// frees its buffer (the stream's own is the stream's to free). Returns 0 when a block failed. Does nothing to a
// worker never used (all zero) but return 1.
int block_worker_stop(BlockWorker* worker);

#endif  // QJ_DRIVER_BLOCK_WORKER_H_

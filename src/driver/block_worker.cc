// block_worker.cc - an output stream's sink run on a thread of its own.
#include "driver/block_worker.h"

#include <cstdlib>

static void run_blocks(void* argument) {
  BlockWorker* worker = (BlockWorker*)argument;
  signal_lock(worker->signal);
  for (;;) {
    while (!worker->handed && !worker->stop)
      signal_wait(worker->signal, SIGNAL_WORK);
    if (!worker->handed) break;
    const char* block = worker->buffer;
    int64_t position = worker->handed_position;
    size_t n = worker->handed_length;
    int failed = worker->failed;
    signal_unlock(worker->signal);
    if (!failed && !worker->sink(worker->context, position, block, n))
      failed = 1;
    signal_lock(worker->signal);
    worker->failed = failed;
    worker->handed = 0;
    signal_wake(worker->signal, SIGNAL_DONE);
  }
  signal_unlock(worker->signal);
}

// With the lock held: waits until the thread is done with the block handed
// over, making the calls it asks for meanwhile.
static void wait_for_block(BlockWorker* worker) {
  while (worker->handed) {
    if (worker->calling) {
      signal_unlock(worker->signal);
      worker->call(worker->call_argument);
      signal_lock(worker->signal);
      worker->calling = 0;
      signal_wake(worker->signal, SIGNAL_WORK);
      continue;
    }
    signal_wait(worker->signal, SIGNAL_DONE);
  }
}

void block_worker_call(BlockWorker* worker, void (*call)(void* argument),
                       void* argument) {
  if (worker->thread == nullptr) {
    call(argument);
    return;
  }
  signal_lock(worker->signal);
  worker->call = call;
  worker->call_argument = argument;
  worker->calling = 1;
  signal_wake(worker->signal, SIGNAL_DONE);
  while (worker->calling) signal_wait(worker->signal, SIGNAL_WORK);
  signal_unlock(worker->signal);
}

// Starts the thread; without memory or a thread the blocks go to the sink
// on the caller's thread, as they would with no worker.
static void start_worker(BlockWorker* worker) {
  worker->tried = 1;
  worker->buffer = (char*)malloc(OUT_BUFFER_SIZE);
  if (worker->buffer != nullptr) worker->signal = signal_make();
  if (worker->signal != nullptr)
    worker->thread = worker_start(run_blocks, worker);
  if (worker->thread == nullptr) {
    if (worker->signal != nullptr) signal_free(worker->signal);
    free(worker->buffer);
    worker->signal = nullptr;
    worker->buffer = nullptr;
  }
}

int block_worker_take(BlockWorker* worker, BlockSink sink, void* context,
                      OutStream* stream, int64_t position, const char* bytes,
                      size_t n) {
  if (!worker->tried) {
    worker->sink = sink;
    worker->context = context;
    worker->stream = stream;
    start_worker(worker);
  }
  // A block that is not the stream's buffer (none is, but for safety's
  // sake) goes to the sink here, once the thread is done.
  if (worker->thread == nullptr || bytes != stream->data) {
    if (worker->thread != nullptr) {
      signal_lock(worker->signal);
      wait_for_block(worker);
      signal_unlock(worker->signal);
    }
    if (!worker->failed && !sink(context, position, bytes, n))
      worker->failed = 1;
    return !worker->failed;
  }
  signal_lock(worker->signal);
  wait_for_block(worker);
  int failed = worker->failed;
  if (!failed) {
    // The stream goes on in the buffer of the block before, done now.
    worker->buffer = out_take_buffer(stream, worker->buffer);
    worker->handed_position = position;
    worker->handed_length = n;
    worker->handed = 1;
    signal_wake(worker->signal, SIGNAL_WORK);
  }
  signal_unlock(worker->signal);
  return !failed;
}

int block_worker_stop(BlockWorker* worker) {
  if (worker->thread != nullptr) {
    signal_lock(worker->signal);
    wait_for_block(worker);
    worker->stop = 1;
    signal_wake(worker->signal, SIGNAL_WORK);
    signal_unlock(worker->signal);
    worker_join(worker->thread);
    signal_free(worker->signal);
    free(worker->buffer);
  }
  int ok = !worker->failed;
  *worker = BlockWorker{};
  return ok;
}

// block_worker.cc - an output stream's sink run on a thread of its own.
#include "driver/block_worker.h"

#include <cstdlib>
#include <cstring>

#include "platform/out_stream.h"

static void run_blocks(void* argument) {
  BlockWorker* worker = (BlockWorker*)argument;
  signal_lock(worker->signal);
  for (;;) {
    while (!worker->handed && !worker->stop)
      signal_wait(worker->signal, SIGNAL_WORK);
    if (!worker->handed) break;
    const char* block = worker->buffers[1 - worker->filling];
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

static void free_parts(BlockWorker* worker) {
  if (worker->signal != nullptr) signal_free(worker->signal);
  free(worker->buffers[0]);
  free(worker->buffers[1]);
  worker->signal = nullptr;
  worker->buffers[0] = worker->buffers[1] = nullptr;
}

// Starts the thread; without memory or a thread the blocks go to the sink
// on the caller's thread, as they would with no worker.
static void start_worker(BlockWorker* worker) {
  worker->tried = 1;
  worker->buffers[0] = (char*)malloc(OUT_BUFFER_SIZE);
  worker->buffers[1] = (char*)malloc(OUT_BUFFER_SIZE);
  worker->signal = signal_make();
  if (worker->buffers[0] != nullptr && worker->buffers[1] != nullptr &&
      worker->signal != nullptr)
    worker->thread = worker_start(run_blocks, worker);
  if (worker->thread == nullptr) free_parts(worker);
}

int block_worker_take(BlockWorker* worker, BlockSink sink, void* context,
                      int64_t position, const char* bytes, size_t n) {
  if (!worker->tried) {
    worker->sink = sink;
    worker->context = context;
    start_worker(worker);
  }
  if (worker->thread == nullptr) {
    if (!worker->failed && !sink(context, position, bytes, n))
      worker->failed = 1;
    return !worker->failed;
  }
  // The thread reads only the buffer handed over, never this one.
  memcpy(worker->buffers[worker->filling], bytes, n);
  signal_lock(worker->signal);
  while (worker->handed) signal_wait(worker->signal, SIGNAL_DONE);
  int failed = worker->failed;
  if (!failed) {
    worker->handed_position = position;
    worker->handed_length = n;
    worker->filling = 1 - worker->filling;
    worker->handed = 1;
    signal_wake(worker->signal, SIGNAL_WORK);
  }
  signal_unlock(worker->signal);
  return !failed;
}

int block_worker_stop(BlockWorker* worker) {
  if (worker->thread != nullptr) {
    signal_lock(worker->signal);
    worker->stop = 1;
    signal_wake(worker->signal, SIGNAL_WORK);
    signal_unlock(worker->signal);
    // The thread takes the block handed over, if any, before it ends.
    worker_join(worker->thread);
    free_parts(worker);
  }
  int ok = !worker->failed;
  *worker = BlockWorker{};
  return ok;
}

// hex_threads.cc - the hex dump of one input on the run's threads, or on
// this one.
//
// The threads pay where reading and formatting, not the output, set the
// pace: a large regular file's dump into /dev/null or a file (into a pipe,
// the pipe sets the pace either way). A pipe's input comes in turn, and
// reading it on several threads was slower than on one, so it stays on
// one (dump_hex_chunks reads only regular files).
#include "driver/hex_threads.h"

#include "driver/dump_threads.h"
#include "dump/hex_chunks.h"

// By default a dump of less than this much input stays on one thread: the
// memory for the chunks, new to the process, costs more than the threads
// gain. Up to the second size, four threads make it as fast as more.
static const int64_t HEX_THREADED_INPUT_LEAST = 16 << 20;
static const int64_t HEX_ALL_THREADS_LEAST = 128 << 20;
enum { HEX_MIDDLE_THREADS = 4 };

// The threads for this input: --threads=N; by default one unless the input
// is a large regular file (and the count asks for enough of it).
static int threads_for(const RunOptions* options, int64_t bytes_left) {
  const int count = dump_thread_count(options);
  if (options->threads > 0) return count;
  int64_t bytes = bytes_left;
  if (options->display_count >= 0 && options->display_count < bytes)
    bytes = options->display_count;
  if (bytes < HEX_THREADED_INPUT_LEAST) return 1;
  if (bytes < HEX_ALL_THREADS_LEAST && count > HEX_MIDDLE_THREADS)
    return HEX_MIDDLE_THREADS;
  return count;
}

void dump_hex_on_threads(InStream* in, OutStream* out, const Settings* settings,
                         HexContext* context, const RunOptions* options,
                         int64_t bytes_left) {
  // Standard input redirected from a regular file has a size too.
  if (bytes_left < 0 && in->sized && in->size_seen >= 0)
    bytes_left = in->size_seen - in_tell(in);
  const HexChunkRun run = {threads_for(options, bytes_left), 0};
  if (run.workers > 1 &&
      dump_hex_chunks(in, out, options->display_count, settings, context, &run))
    return;
  dump_hex(in, out, options->display_count, settings, context);
}

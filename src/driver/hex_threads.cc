// hex_threads.cc - the hex dump of one input on the run's threads, or on
// this one.
//
// The threads pay where reading and formatting, not the output, set the
// pace: a regular file's dump into /dev/null or a file runs several times
// faster, while a terminal takes lines as they come.
#include "driver/hex_threads.h"

#include "driver/dump_threads.h"
#include "dump/hex_chunks.h"

// Below this much input the threads would cost more than they save, unless
// --threads asks for them.
static const int64_t HEX_THREADED_INPUT_LEAST = 1 << 20;

// The threads for this input: one when one is asked for; by default one
// unless the input is a regular file of some size.
static int threads_for(const RunOptions* options, int64_t bytes_left) {
  if (options->threads == 0 &&
      (bytes_left < HEX_THREADED_INPUT_LEAST ||
       (options->display_count >= 0 &&
        options->display_count < HEX_THREADED_INPUT_LEAST)))
    return 1;
  return dump_thread_count(options);
}

void dump_hex_on_threads(InStream* in, OutStream* out,
                         const Settings* settings, HexContext* context,
                         const RunOptions* options, int64_t bytes_left) {
  const HexChunkRun run = {threads_for(options, bytes_left), 0};
  if (run.workers > 1 &&
      dump_hex_chunks(in, out, options->display_count, settings, context,
                      &run))
    return;
  dump_hex(in, out, options->display_count, settings, context);
}

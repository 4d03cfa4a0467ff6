// dump_threads.cc - the record dump and export of one input on the run's
// threads, or on this one.
//
// Each worker of a dump gets a context of its own: its room for the hex
// lines of cut records and, in formatted mode, its own buffers for the
// writer's check of each line. A worker that cannot have them is not
// started; with none, the dump is made on this thread.
#include "driver/dump_threads.h"

#include "dump/hex_dump.h"
#include "dump/record_chunks.h"
#include "dump/record_export.h"
#include "platform/worker_threads.h"
#include "write/record_writer.h"

// Below this much input the threads would cost more than they save, unless
// --threads asks for them.
static const int64_t THREADED_INPUT_LEAST = 256 << 10;

int dump_thread_count(const RunOptions* options) {
  if (options->threads > 0) return options->threads;
  int count = processors_available();
  return count < DEFAULT_THREADS_MOST ? count : DEFAULT_THREADS_MOST;
}

// The workers for this input: none when one thread is asked for, or when
// by default the input is small.
static int workers_for(const RunOptions* options, int64_t bytes_left) {
  int count = dump_thread_count(options);
  if (count < 2) return 0;
  if (options->threads == 0 && bytes_left >= 0 &&
      bytes_left < THREADED_INPUT_LEAST)
    return 0;
  return count < CHUNK_WORKERS_MOST ? count : CHUNK_WORKERS_MOST;
}

// The dump's check of a formatted line on a worker: the writer reads it
// back over the record's bytes with that worker's buffers.
static int worker_line_reads_back(void* buffers, const RecordPlan* plan,
                                  const char* text, int64_t length,
                                  InStream* in, int64_t start) {
  return record_line_reads_back((WriteBuffers*)buffers, plan, text, length,
                                in, start, show_value_text);
}

DumpResult dump_records_on_threads(const RecordPlan* plans, InStream* in,
                                   OutStream* out, const Settings* settings,
                                   const RecordDumpContext* context,
                                   const RunOptions* options,
                                   int64_t bytes_left) {
  const int plan_count = options->format_count;
  int workers = workers_for(options, bytes_left);
  if (workers == 0 || !chunks_can_dump(plans, plan_count, settings) ||
      !chunks_pay_for_dump(plans, plan_count))
    return dump_record_plans(plans, plan_count, in, out,
                             options->display_count, settings, context);

  HexContext hexes[CHUNK_WORKERS_MOST] = {};
  WriteBuffers buffers[CHUNK_WORKERS_MOST] = {};
  RecordLineCheck checks[CHUNK_WORKERS_MOST];
  RecordDumpContext contexts[CHUNK_WORKERS_MOST];
  int ready = 0;
  for (; ready < workers; ++ready) {
    hexes[ready].plain_loops = context->hex->plain_loops;
    if (!hex_line_room(&hexes[ready], settings->line_width)) break;
    checks[ready] = {worker_line_reads_back, &buffers[ready]};
    contexts[ready] = *context;
    contexts[ready].hex = &hexes[ready];
    if (context->check != nullptr) contexts[ready].check = &checks[ready];
  }
  DumpResult result;
  if (ready == 0) {
    result = dump_record_plans(plans, plan_count, in, out,
                               options->display_count, settings, context);
  } else {
    const ChunkRun run = {ready, 0, 0};
    result = dump_record_chunks(plans, plan_count, in, out,
                                options->display_count, settings, context,
                                contexts, &run);
  }
  for (int w = 0; w < workers; ++w) {
    free_hex_context(&hexes[w]);
    free_write_buffers(&buffers[w]);
  }
  return result;
}

int export_records_on_threads(const RecordPlan* plans, InStream* in,
                              OutStream* out, int style,
                              const RunOptions* options, int64_t bytes_left) {
  const int plan_count = options->format_count;
  int workers = workers_for(options, bytes_left);
  if (workers == 0 || !chunks_can_export(plans, plan_count))
    return export_record_plans(plans, plan_count, in, out,
                               options->display_count, style);
  const ChunkRun run = {workers, 0, 0};
  return export_record_chunks(plans, plan_count, in, out,
                              options->display_count, style, &run);
}

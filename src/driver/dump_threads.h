// dump_threads.h - the record dump and export of one input on the run's
// threads (--threads=N), or on this one.
#ifndef QJ_DRIVER_DUMP_THREADS_H_
#define QJ_DRIVER_DUMP_THREADS_H_

#include <cstdint>

#include "driver/command_line.h"
#include "dump/record_dump.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// The threads that format a dump: --threads=N, or by default the
// processors available, at most DEFAULT_THREADS_MOST.
enum { DEFAULT_THREADS_MOST = 8 };
int dump_thread_count(const RunOptions* options);

// dump_record_plans of the run's plans, on several threads where the
// records allow it and it pays (the input has `bytes_left` bytes from
// where it stands, -1 when that is not known): the same output, message
// and status. `context` is this thread's.
DumpResult dump_records_on_threads(const RecordPlan* plans, InStream* in,
                                   OutStream* out, const Settings* settings,
                                   const RecordDumpContext* context,
                                   const RunOptions* options,
                                   int64_t bytes_left);

// export_record_plans of the run's plans, likewise. Returns its status.
int export_records_on_threads(const RecordPlan* plans, InStream* in,
                              OutStream* out, int style,
                              const RunOptions* options, int64_t bytes_left);

#endif  // QJ_DRIVER_DUMP_THREADS_H_

// record_chunks.h - a record dump or export of records of a fixed size,
// formatted on several threads.
//
// The input is cut at record boundaries (at group boundaries when several
// formats are held) into chunks of whole units; each worker formats a
// chunk at a time from its bytes into a buffer of its own, with a context
// of its own, and the caller's thread reads the chunks, hands them out,
// writes their text in input order, and is a worker too while the next
// chunk to write is not done. What the chunks show is what one dump
// of the whole input shows, byte for byte, since nothing flows from one
// unit to the next but the input's position (the offsets), the count of
// groups left and whether a group is the first; each chunk is told those.
// The last bytes, fewer than a unit, are shown by the caller's thread, from
// a stream of their own at their position, with the one-thread dump, which
// then meets the end of the input exactly where the whole dump would.
//
// A chunk that a worker cannot finish (memory ran out) is made again by the
// caller's thread where its text is due, so that the failure and its
// message come where one dump would have them and nothing after them is
// written. A run that cannot have its buffers is one dump on the caller's
// thread; a thread that cannot start leaves its chunks to the others.
//
// Memory: at most CHUNK_WORKERS_MOST workers and a few chunks more than
// workers in flight, each chunk at most CHUNK_INPUT_MOST input bytes and
// about CHUNK_TEXT_MOST bytes of text at the longest lines the plans allow.
#ifndef QJ_DUMP_RECORD_CHUNKS_H_
#define QJ_DUMP_RECORD_CHUNKS_H_

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "dump/record_dump.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

enum {
  CHUNK_WORKERS_MOST = 8,
  CHUNK_INPUT_MOST = 128 << 10,
  CHUNK_TEXT_MOST = 2 << 20,
};

// How a run is cut: `workers` threads format side by side, the caller's
// and workers - 1 of their own (more than CHUNK_WORKERS_MOST count as that
// many), and a chunk holds at most
// `chunk_bytes` input bytes (0: CHUNK_INPUT_MOST), at least one unit
// whatever its size: tests cut the input into chunks of one record. For
// the tests too, chunk number `refused_chunk` (from 1; 0: none) counts as
// one its worker could not finish, and is made again.
struct ChunkRun {
  int workers;
  size_t chunk_bytes;
  int64_t refused_chunk;
};

// 1 when a dump of the plans with these settings can be made in chunks
// and is worth it: records of a fixed size, lines of a known bound.
int chunks_can_dump(const RecordPlan* plans, int plan_count,
                    const Settings* settings);

// 1 when a dump of the plans gains from chunks: some item's values are
// floating (or take the general way). Lines of integers alone are made on
// one thread about as fast as the input is copied and their text written
// (a few GB/s), and cutting them up costs more than it saves.
int chunks_pay_for_dump(const RecordPlan* plans, int plan_count);

// 1 when an export of the plans can be made in chunks (its types known).
int chunks_can_export(const RecordPlan* plans, int plan_count);

// dump_record_plans in chunks, as chunks_can_dump allows: `context` is the
// caller's thread's, contexts[0..run->workers) one for each worker.
DumpResult dump_record_chunks(const RecordPlan* plans, int plan_count,
                              InStream* in, OutStream* out,
                              int64_t display_count, const Settings* settings,
                              const RecordDumpContext* context,
                              const RecordDumpContext* contexts,
                              const ChunkRun* run);

// export_record_plans in chunks, as chunks_can_export allows. Returns its
// status.
int export_record_chunks(const RecordPlan* plans, int plan_count,
                         InStream* in, OutStream* out, int64_t display_count,
                         int style, const ChunkRun* run);

#endif  // QJ_DUMP_RECORD_CHUNKS_H_

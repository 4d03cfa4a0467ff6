// journal_worker.h - the journal of an in-place write of hex text, filled
// on a thread of its own while the run's thread reads on.
//
// The run's thread reads the text, compares each block with the binary and
// logs the new bytes: everything that can fail, so that a failure stops the
// reading exactly where it always did. What cannot fail goes to the worker
// in batches: each change's present and new bytes for the journal (whose
// write errors journal_commit reports, after the whole text), and the count
// of changed bytes and lines. A batch is handed over once per block, and
// the next is gathered while the worker journals it. Where no thread can
// be started, the batch is journaled at once on the run's thread: the
// journal comes out the same byte for byte.
//
// A text whose reading goes on past a failed block (bare pairs, whose
// blocks are compared on a thread of their own) may also have the new
// bytes logged here, on a second thread beside the journal's; a log that
// fails then is told by journal_worker_stop, with the block it failed in.
#ifndef QJ_DRIVER_JOURNAL_WORKER_H_
#define QJ_DRIVER_JOURNAL_WORKER_H_

#include <cstddef>
#include <cstdint>

#include "driver/change_log.h"
#include "driver/in_place_write.h"
#include "platform/worker_threads.h"
#include "write/undo_journal.h"

// The count of changed bytes (values) and of the hex lines they stand on
// (records), lines of `line_width` bytes counted from `start_offset`.
struct HexCounting {
  int64_t start_offset;
  int64_t line_width;
  InPlaceCounts counts;
  int64_t last_line;  // the line last counted, -1 at first
};

// Counts the bytes of a change of `length` bytes at `offset` that differ
// from the `original` bytes the binary holds (bytes past those always do).
void count_hex_change(HexCounting* counting, int64_t offset,
                      const unsigned char* now, size_t original,
                      const unsigned char* fresh, size_t length);

// Changes gathered for the journal: per change its offset (i64), length
// and original length (u64), its original bytes, then its new ones.
struct JournalBatch {
  unsigned char* bytes;  // malloc'd
  size_t length;
  size_t capacity;
};

struct JournalWorker {
  UndoJournal* journal;    // begun; the worker's until journal_worker_stop
  HexCounting* counting;   // likewise
  ChangeLog* log;          // likewise, or null when the caller logs
  int64_t blocks;          // batches handed over so far
  int64_t log_failed;      // 1 + the batch whose changes the log refused
  // The journal's thread and the log's (null: its work is done by the
  // other, or by the caller when neither started).
  WorkerThread* threads[2];
  WorkSignal* signal;
  JournalBatch batches[2];
  int filling;             // the batch the caller adds to
  int handed[2];           // the other waits for the thread of each index
  int64_t handed_block;    // its number
  int stop;
};

// Starts the worker for `journal` (begun) and `counting`, and for `log`
// unless it is null. The threads may not start; the worker then does
// their work on the caller's thread.
void journal_worker_start(JournalWorker* worker, UndoJournal* journal,
                          HexCounting* counting, ChangeLog* log);

// Adds a change to the batch being gathered: `length` new bytes at
// `offset`, of which the binary holds `original` now. 0 when memory for it
// cannot be had (nothing is added).
int journal_worker_add(JournalWorker* worker, int64_t offset,
                       const unsigned char* now, size_t original,
                       const unsigned char* fresh, size_t length);

// Hands the batch gathered over, once the worker has journaled the one
// before. Each call counts as a batch, empty or not.
void journal_worker_pass(JournalWorker* worker);

// Journals what is left, ends the threads and frees the batches; the
// journal, the counts and the log are the caller's again. Returns 0 when
// every change was logged; else 1 + the number of the batch (counted from
// 0 in the order they were handed over) that the log could not take, whose
// changes and all after it are not logged. Does nothing to a worker never
// started (all zero) but return 0.
int64_t journal_worker_stop(JournalWorker* worker);

#endif  // QJ_DRIVER_JOURNAL_WORKER_H_

// journal_worker.cc - the journal of an in-place write of hex text, filled
// on a thread of its own.
#include "driver/journal_worker.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// How many of the bytes from `from` to `to` differ.
static int64_t count_differing(const unsigned char* now,
                               const unsigned char* fresh, size_t from,
                               size_t to) {
  int64_t count = 0;
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t a, b;
    memcpy(&a, now + i, 8);
    memcpy(&b, fresh + i, 8);
    // A bit at the foot of each byte that is not zero; the multiply adds
    // the eight bits up in the top byte (without a library call where the
    // processor's own count is not built in).
    uint64_t x = a ^ b;
    x |= x >> 4;
    x |= x >> 2;
    x |= x >> 1;
    count += (int64_t)(((x & 0x0101010101010101ull) *
                        0x0101010101010101ull) >> 56);
  }
  for (; i < to; ++i) count += now[i] != fresh[i];
  return count;
}

static void count_line(HexCounting* c, int64_t line) {
  if (line != c->last_line) {
    ++c->counts.records;
    c->last_line = line;
  }
}

// The line is worked out once for the change and then stepped at each
// line's end: a division for every byte that differs cost more than the
// compare.
void count_hex_change(HexCounting* c, int64_t offset,
                      const unsigned char* now, size_t original,
                      const unsigned char* fresh, size_t length) {
  const int64_t width = c->line_width;
  const int64_t first = offset - c->start_offset;
  if (first < 0) {
    // Before the first line the division's rounding toward zero is kept.
    for (size_t i = 0; i < length; ++i) {
      if (i < original && now[i] == fresh[i]) continue;
      ++c->counts.values;
      count_line(c, (first + (int64_t)i) / width);
    }
    return;
  }
  int64_t line = first / width;
  // The index where the next line starts.
  int64_t next_line = (line + 1) * width - first;
  if ((int64_t)length <= next_line && length <= original) {
    // All on one line, as most changes are: the bytes that differ counted
    // a word at a time.
    int64_t values = count_differing(now, fresh, 0, length);
    c->counts.values += values;
    if (values > 0) count_line(c, line);
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    if ((int64_t)i >= next_line) {
      int64_t steps = ((int64_t)i - next_line) / width + 1;
      line += steps;
      next_line += steps * width;
    }
    if (i < original && now[i] == fresh[i]) continue;
    ++c->counts.values;
    count_line(c, line);
  }
}

// The head of a change in a batch.
struct BatchHead {
  int64_t offset;
  size_t original;
  size_t length;
};

enum { JOURNAL_PART = 0, LOG_PART = 1 };

// Does one part's work on the changes of a batch, in their order: the
// journal, or the log (unless it has failed); and the counts.
static void take_batch(JournalWorker* worker, const JournalBatch* batch,
                       int part, int64_t block) {
  if (part == LOG_PART && worker->log_failed) return;
  const unsigned char* p = batch->bytes;
  const unsigned char* end = p + batch->length;
  while (p < end) {
    BatchHead head;
    memcpy(&head, p, sizeof head);
    const unsigned char* now = p + sizeof head;
    const unsigned char* fresh = now + head.original;
    // The counts go with the log where there is one: the journal's part
    // is the longer.
    if ((part == LOG_PART) == (worker->log != nullptr))
      count_hex_change(worker->counting, head.offset, now, head.original,
                       fresh, head.length);
    if (part == JOURNAL_PART) {
      journal_add(worker->journal, head.offset, now, fresh, head.original);
    } else if (!change_log_append(worker->log, head.offset, fresh,
                                  head.length)) {
      worker->log_failed = 1 + block;
      return;
    }
    p = fresh + head.length;
  }
}

// Does on the caller's thread the parts that no thread of their own does.
static void take_here(JournalWorker* worker, const JournalBatch* batch,
                      int64_t block) {
  int none = worker->threads[JOURNAL_PART] == nullptr &&
             worker->threads[LOG_PART] == nullptr;
  if (none) take_batch(worker, batch, JOURNAL_PART, block);
  if (none && worker->log != nullptr) take_batch(worker, batch, LOG_PART, block);
}

static void run_part(JournalWorker* worker, int part) {
  signal_lock(worker->signal);
  // With one thread started, it does both parts. (The lock is held while
  // they start, so both are known here.)
  int both = worker->threads[1 - part] == nullptr;
  for (;;) {
    while (!worker->handed[part] && !worker->stop)
      signal_wait(worker->signal, SIGNAL_WORK);
    if (!worker->handed[part]) break;
    const JournalBatch* batch = &worker->batches[1 - worker->filling];
    int64_t block = worker->handed_block;
    signal_unlock(worker->signal);
    take_batch(worker, batch, part, block);
    if (both && worker->log != nullptr)
      take_batch(worker, batch, 1 - part, block);
    signal_lock(worker->signal);
    worker->handed[part] = 0;
    signal_wake(worker->signal, SIGNAL_DONE);
  }
  signal_unlock(worker->signal);
}

static void run_journal(void* argument) {
  run_part((JournalWorker*)argument, JOURNAL_PART);
}

static void run_log(void* argument) {
  run_part((JournalWorker*)argument, LOG_PART);
}

void journal_worker_start(JournalWorker* worker, UndoJournal* journal,
                          HexCounting* counting, ChangeLog* log) {
  *worker = JournalWorker{};
  worker->journal = journal;
  worker->counting = counting;
  worker->log = log;
  worker->signal = signal_make();
  if (worker->signal == nullptr) return;
  // The journal's file is only ever the journal thread's or, once it has
  // ended, the caller's.
  stream_for_one_thread(journal->file);
  // Both threads are there before either looks at the other.
  signal_lock(worker->signal);
  worker->threads[JOURNAL_PART] = worker_start(run_journal, worker);
  if (log != nullptr) worker->threads[LOG_PART] = worker_start(run_log, worker);
  signal_unlock(worker->signal);
  if (worker->threads[JOURNAL_PART] == nullptr &&
      worker->threads[LOG_PART] == nullptr) {
    signal_free(worker->signal);
    worker->signal = nullptr;
  }
}
int journal_worker_add(JournalWorker* worker, int64_t offset,
                       const unsigned char* now, size_t original,
                       const unsigned char* fresh, size_t length) {
  JournalBatch* batch = &worker->batches[worker->filling];
  size_t need = sizeof(BatchHead) + original + length;
  if (batch->capacity - batch->length < need) {
    size_t size = batch->capacity < (1 << 16) ? 1 << 16 : batch->capacity;
    while (size - batch->length < need) size *= 2;
    unsigned char* bigger = (unsigned char*)realloc(batch->bytes, size);
    if (bigger == nullptr) return 0;
    batch->bytes = bigger;
    batch->capacity = size;
  }
  // The fields one by one: a head built on the stack and copied whole is
  // read back before its stores have landed.
  unsigned char* p = batch->bytes + batch->length;
  memcpy(p + offsetof(BatchHead, offset), &offset, sizeof offset);
  memcpy(p + offsetof(BatchHead, original), &original, sizeof original);
  memcpy(p + offsetof(BatchHead, length), &length, sizeof length);
  memcpy(p + sizeof(BatchHead), now, original);
  memcpy(p + sizeof(BatchHead) + original, fresh, length);
  batch->length += need;
  return 1;
}

void journal_worker_pass(JournalWorker* worker) {
  JournalBatch* batch = &worker->batches[worker->filling];
  int64_t block = worker->blocks++;
  if (batch->length == 0) return;
  if (worker->signal == nullptr) {
    take_here(worker, batch, block);
    batch->length = 0;
    return;
  }
  signal_lock(worker->signal);
  while (worker->handed[JOURNAL_PART] || worker->handed[LOG_PART])
    signal_wait(worker->signal, SIGNAL_DONE);
  // The batch the threads are done with is the next to fill.
  worker->batches[1 - worker->filling].length = 0;
  worker->filling = 1 - worker->filling;
  worker->handed_block = block;
  for (int part = 0; part < 2; ++part)
    worker->handed[part] = worker->threads[part] != nullptr;
  signal_wake(worker->signal, SIGNAL_WORK);
  signal_unlock(worker->signal);
}

int64_t journal_worker_stop(JournalWorker* worker) {
  if (worker->journal == nullptr) return 0;
  journal_worker_pass(worker);
  if (worker->signal != nullptr) {
    signal_lock(worker->signal);
    worker->stop = 1;
    signal_wake(worker->signal, SIGNAL_WORK);
    signal_unlock(worker->signal);
    // Each thread takes the batch handed over, if any, before it ends.
    for (WorkerThread* thread : worker->threads)
      if (thread != nullptr) worker_join(thread);
    signal_free(worker->signal);
  }
  int64_t log_failed = worker->log_failed;
  free(worker->batches[0].bytes);
  free(worker->batches[1].bytes);
  *worker = JournalWorker{};
  return log_failed;
}

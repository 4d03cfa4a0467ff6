// record_chunks.cc - a record dump or export of records of a fixed size,
// formatted on several threads.
//
// The chunks stand in a ring of slots. The caller's thread fills slot
// s % slot_count with chunk s once chunk s - slot_count is written, marks
// it ready, and writes the chunks in order as they are done; the workers
// take the ready chunks in order. A slot's bytes and text belong to the
// caller's thread while it is free or done, to one worker while taken; the
// states change under the signal's lock.
#include "dump/record_chunks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/exit_status.h"
#include "dump/export_values.h"
#include "dump/offset_text.h"
#include "dump/record_export.h"
#include "format/item_tables.h"
#include "platform/worker_threads.h"

namespace {

enum { SLOT_FREE, SLOT_READY, SLOT_TAKEN, SLOT_DONE };

// Chunks in flight beyond one a worker: the writing thread's and two to be
// taken while it writes.
enum { SLOTS_BEYOND_WORKERS = 3 };

struct Slot {
  unsigned char* bytes;  // the chunk's input, of whole units
  size_t size;
  int64_t position;      // of bytes[0] in the input
  int64_t units;         // units it holds
  int first_group;       // it starts with the first group of the run
  char* text;            // what it shows, when done
  size_t text_length;
  size_t text_capacity;
  int text_failed;       // the text could not grow
  int finished;          // the worker formatted all of it, with no failure
  int state;
};

struct Pool;

// One worker: its thread, its context and the stream its text goes into.
struct Worker {
  Pool* pool;
  WorkerThread* thread;
  RecordDumpContext context;  // the caller's, quiet
  ExportLine line;
  OutStream out;  // its blocks go to the slot being formatted
  Slot* slot;
};

// What the run formats, as one chunk is formatted.
struct Work {
  const RecordPlan* plans;
  int plan_count;
  const Settings* settings;
  int exporting;
  int style;
};

struct Pool {
  Work work;
  WorkSignal* signal;
  Slot* slots;
  int slot_count;
  int64_t next_taken;  // the chunk the next worker takes
  int64_t refused_chunk;  // ChunkRun::refused_chunk
  int stop;
  Worker* workers;
  int worker_count;
};

// The sink of a worker's stream: the text goes after the slot's.
int append_text(void* context, int64_t, const char* bytes, size_t n) {
  Slot* slot = ((Worker*)context)->slot;
  if (slot->text_capacity - slot->text_length < n) {
    size_t capacity = slot->text_capacity * 2;
    if (capacity < slot->text_length + n) capacity = slot->text_length + n;
    char* text = (char*)realloc(slot->text, capacity);
    if (text == nullptr) {
      slot->text_failed = 1;
      return 0;
    }
    slot->text = text;
    slot->text_capacity = capacity;
  }
  memcpy(slot->text + slot->text_length, bytes, n);
  slot->text_length += n;
  return 1;
}

// Formats the units of a chunk from its bytes into `out`, as the one-thread
// dump would from that place of the input. Returns the status; *finished is
// 1 when every byte of the chunk was shown.
int format_chunk(const Work* work, const unsigned char* bytes, size_t size,
                 int64_t position, int64_t units, int first_group,
                 OutStream* out, const RecordDumpContext* context,
                 ExportLine* line, int quiet, int* finished) {
  InStream in;
  in_open_memory_at(&in, bytes, size, position);
  int status;
  if (work->exporting) {
    status = export_record_groups(work->plans, work->plan_count, &in, out,
                                  units, work->style, line, first_group,
                                  quiet);
  } else {
    status = dump_record_groups(work->plans, work->plan_count, &in, out,
                                units, work->settings, context, first_group)
                 .status;
  }
  *finished = status == STATUS_OK && !out->error &&
              in_tell(&in) == position + (int64_t)size;
  return status;
}

// With the lock held: the next ready chunk, taken (null when the next is
// not ready yet).
Slot* take_ready(Pool* pool) {
  Slot* slot = &pool->slots[pool->next_taken % pool->slot_count];
  if (slot->state != SLOT_READY) return nullptr;
  slot->state = SLOT_TAKEN;
  ++pool->next_taken;
  return slot;
}

// With the lock held: formats a chunk just taken (the lock given up
// meanwhile), and marks it done.
void format_taken(Worker* worker, Slot* slot) {
  Pool* pool = worker->pool;
  signal_unlock(pool->signal);
  worker->slot = slot;
  slot->text_length = 0;
  slot->text_failed = 0;
  OutStream* out = &worker->out;
  out->length = 0;
  out->error = 0;
  int finished = 0;
  format_chunk(&pool->work, slot->bytes, slot->size, slot->position,
               slot->units, slot->first_group, out, &worker->context,
               &worker->line, 1, &finished);
  if (!out_flush(out)) finished = 0;
  slot->finished = finished;
  signal_lock(pool->signal);
  slot->state = SLOT_DONE;
  signal_wake_one(pool->signal, SIGNAL_DONE);  // the writing thread alone
}

void run_worker(void* argument) {
  Worker* worker = (Worker*)argument;
  Pool* pool = worker->pool;
  signal_lock(pool->signal);
  while (!pool->stop) {
    Slot* slot = take_ready(pool);
    if (slot != nullptr)
      format_taken(worker, slot);
    else
      signal_wait(pool->signal, SIGNAL_WORK);
  }
  signal_unlock(pool->signal);
}

// Stops the workers, waits for them and frees the pool.
void end_pool(Pool* pool) {
  if (pool->signal != nullptr) {
    signal_lock(pool->signal);
    pool->stop = 1;
    signal_wake(pool->signal, SIGNAL_WORK);
    signal_unlock(pool->signal);
  }
  for (int w = 0; w < pool->worker_count; ++w) {
    Worker* worker = &pool->workers[w];
    if (worker->thread != nullptr) worker_join(worker->thread);
    out_close(&worker->out);
    free_export_line(&worker->line);
  }
  for (int s = 0; s < pool->slot_count; ++s) {
    free(pool->slots[s].bytes);
    free(pool->slots[s].text);
  }
  free(pool->slots);
  delete[] pool->workers;
  if (pool->signal != nullptr) signal_free(pool->signal);
}

// Sets up `run->workers` workers on `work`, each with contexts[w] (a
// dump's) made quiet: the first is the caller's thread, which formats
// chunks too while it waits for the next to write, and each other a
// thread of its own. Returns 0 when the memory cannot be had; the pool is
// then ended. (Threads that cannot start leave their chunks to the others.)
int start_pool(Pool* pool, const Work& work, const ChunkRun* run,
               size_t chunk_size, const RecordDumpContext* contexts) {
  pool->work = work;
  pool->refused_chunk = run->refused_chunk;
  int workers = run->workers;
  if (workers > CHUNK_WORKERS_MOST) workers = CHUNK_WORKERS_MOST;
  pool->slot_count = workers + SLOTS_BEYOND_WORKERS;
  pool->signal = signal_make();
  pool->slots = (Slot*)calloc((size_t)pool->slot_count, sizeof(Slot));
  pool->workers = new (std::nothrow) Worker[workers]();
  if (pool->signal == nullptr || pool->slots == nullptr ||
      pool->workers == nullptr) {
    pool->slot_count = pool->slots == nullptr ? 0 : pool->slot_count;
    end_pool(pool);
    return 0;
  }
  for (int s = 0; s < pool->slot_count; ++s) {
    pool->slots[s].bytes = (unsigned char*)malloc(chunk_size);
    if (pool->slots[s].bytes == nullptr) {
      end_pool(pool);
      return 0;
    }
  }
  // The streams are opened here, in this thread: opening one puts it on a
  // list that only this thread changes.
  for (int w = 0; w < workers; ++w) {
    Worker* worker = &pool->workers[w];
    worker->pool = pool;
    if (contexts != nullptr) worker->context = contexts[w];
    worker->context.quiet = 1;
    if (!out_open_sink(&worker->out, "chunk", append_text, worker)) break;
    pool->worker_count = w + 1;
  }
  if (pool->worker_count == 0) {
    end_pool(pool);
    return 0;
  }
  for (int w = 1; w < pool->worker_count; ++w) {
    Worker* worker = &pool->workers[w];
    worker->thread = worker_start(run_worker, worker);
  }
  return 1;
}

// What a run cuts: the plans it formats (a lone format's copy of one pass,
// whose units are its records), the bytes of a unit, and the units a chunk
// holds.
struct Cut {
  RecordFormat lone;       // a lone format with a repeat of 1
  RecordPlan lone_plan;
  const RecordPlan* plans;
  int64_t unit_bytes;
  int64_t units_left;      // units to show; negative: no limit
  int64_t chunk_units;
};

// The bytes of one unit, or 0 when a unit is not of a fixed size (or reads
// nothing, or passes CHUNK_INPUT_MOST); *bound gets the most text a unit
// shows, from `line_most(plan)` for each record.
int64_t unit_size(const RecordPlan* plans, int plan_count,
                  int64_t (*line_most)(const RecordPlan& plan, void* data),
                  void* data, int64_t* bound) {
  int64_t bytes = 0;
  int64_t text = 1;  // a blank line between groups
  for (int f = 0; f < plan_count; ++f) {
    const RecordPlan& plan = plans[f];
    int64_t passes = plan_count == 1 ? 1
                     : plan.format->repeat > 0 ? plan.format->repeat
                                               : 0;
    int64_t line = line_most(plan, data);
    if (plan.record_bytes < 0 || line < 0) return 0;
    bytes += passes * plan.record_bytes;
    text += passes * line;
    if (bytes > CHUNK_INPUT_MOST || text > CHUNK_TEXT_MOST) return 0;
  }
  *bound = text;
  return bytes;
}

// The longest text of a dump's record: its line and offset, and in
// formatted mode, where a line that fails its check is shown cut, the hex
// dump of its bytes.
int64_t dump_line_most(const RecordPlan& plan, void* data) {
  const Settings* settings = (const Settings*)data;
  if (plan.line_bound < 0) return -1;
  int64_t most = plan.line_bound + OFFSET_TEXT + 1;
  if (settings->formatted_mode == 1) most += 24 * plan.record_bytes + 128;
  return most;
}

// The longest text of an export's record: each value's longest text and
// separator, the keys of its names, and the form of a cut record.
int64_t export_line_most(const RecordPlan& plan, void*) {
  int64_t most = 64 + 2 * plan.record_bytes;
  for (int i = 0; i < plan.item_count; ++i) {
    const PlanItem& p = plan.items[i];
    int64_t count = p.count > 0 ? p.count : 0;
    most += count * (int64_t)(VALUE_ROOM + 8) + 2 * MAX_ITEM_NAME + 16;
  }
  return most;
}

// Sets up *cut for the run; 0 when it cannot be made in chunks.
int make_cut(Cut* cut, const RecordPlan* plans, int plan_count,
             int64_t display_count, size_t chunk_bytes, int64_t unit_bytes,
             int64_t bound) {
  if (unit_bytes <= 0 || display_count == 0) return 0;
  cut->plans = plans;
  cut->units_left = display_count;
  if (plan_count == 1) {
    // A lone format shows its groups as one run of passes: its records
    // are the units, each shown by a copy of one pass.
    int64_t repeat = plans[0].format->repeat;
    if (repeat <= 0) return 0;
    cut->lone = *plans[0].format;
    cut->lone.repeat = 1;
    make_record_plan(cut->lone, &cut->lone_plan);
    cut->plans = &cut->lone_plan;
    if (display_count > 0)
      cut->units_left = display_count > INT64_MAX / repeat
                            ? INT64_MAX
                            : display_count * repeat;
  }
  cut->unit_bytes = unit_bytes;
  if (chunk_bytes == 0) chunk_bytes = CHUNK_INPUT_MOST;
  int64_t units = (int64_t)chunk_bytes / unit_bytes;
  if (units > CHUNK_TEXT_MOST / bound) units = CHUNK_TEXT_MOST / bound;
  cut->chunk_units = units > 0 ? units : 1;
  return 1;
}

// Fills `slot` with whole units from `in`, as many as a chunk holds and
// are left. A read that finds fewer bytes than a unit has met the end: the
// bytes it found go to `tail` (*tail_size of them). Returns 0 when no unit
// more is to come.
int fill_slot(Slot* slot, InStream* in, Cut* cut, int64_t units_shown,
              unsigned char* tail, size_t* tail_size) {
  slot->size = 0;
  slot->units = 0;
  slot->position = in_tell(in);
  slot->first_group = units_shown == 0;
  size_t unit = (size_t)cut->unit_bytes;
  int64_t want = cut->chunk_units;
  if (cut->units_left >= 0 && cut->units_left < want) want = cut->units_left;
  while (slot->units < want) {
    size_t at_hand = in_count(in) / unit;
    if (at_hand > 0) {
      int64_t take = want - slot->units;
      if ((int64_t)at_hand < take) take = (int64_t)at_hand;
      memcpy(slot->bytes + slot->size, in_bytes(in), (size_t)take * unit);
      in_consume(in, (size_t)take * unit);
      slot->size += (size_t)take * unit;
      slot->units += take;
      continue;
    }
    // A unit that straddles the end of what the stream holds, read whole
    // (as the dump would read its records, no further).
    size_t got = in_read(in, slot->bytes + slot->size, unit);
    if (got < unit) {
      memcpy(tail, slot->bytes + slot->size, got);
      *tail_size = got;
      cut->units_left = cut->units_left < 0 ? -1 : cut->units_left - slot->units;
      return -1;
    }
    slot->size += unit;
    slot->units += 1;
  }
  if (cut->units_left > 0) cut->units_left -= slot->units;
  return cut->units_left != 0;
}

// The run: chunks formatted by the pool's workers and written in order,
// then the tail by the one-thread way. Returns the status of the first
// failure, or STATUS_OK; -1, before reading anything, when it cannot start.
int run_chunks(Pool* pool, Cut* cut, InStream* in, OutStream* out,
               const RecordDumpContext* context, ExportLine* line) {
  unsigned char* tail = (unsigned char*)malloc((size_t)cut->unit_bytes);
  if (tail == nullptr) return -1;
  size_t tail_size = 0;
  int ended = 0;      // the input met its end, the tail holds its last bytes
  int more = 1;       // units are still to be read
  int64_t filled = 0;
  int64_t written = 0;
  int64_t units_shown = 0;  // in the chunks filled
  int status = STATUS_OK;
  for (;;) {
    while (more && filled - written < pool->slot_count) {
      Slot* slot = &pool->slots[filled % pool->slot_count];
      int result = fill_slot(slot, in, cut, units_shown, tail, &tail_size);
      if (result < 0) ended = 1;
      if (result <= 0) more = 0;
      if (slot->units == 0) break;
      units_shown += slot->units;
      signal_lock(pool->signal);
      slot->state = SLOT_READY;
      signal_wake_one(pool->signal, SIGNAL_WORK);
      signal_unlock(pool->signal);
      ++filled;
    }
    if (written == filled) break;

    // While the next chunk to write is not done, this thread formats the
    // ready ones too.
    Slot* slot = &pool->slots[written % pool->slot_count];
    signal_lock(pool->signal);
    while (slot->state != SLOT_DONE) {
      Slot* ready = take_ready(pool);
      if (ready != nullptr)
        format_taken(&pool->workers[0], ready);
      else
        signal_wait(pool->signal, SIGNAL_DONE);
    }
    signal_unlock(pool->signal);
    if (slot->finished && !slot->text_failed &&
        written + 1 != pool->refused_chunk) {
      out_write(out, slot->text, slot->text_length);
    } else {
      // Made again here, where its text and any message are due.
      int finished = 0;
      status = format_chunk(&pool->work, slot->bytes, slot->size,
                            slot->position, slot->units, slot->first_group,
                            out, context, line, 0, &finished);
    }
    signal_lock(pool->signal);
    slot->state = SLOT_FREE;
    signal_unlock(pool->signal);
    ++written;
    if (status != STATUS_OK || out->error) {
      free(tail);
      return status;
    }
  }

  // The last bytes, or none, at the end of the input: the one-thread way
  // shows them (a cut record, the blank line of a group that finds no
  // byte), and its stream meets the end where the input did.
  if (ended && cut->units_left != 0) {
    int finished;
    status = format_chunk(&pool->work, tail, tail_size,
                          in_tell(in) - (int64_t)tail_size, cut->units_left,
                          units_shown == 0, out, context, line, 0, &finished);
  }
  free(tail);
  return status;
}

}  // namespace

int chunks_can_dump(const RecordPlan* plans, int plan_count,
                    const Settings* settings) {
  int64_t bound;
  if (plan_count < 1 || plan_count > MAX_RECORDS ||
      unit_size(plans, plan_count, dump_line_most, (void*)settings,
                &bound) <= 0)
    return 0;
  // In formatted mode a line that fails its check is shown cut and drops
  // the rest of its format's passes in the group, so that a group of
  // several formats would no longer be of a fixed size.
  if (settings->formatted_mode == 1 && plan_count > 1) {
    for (int f = 0; f < plan_count; ++f)
      if (plans[f].format->repeat > 1 && plans[f].needs_check) return 0;
  }
  return 1;
}

int chunks_pay_for_dump(const RecordPlan* plans, int plan_count) {
  for (int f = 0; f < plan_count && f < MAX_RECORDS; ++f) {
    for (int i = 0; i < plans[f].item_count; ++i) {
      int path = plans[f].items[i].dump_path;
      if (path == DUMP_FLOATING || path == DUMP_OTHER) return 1;
    }
  }
  return 0;
}

int chunks_can_export(const RecordPlan* plans, int plan_count) {
  int64_t bound;
  return plan_count >= 1 && plan_count <= MAX_RECORDS &&
         unit_size(plans, plan_count, export_line_most, nullptr, &bound) > 0;
}

DumpResult dump_record_chunks(const RecordPlan* plans, int plan_count,
                              InStream* in, OutStream* out,
                              int64_t display_count, const Settings* settings,
                              const RecordDumpContext* context,
                              const RecordDumpContext* contexts,
                              const ChunkRun* run) {
  int64_t bound = 0;
  int64_t unit_bytes = unit_size(plans, plan_count, dump_line_most,
                                 (void*)settings, &bound);
  Cut* cut = new (std::nothrow) Cut;
  Pool pool = {};
  int status = -1;
  if (cut != nullptr &&
      make_cut(cut, plans, plan_count, display_count, run->chunk_bytes,
               unit_bytes, bound) &&
      start_pool(&pool, Work{cut->plans, plan_count, settings, 0, 0}, run,
                 (size_t)(cut->chunk_units * unit_bytes), contexts)) {
    status = run_chunks(&pool, cut, in, out, context, nullptr);
    end_pool(&pool);
  }
  delete cut;
  // A run that could not start is the one-thread dump.
  if (status < 0)
    return dump_record_plans(plans, plan_count, in, out, display_count,
                             settings, context);
  return {status, 0};
}

int export_record_chunks(const RecordPlan* plans, int plan_count,
                         InStream* in, OutStream* out, int64_t display_count,
                         int style, const ChunkRun* run) {
  int status = export_types_known(plans, plan_count);
  if (status != STATUS_OK) return status;
  int64_t bound = 0;
  int64_t unit_bytes =
      unit_size(plans, plan_count, export_line_most, nullptr, &bound);
  Cut* cut = new (std::nothrow) Cut;
  Pool pool = {};
  status = -1;
  ExportLine line = {};
  if (cut != nullptr &&
      make_cut(cut, plans, plan_count, display_count, run->chunk_bytes,
               unit_bytes, bound) &&
      start_pool(&pool, Work{cut->plans, plan_count, nullptr, 1, style}, run,
                 (size_t)(cut->chunk_units * unit_bytes), nullptr)) {
    status = run_chunks(&pool, cut, in, out, nullptr, &line);
    end_pool(&pool);
  }
  delete cut;
  if (status < 0) {
    status = export_record_groups(plans, plan_count, in, out, display_count,
                                  style, &line, 1, 0);
  }
  free_export_line(&line);
  return status;
}

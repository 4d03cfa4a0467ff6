// hex_chunks.cc - the hex dump of a large input, formatted on several
// threads.
//
// The chunks stand in a ring of slots; chunk c goes into slot c % slot_count
// once chunk c - slot_count is written. A thread may take the next chunk
// when the run has not ended and the chunk's slot is free; it reads the
// chunk into an input buffer of its own, formats it into the slot's text,
// and marks it done. The caller's thread writes the done chunks in order
// and frees their slots. A slot's text belongs to the thread that took it
// from the moment it is taken until it is done, then to the writing thread
// until it is free; the states and the run's end change under the signal's
// lock. The stream itself is only read by the caller's thread, after the
// threads have stopped.
#include "dump/hex_chunks.h"

#include <cstdlib>

#include "platform/platform.h"
#include "platform/sequential_file.h"
#include "platform/worker_threads.h"

namespace {

enum { SLOT_FREE, SLOT_TAKEN, SLOT_DONE };

// Chunks in flight beyond one a thread: the one being written and two to
// be taken while it is.
enum { SLOTS_BEYOND_WORKERS = 3 };

struct Slot {
  char* text;  // what the chunk shows, once done
  size_t text_length;
  int64_t position;  // of the chunk's first byte
  int failed;        // its bytes could not all be read where they were
  int state;
};

struct Pool;

// A thread that formats, and the input buffer it reads its chunks into.
struct Worker {
  Pool* pool;
  unsigned char* input;  // chunk_bytes
  WorkerThread* thread;  // null for the caller's
};

struct Pool {
  InStream* in;
  const Settings* settings;
  const HexContext* context;
  size_t chunk_bytes;  // a chunk's bytes: whole lines
  // The chunks cover the file from first up to last, a multiple of the
  // line width past first.
  int64_t first;
  int64_t last;
  WorkSignal* signal;
  Slot* slots;
  int slot_count;
  int64_t next_read;  // the chunk taken next
  int ended;          // no chunk is taken after next_read - 1
  int stop;
  Worker workers[HEX_CHUNK_WORKERS_MOST];  // 0 is the caller's thread
  int worker_count;
};

// With the lock held: 1 when a thread may take the next chunk.
int can_take(const Pool* pool) {
  return !pool->ended &&
         pool->slots[pool->next_read % pool->slot_count].state == SLOT_FREE;
}

// Reads n bytes at `position` of the file into dest; fewer when the file
// ends before them or a read fails.
size_t read_at(FILE* file, unsigned char* dest, size_t n, int64_t position) {
  size_t got = 0;
  int failed = 0;
  while (got < n && !failed) {
    size_t k = read_some_at(file, dest + got, n - got, position + (int64_t)got,
                            &failed);
    if (k == 0) break;
    got += k;
  }
  return got;
}

// With the lock held, can_take being 1: takes the next chunk, reads it into
// the worker's input and formats it, the lock given up meanwhile, and marks
// it done.
void take_chunk(Worker* worker) {
  Pool* pool = worker->pool;
  Slot* slot = &pool->slots[pool->next_read % pool->slot_count];
  slot->state = SLOT_TAKEN;
  slot->failed = 0;
  const int64_t chunk = pool->next_read++;
  slot->position = pool->first + chunk * (int64_t)pool->chunk_bytes;
  size_t want = pool->chunk_bytes;
  if (pool->last - slot->position <= (int64_t)want) {
    want = (size_t)(pool->last - slot->position);
    pool->ended = 1;
  }
  signal_unlock(pool->signal);
  // The file may have been cut since its size was taken: the caller's
  // thread then goes on from here with one stream.
  const size_t got =
      read_at(pool->in->file, worker->input, want, slot->position);
  slot->failed = got < want;

  char* end = slot->text;
  if (got > 0 && !slot->failed)
    end = put_hex_text(slot->text, worker->input, got, slot->position,
                       pool->settings, pool->context);
  slot->text_length = (size_t)(end - slot->text);

  signal_lock(pool->signal);
  slot->state = SLOT_DONE;
  signal_wake_one(pool->signal, SIGNAL_DONE);  // the writing thread alone
}

void run_worker(void* argument) {
  Worker* worker = (Worker*)argument;
  Pool* pool = worker->pool;
  signal_lock(pool->signal);
  while (!pool->stop) {
    if (can_take(pool))
      take_chunk(worker);
    else
      signal_wait(pool->signal, SIGNAL_WORK);
  }
  signal_unlock(pool->signal);
}

// Stops the threads, waits for them and frees the pool.
void end_pool(Pool* pool) {
  if (pool->signal != nullptr) {
    signal_lock(pool->signal);
    pool->stop = 1;
    signal_wake(pool->signal, SIGNAL_WORK);
    signal_unlock(pool->signal);
  }
  for (int w = 0; w < pool->worker_count; ++w) {
    if (pool->workers[w].thread != nullptr)
      worker_join(pool->workers[w].thread);
    free(pool->workers[w].input);
  }
  if (pool->slots != nullptr) {
    for (int s = 0; s < pool->slot_count; ++s) free(pool->slots[s].text);
  }
  free(pool->slots);
  if (pool->signal != nullptr) signal_free(pool->signal);
}

// Sets up the slots and the workers, the caller's thread and workers - 1
// threads. Returns 0 when the memory cannot be had or no thread starts;
// the pool is then ended.
int start_pool(Pool* pool, int workers, size_t text_bytes) {
  if (workers > HEX_CHUNK_WORKERS_MOST) workers = HEX_CHUNK_WORKERS_MOST;
  pool->slot_count = workers + SLOTS_BEYOND_WORKERS;
  pool->signal = signal_make();
  pool->slots = (Slot*)calloc((size_t)pool->slot_count, sizeof(Slot));
  if (pool->signal == nullptr || pool->slots == nullptr) {
    end_pool(pool);
    return 0;
  }
  for (int s = 0; s < pool->slot_count; ++s) {
    pool->slots[s].text = (char*)malloc(text_bytes);
    if (pool->slots[s].text == nullptr) {
      end_pool(pool);
      return 0;
    }
  }
  for (int w = 0; w < workers; ++w) {
    Worker* worker = &pool->workers[w];
    worker->pool = pool;
    worker->input = (unsigned char*)malloc(pool->chunk_bytes);
    if (worker->input == nullptr) break;
    pool->worker_count = w + 1;
    if (w > 0) {
      worker->thread = worker_start(run_worker, worker);
      if (worker->thread == nullptr) break;
    }
  }
  if (pool->worker_count < 2 || pool->workers[1].thread == nullptr) {
    end_pool(pool);
    return 0;
  }
  return 1;
}

// Writes a chunk's text after what `out` holds: straight to its file, past
// the stream's buffer, when the text is large and the stream has a file,
// so that it is not copied once more.
void write_text(OutStream* out, const char* text, size_t n) {
  if (out->sink != nullptr || out->file == nullptr || n < OUT_BUFFER_SIZE) {
    out_write(out, text, n);
    return;
  }
  if (!out_flush(out)) return;
  if (fwrite(text, 1, n, out->file) != n) out_mark_failed(out);
}

// The run: chunks read and formatted by the pool's threads and this one,
// written in order by this one, until the chunk that ended the run is
// written, a write fails, or a chunk could not be read where it stood.
// Returns that chunk (null when none failed).
const Slot* run_chunks(Pool* pool, OutStream* out) {
  const Slot* failed = nullptr;
  int64_t written = 0;
  signal_lock(pool->signal);
  while (written < pool->next_read || !pool->ended) {
    Slot* slot = &pool->slots[written % pool->slot_count];
    if (written < pool->next_read && slot->state == SLOT_DONE) {
      if (slot->failed) {
        failed = slot;
        break;
      }
      signal_unlock(pool->signal);
      // The stream's hook (the progress line) hears of each chunk as it
      // is written, on this thread, as of a fill of the stream.
      if (pool->in->fill_hook != nullptr) pool->in->fill_hook(slot->position);
      write_text(out, slot->text, slot->text_length);
      signal_lock(pool->signal);
      slot->state = SLOT_FREE;
      ++written;
      signal_wake_one(pool->signal, SIGNAL_WORK);  // its slot may be taken
      // The first failed write ends the dump: the rest would be lost too.
      if (out->error) break;
    } else if (can_take(pool)) {
      take_chunk(&pool->workers[0]);
    } else {
      signal_wait(pool->signal, SIGNAL_DONE);
    }
  }
  signal_unlock(pool->signal);
  return failed;
}

// Whether the chunks of `in` can be read at their positions, side by side:
// a regular file whose size counts its bytes (never so where a read at a
// position is a seek and a read), read from where nothing is held.
int reads_at_positions(const InStream* in) {
  return in->sized && in->seekable && in->size_seen >= 0 && in->file &&
         in->buffer != nullptr && in_count(in) == 0 && !in->eof && !in->error;
}

}  // namespace

int hex_chunks_can_dump(const Settings* settings) {
  return !settings->hex_colour && settings->line_width > 0 &&
         hex_text_most(settings, settings->line_width) > 0 &&
         settings->line_width <= HEX_CHUNK_BYTES;
}

int dump_hex_chunks(InStream* in, OutStream* out, int64_t byte_count,
                    const Settings* settings, HexContext* context,
                    const HexChunkRun* run) {
  if (!hex_chunks_can_dump(settings) || run->workers < 2 || byte_count == 0 ||
      !reads_at_positions(in))
    return 0;
  const int64_t width = settings->line_width;
  size_t chunk =
      run->chunk_bytes == 0 ? (size_t)HEX_CHUNK_BYTES : run->chunk_bytes;
  chunk = chunk < (size_t)width ? (size_t)width
                                : chunk / (size_t)width * (size_t)width;
  int64_t text_bytes = hex_text_most(settings, (int64_t)chunk);
  // Narrow lines make more text a byte: their chunks hold fewer bytes.
  while (text_bytes > HEX_CHUNK_TEXT_MOST && chunk >= 2 * (size_t)width) {
    chunk = chunk / 2 / (size_t)width * (size_t)width;
    text_bytes = hex_text_most(settings, (int64_t)chunk);
  }
  if (text_bytes < 0 || (uint64_t)text_bytes > SIZE_MAX) return 0;

  Pool pool = {};
  pool.in = in;
  pool.settings = settings;
  pool.context = context;
  pool.chunk_bytes = chunk;
  // Bytes of the file were read before the dump: a read that finds it cut
  // shorter than it was then fails.
  const int read_before = in->read_any;
  // The whole lines up to the size the file has, the count or the stream's
  // limit; the bytes after them are read by one stream. Before the first
  // read, the size is the one the file has now, as the first read of the
  // stream would take it.
  const int64_t size = read_before ? in->size_seen : readable_size(in->file);
  if (size < 0) return 0;
  pool.first = in_tell(in);
  int64_t bytes = size - pool.first;
  if (in->limited && in->limit - pool.first < bytes)
    bytes = in->limit - pool.first;
  if (byte_count > 0 && byte_count < bytes) bytes = byte_count;
  if (bytes < width) return 0;
  pool.last = pool.first + bytes / width * width;
  if (!start_pool(&pool, run->workers, (size_t)text_bytes)) return 0;
  // The texts cross a pipe in fewer, longer writes.
  if (out->file != nullptr && out->sink == nullptr) widen_pipe(out->file);
  const Slot* failed = run_chunks(&pool, out);
  // Where one stream goes on: after the lines read at their positions, or
  // at the first chunk that could not be read whole.
  int64_t resume = -1;
  if (failed != nullptr)
    resume = failed->position;
  else if (!out->error)
    resume = pool.last;
  end_pool(&pool);

  if (resume >= 0) {
    if (in_seek(in, resume) != 0) {
      in_mark_error(in);
      return 1;
    }
    const int64_t shown = resume - pool.first;
    dump_hex(in, out, byte_count < 0 ? -1 : byte_count - shown, settings,
             context);
    // The file ended before the size it had when its bytes were first
    // read: it was cut while it was read, as a read of one stream would
    // have found.
    if (failed != nullptr && !out->error && in_tell(in) < pool.last &&
        (read_before || resume > pool.first))
      in_mark_error(in);
  }
  return 1;
}

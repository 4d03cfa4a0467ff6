// in_place_write.cc - the crash-safe in-place write of a formatted file.
//
// The text is read once. Hex text goes to an output whose sink compares
// each block with what the binary holds there; of the ranges that differ,
// the present bytes go to the journal, begun at the first, and the new ones
// to a change log (a few MiB of memory, the rest in a temporary file), as
// they come; the compare, the journal and the log of a text of bare pairs
// run on threads of their own while the text is read on (block_worker.h,
// journal_worker.h). Record text goes to the writer's compare
// sink, which hands over each value that changes: its present bytes go to
// the journal and its new ones to the change log as they come. Nothing
// reaches the binary until the whole text is read and good: then the
// journal is committed, the new bytes written from the log (a span on the
// patch's thread while the next is read) and synced, and the journal
// removed.
#include "driver/in_place_write.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/block_worker.h"
#include "driver/change_log.h"
#include "driver/journal_worker.h"
#include "driver/patch_thread.h"
#include "platform/durable_file.h"
#include "platform/out_stream.h"
#include "write/hex_read_back.h"
#include "dump/record_dump.h"
#include "write/record_writer.h"
#include "write/undo_journal.h"

struct ChangeSet {
  FILE* binary;
  const char* binary_name;
  int64_t size_before;
  int64_t size_after;     // the larger of size_before and the write's end
  int64_t covered_start;  // the span the blocks so far have covered
  int64_t covered_end;
  ChangeLog log;           // the new bytes of the ranges that change
  UndoJournal journal;     // their present bytes, begun at the first
  int begun;               // 1 once begun; a JournalFault when that failed
  int changed;             // a range changes
  unsigned char* scratch;  // the present bytes of one block
  int failed;              // a FAILED_ code: the collection stopped
  int64_t failed_block;    // in the worker's count of batches
  // Bytes that differ, and their lines. Once the journal is begun they are
  // the worker's, which journals and counts each change as the next block
  // is read.
  HexCounting counting;
  JournalWorker worker;
  // A text of bare pairs is read to its end whatever a block's compare
  // finds, so its blocks are compared on a thread of their own while the
  // text is read on; lines with columns stop at the first line after a
  // failed block, and theirs are compared as they come.
  int bare_text;
  BlockWorker blocks;
  OutStream* output;  // the stream whose blocks these are
  int bounded;                 // the changes must end by range_end
  int64_t range_end;
  int64_t past_range_offset;   // the first hex byte that does not
};

enum { FAILED_READ = 1, FAILED_MEMORY, FAILED_SEEK, FAILED_RANGE };

// Runs of equal bytes shorter than this do not split a change: an entry
// costs 16 bytes of journal.
enum { MERGE_GAP = 16 };

static void free_change_set(ChangeSet* set) {
  block_worker_stop(&set->blocks);
  journal_worker_stop(&set->worker);
  if (set->begun == 1) journal_abandon(&set->journal);
  change_log_free(&set->log);
  free(set->scratch);
  *set = ChangeSet{};
}

// Journals the `original_length` present bytes at `offset` and logs the
// `length` new ones, so that neither the log nor the binary is read again
// for the journal; the worker journals and counts them while the run reads
// on. A journal that cannot be begun is told of once the text is read,
// after its own errors. 0 when neither memory nor the temporary file takes
// the new bytes.
static void begin_journal(void* context) {
  ChangeSet* set = (ChangeSet*)context;
  int fault = journal_open(&set->journal, set->binary_name, set->binary,
                           set->size_before);
  set->begun = fault == 0 ? 1 : fault;
  // Where the reading goes on past a failed block, the log may fail late
  // too: it is kept on a thread of its own.
  if (set->begun == 1)
    journal_worker_start(&set->worker, &set->journal, &set->counting,
                         set->bare_text ? &set->log : nullptr);
}

static int add_change(ChangeSet* set, int64_t offset, const unsigned char* now,
                      size_t original_length, const unsigned char* fresh,
                      size_t length) {
  set->changed = 1;
  // The journal's temporary file is noted for the signal handler, so it is
  // made on the run's thread, where the signals come.
  if (set->begun == 0) block_worker_call(&set->blocks, begin_journal, set);
  if (set->begun != 1) {
    count_hex_change(&set->counting, offset, now, original_length, fresh,
                     length);
    return 1;
  }
  if (!journal_worker_add(&set->worker, offset, now, original_length, fresh,
                          length))
    return 0;
  return set->bare_text || change_log_append(&set->log, offset, fresh, length);
}

// Stops the collection with a FAILED_ code, noting the block it stopped in.
static int stop_collecting(ChangeSet* set, int failed) {
  set->failed = failed;
  set->failed_block = set->worker.blocks;
  return 0;
}

// The index of the first byte from `i` on where the block differs from
// what the binary holds (bytes past `present` always do), or `present` when
// none does and present is the whole block. Equal bytes are passed eight at
// a time.
static size_t first_difference(const unsigned char* now,
                               const unsigned char* fresh, size_t i,
                               size_t present) {
  while (i + 8 <= present) {
    uint64_t a, b;
    memcpy(&a, now + i, 8);
    memcpy(&b, fresh + i, 8);
    if (a != b) break;
    i += 8;
  }
  while (i < present && now[i] == fresh[i]) ++i;
  return i;
}

// The last byte of the run that differs from `start` on, with up to
// MERGE_GAP equal bytes inside it (bytes past `present` always differ).
// Eight bytes are looked at a time where the order of a word's bytes is
// known.
static size_t run_end(const unsigned char* now, const unsigned char* fresh,
                      size_t start, size_t n, size_t present) {
  size_t last = start;
  size_t i = start + 1;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= present; i += 8) {
      uint64_t a, b;
      memcpy(&a, now + i, 8);
      memcpy(&b, fresh + i, 8);
      uint64_t x = a ^ b;
      if (x == 0) {
        // Equal from last + 1 to i + 7: the next difference is too far.
        if (i + 7 - last >= MERGE_GAP + 1) return last;
        continue;
      }
      size_t first = i + (size_t)(std::countr_zero(x) / 8);
      if (first - last > MERGE_GAP + 1) return last;
      last = i + (size_t)((63 - std::countl_zero(x)) / 8);
    }
  }
  for (; i < n; ++i) {
    if (i >= present || now[i] != fresh[i]) {
      last = i;
    } else if (i - last > MERGE_GAP) {
      break;
    }
  }
  return last;
}

// The sink of the writer's output: keeps the ranges of the block that
// differ from the binary. A block over bytes that an earlier block covered
// is kept whole: the binary there does not yet hold what the text wrote
// before, so comparing with it proves nothing.
static int collect_block(void* context, int64_t position, const char* block,
                         size_t n) {
  ChangeSet* set = (ChangeSet*)context;
  if (set->failed) return 0;
  if (position > INT64_MAX - (int64_t)n)
    return stop_collecting(set, FAILED_SEEK);
  const unsigned char* fresh = (const unsigned char*)block;
  int64_t end = position + (int64_t)n;
  size_t present = 0;  // the bytes the binary holds at position
  if (position < set->size_before) {
    int64_t want = set->size_before - position;
    size_t ask = want < (int64_t)n ? (size_t)want : n;
    int64_t got = read_at(set->binary, position, set->scratch, ask);
    if (got != (int64_t)ask)
      return stop_collecting(set, FAILED_READ);
    present = ask;
  }

  int overlaps = set->covered_end > set->covered_start &&
                 position < set->covered_end && end > set->covered_start;
  if (set->covered_end == set->covered_start) {
    set->covered_start = position;
    set->covered_end = end;
  } else {
    if (position < set->covered_start) set->covered_start = position;
    if (end > set->covered_end) set->covered_end = end;
  }
  if (end > set->size_after) set->size_after = end;

  // An edit of a range: a byte past it that differs is the text's error.
  if (set->bounded && end > set->range_end) {
    size_t i = position >= set->range_end
                   ? 0
                   : (size_t)(set->range_end - position);
    if (i < n && first_difference(set->scratch, fresh, i, present) < n) {
      // Hex lines may be short, so the place is told as an offset.
      set->past_range_offset =
          position + (int64_t)first_difference(set->scratch, fresh, i, present);
      return stop_collecting(set, FAILED_RANGE);
    }
  }

  if (overlaps) {
    if (!add_change(set, position, set->scratch, present, fresh, n))
      return stop_collecting(set, FAILED_MEMORY);
    journal_worker_pass(&set->worker);
    return 1;
  }
  size_t i = 0;
  while (i < n) {
    i = first_difference(set->scratch, fresh, i, present);
    if (i == n) break;
    size_t start = i;
    size_t last = run_end(set->scratch, fresh, start, n, present);
    size_t length = last + 1 - start;
    size_t original = present > start ? present - start : 0;
    if (original > length) original = length;
    if (!add_change(set, position + (int64_t)start, set->scratch + start,
                    original, fresh + start, length))
      return stop_collecting(set, FAILED_MEMORY);
    i = last + 1;
  }
  journal_worker_pass(&set->worker);
  return 1;
}

// The sink of the writer's output: each block is compared on the block
// worker's thread for a text of bare pairs, else here.
static int take_block(void* context, int64_t position, const char* block,
                      size_t n) {
  ChangeSet* set = (ChangeSet*)context;
  if (!set->bare_text) return collect_block(set, position, block, n);
  return block_worker_take(&set->blocks, collect_block, set, set->output,
                           position, block, n);
}

// The bytes the binary is patched through at a time, and read ahead for it.
enum { PATCH_SPAN = 1 << 20, READ_AHEAD = 256 << 10 };

// Writes the new bytes of the changes, in their order. Changes close
// together are written as one span: its present bytes are read, the
// changes laid over them, and the span written back, so that many small
// changes cost two calls, not one each. 0 when a read or write failed.
static int patch_binary(ChangeLog* log, FILE* binary) {
  PatchThread patch;
  ChangeReader reader;
  if (!patch_thread_start(&patch, binary, PATCH_SPAN)) return 0;
  if (!change_log_rewind(log, &reader)) {
    patch_thread_finish(&patch);
    return 0;
  }
  // Spans are written on the patch's thread while the next is read.
  unsigned char* span = patch_thread_span(&patch);
  int ok = 1;
  int open = 0;  // a span is being gathered: [start, end), read to read_end
  int64_t start = 0, end = 0, read_end = 0;
  int64_t handed_end = INT64_MIN;  // the end of the last bytes written
  LoggedChange c;
  int got;
  while (ok && (got = change_log_next(&reader, &c)) > 0) {
    int64_t c_end = c.offset + (int64_t)c.length;
    if (open && (c.offset < start || c.length > PATCH_SPAN ||
                 c.offset - start > PATCH_SPAN - (int64_t)c.length)) {
      ok = patch_thread_hand(&patch, start, (size_t)(end - start));
      span = patch_thread_span(&patch);
      handed_end = end;
      open = 0;
    }
    if (ok && c.length > PATCH_SPAN) {
      ok = patch_thread_settle(&patch) &&
           patch_write(&patch.writer, c.offset, c.fresh, c.length);
      handed_end = c_end;
      continue;
    }
    if (!ok) break;
    if (!open) {
      // A text that went back: the bytes about to be read may not be in
      // the file yet, written on the thread or held back from the last
      // span; the held ones are written first where the span reads them.
      if (c.offset < handed_end) {
        PatchWriter* writer = &patch.writer;
        if (!patch_thread_settle(&patch) ||
            (writer->held_length > 0 &&
             c.offset < writer->held_at + (int64_t)writer->held_length &&
             !patch_flush(writer))) {
          ok = 0;
          break;
        }
      }
      open = 1;
      start = end = read_end = c.offset;
    }
    if (c_end > read_end) {
      // Read ahead, up to the span's room, so that small changes close
      // together cost one read. Past the binary's end the span holds zeros,
      // as a hole that a seek past the end leaves reads.
      int64_t ahead = read_end + READ_AHEAD;
      if (ahead < c_end) ahead = c_end;
      if (ahead > start + PATCH_SPAN) ahead = start + PATCH_SPAN;
      size_t want = (size_t)(ahead - read_end);
      int64_t have = read_at(binary, read_end, span + (read_end - start),
                             want);
      if (have < 0) {
        ok = 0;
        break;
      }
      if ((size_t)have < want)
        memset(span + (read_end - start) + have, 0, want - (size_t)have);
      read_end = ahead;
    }
    memcpy(span + (c.offset - start), c.fresh, c.length);
    if (c_end > end) end = c_end;
  }
  if (got < 0) ok = 0;
  if (ok && open) ok = patch_thread_hand(&patch, start, (size_t)(end - start));
  if (!patch_thread_finish(&patch)) ok = 0;
  change_reader_free(&reader);
  return ok;
}

// After the patch: removes the journal, unless the binary's size shows that
// another program cut or grew it meanwhile; the journal is kept then, for
// the user to judge. Returns an IN_PLACE outcome.
static int finish_journal(UndoJournal* journal, FILE* binary,
                          const char* binary_name, int64_t size_after) {
  if (stream_size(binary) != size_after) {
    fprintf(stderr, msg_cut_or_grown, binary_name, journal->name);
    journal_abandon(journal);
    return IN_PLACE_WRITE_FAILED;
  }
  return journal_finish(journal) ? IN_PLACE_DONE : IN_PLACE_WRITE_FAILED;
}

// The journal's protocol once its entries are added: the journal is
// committed, `patch(context)` writes the binary, the binary is synced, and
// the journal removed. A patch or sync that fails is undone from the
// journal. Returns an IN_PLACE outcome.
int commit_and_patch(UndoJournal* journal, FILE* binary,
                     const char* binary_name, int64_t size_after,
                     int (*patch)(void*), void* context) {
  if (!journal_commit(journal, size_after)) return IN_PLACE_WRITE_FAILED;
  int ok = patch(context);
  if (ok) ok = sync_stream(binary) == 0;
  if (!ok) {
    fprintf(stderr, msg_write_error, binary_name);
    journal_undo(binary_name, binary);
    journal_abandon(journal);
    return IN_PLACE_WRITE_FAILED;
  }
  return finish_journal(journal, binary, binary_name, size_after);
}

static int patch_changes(void* context) {
  ChangeSet* set = (ChangeSet*)context;
  return patch_binary(&set->log, set->binary);
}

// Commits the journal, patches and syncs the binary with the set's changes,
// then removes the journal.
static int apply_changes(ChangeSet* set) {
  if (!set->changed) return IN_PLACE_DONE;
  if (set->begun != 1) {
    journal_say_fault(set->binary_name, set->begun);
    return IN_PLACE_WRITE_FAILED;
  }
  set->begun = 0;  // the protocol below finishes or abandons it
  return commit_and_patch(&set->journal, set->binary, set->binary_name,
                          set->size_after, patch_changes, set);
}

// A record text's value on `line` changes bytes past the range being edited.
static void say_line_past_range(const char* text_name, int64_t line) {
  fprintf(stderr, msg_line_past_range, text_name, (long long)line);
}

// Ends the collection: the changes are applied unless the text failed.
// Returns an IN_PLACE outcome.
static int finish_collection(ChangeSet* set, OutStream* scratch_output,
                             int text_failed, InPlaceCounts* counts,
                             const char* text_name, int* text_status) {
  // The last blocks reach the sink here; then the journal and the counts
  // are complete.
  out_close(scratch_output);
  block_worker_stop(&set->blocks);
  // A log that failed on a thread of its own stops the collection where it
  // failed, unless a block before that stopped it already.
  int64_t log_failed = journal_worker_stop(&set->worker);
  if (log_failed > 0 && (!set->failed || log_failed - 1 < set->failed_block))
    set->failed = FAILED_MEMORY;
  if (counts != nullptr) *counts = set->counting.counts;
  int result;
  if (text_failed) {
    result = IN_PLACE_TEXT_FAILED;
  } else if (set->failed == FAILED_RANGE) {
    // Hex lines may be short, so the place is told as an offset.
    fprintf(stderr, msg_text_past_range, text_name,
            (long long)set->past_range_offset);
    *text_status = STATUS_RECORD_TEXT;
    result = IN_PLACE_TEXT_FAILED;
  } else if (set->failed == FAILED_MEMORY) {
    put_message(set->log.spill_failed ? MSG_CHANGE_LOG_FULL : MSG_NO_MEMORY);
    result = IN_PLACE_WRITE_FAILED;
  } else if (set->failed == FAILED_SEEK) {
    fprintf(stderr, msg_unable_to_seek, set->binary_name);
    result = IN_PLACE_WRITE_FAILED;
  } else if (set->failed) {
    fprintf(stderr, msg_read_error, set->binary_name);
    result = IN_PLACE_WRITE_FAILED;
  } else {
    result = apply_changes(set);
  }
  free_change_set(set);
  return result;
}

static void say_not_regular(const char* name) {
  fprintf(stderr, msg_not_regular_file, name);
}

int can_patch_name(const char* name) {
  if (name_kind(name) != KIND_OTHER) return 1;
  say_not_regular(name);
  return 0;
}

// The preamble of every write to the binary and of its recovery: the binary
// is a regular file, and this qj holds its lock; then an interrupted write
// is undone. Returns a RecoverResult, or -1 after a message when the binary
// cannot be claimed.
static int claim_and_recover(FILE* binary, const char* binary_name) {
  if (stream_kind(binary) != KIND_PATCHABLE) {
    say_not_regular(binary_name);
    return -1;
  }
  if (lock_whole_file(binary) == 0) {
    fprintf(stderr, msg_in_use, binary_name);
    return -1;
  }
  return journal_recover(binary_name, binary);
}

int prepare_in_place(FILE* binary, const char* binary_name) {
  int recovered = claim_and_recover(binary, binary_name);
  return recovered == RECOVER_NONE || recovered == RECOVER_DONE
             ? IN_PLACE_DONE
             : IN_PLACE_FAILED;
}

// Hex text read once into the set of ranges that change, then applied. The
// changes take a few MiB of memory; more go to a temporary file.
static int write_collected(InStream* text, const InPlaceWrite* how,
                           FILE* binary, int* text_status,
                           InPlaceCounts* counts) {
  ChangeSet change_set = {};
  ChangeSet* set = &change_set;
  OutStream scratch_output;
  set->binary = binary;
  set->binary_name = how->binary_name;
  set->size_before = stream_size(binary);
  set->size_after = set->size_before;
  set->counting.start_offset = how->start_offset;
  set->counting.line_width = how->options->settings.line_width;
  set->counting.last_line = -1;
  set->bounded = how->bounded;
  set->range_end = how->range_end;
  set->output = &scratch_output;
  set->scratch = (unsigned char*)malloc(OUT_BUFFER_SIZE);
  if (set->size_before < 0 || set->scratch == nullptr ||
      !out_open_sink(&scratch_output, how->binary_name, take_block, set)) {
    free_change_set(set);
    if (set->size_before < 0)
      fprintf(stderr, msg_unable_to_read, how->binary_name);
    else
      put_message(MSG_NO_MEMORY);
    return IN_PLACE_WRITE_FAILED;
  }
  out_seek(&scratch_output, how->start_offset, SEEK_SET);

  // Gaps between lines keep the binary's own bytes.
  HexReadBack hex = {how->text_name, how->options->settings.line_width,
                     GAPS_KEEP, 1};
  int status = read_hex_dump_telling(text, &scratch_output, &hex, HEX_AVX2,
                                     &set->bare_text);
  *text_status = status;
  // A text that reads badly after its error is still the text's error.
  if (status == STATUS_OK && text->error) {
    fprintf(stderr, msg_read_error, how->text_name);
    *text_status = STATUS_FILE;
    status = STATUS_FILE;
  }
  return finish_collection(set, &scratch_output, status != STATUS_OK, counts,
                           how->text_name, text_status);
}

// The binary as it stands, read through a stream of its own: the writer
// compares each value with it. Null after the message.
static FILE* open_current(InStream* current, const char* binary_name) {
  FILE* file = fopen(binary_name, "rb");
  if (file == nullptr) {
    fprintf(stderr, msg_unable_to_open, binary_name);
    return nullptr;
  }
  if (!in_open(current, file)) {
    fclose(file);
    put_message(MSG_NO_MEMORY);
    return nullptr;
  }
  return file;
}

static void close_current(InStream* current, FILE* file) {
  in_close(current);
  fclose(file);
}

// The most bytes of a run of changes gathered before the journal takes it.
enum { RUN_MOST = 16 << 10 };

// The feed of the one pass over record text: the present bytes of each
// value that the write will change go to the journal, begun at the first
// change, and the new ones to the change log, which the patch reads once
// the journal is committed. Values that follow on from each other (the
// changed values of a line) are gathered into one run first, so that the
// journal and the log take a run at a time.
struct JournalFeed {
  UndoJournal* journal;
  const char* binary_name;
  FILE* binary;
  int begun;                // 1 once begun; -1 when that failed
  int64_t size_before;
  int64_t size_after;
  InPlaceCounts counts;     // values changed, and the records among them
  int64_t last_record;
  int bounded;              // the changes must end by range_end
  int64_t range_end;
  int64_t past_range_line;  // the first text line that does not, or 0
  ChangeLog log;            // the new bytes
  int log_failed;           // the log took no more: nothing may be patched
  // The run being gathered: run_length bytes at run_offset, of which the
  // binary holds run_old_length (fewer past its end).
  int64_t run_offset;
  size_t run_length;
  size_t run_old_length;
  unsigned char run_old[RUN_MOST];
  unsigned char run_new[RUN_MOST];
};

// Hands the run gathered to the journal and the log.
static void flush_run(JournalFeed* feed) {
  if (feed->run_length == 0) return;
  journal_add(feed->journal, feed->run_offset, feed->run_old, feed->run_new,
              feed->run_old_length);
  if (!change_log_append(&feed->log, feed->run_offset, feed->run_new,
                         feed->run_length))
    feed->log_failed = 1;
  if (feed->run_offset + (int64_t)feed->run_length > feed->size_after)
    feed->size_after = feed->run_offset + (int64_t)feed->run_length;
  feed->run_length = 0;
}

// Bytes of changed values that follow each other at `offset`: `length` new
// ones over `old_length` present ones (fewer at the binary's end), `values`
// values of text line `line` and record `record`.
static void journal_bytes(JournalFeed* feed, int64_t offset,
                          const unsigned char* old_bytes, size_t old_length,
                          const unsigned char* new_bytes, size_t length,
                          int64_t values, int64_t line, int64_t record) {
  if (feed->bounded && offset + (int64_t)length > feed->range_end &&
      feed->past_range_line == 0)
    feed->past_range_line = line;
  feed->counts.values += values;
  if (record != feed->last_record) {
    ++feed->counts.records;
    feed->last_record = record;
  }
  // A text that changes nothing needs no journal, nor a folder to write one.
  if (feed->begun == 0)
    feed->begun = journal_begin(feed->journal, feed->binary_name,
                                feed->binary, feed->size_before)
                      ? 1
                      : -1;
  if (feed->begun < 0 || feed->log_failed) return;
  // A run goes on only while the binary holds all of it: the journal keeps
  // no present bytes past the binary's end.
  if (feed->run_length > 0 &&
      (offset != feed->run_offset + (int64_t)feed->run_length ||
       feed->run_old_length != feed->run_length ||
       RUN_MOST - feed->run_length < length))
    flush_run(feed);
  if (length > RUN_MOST) {
    journal_add(feed->journal, offset, old_bytes, new_bytes, old_length);
    if (!change_log_append(&feed->log, offset, new_bytes, length))
      feed->log_failed = 1;
    if (offset + (int64_t)length > feed->size_after)
      feed->size_after = offset + (int64_t)length;
    return;
  }
  if (feed->run_length == 0) {
    feed->run_offset = offset;
    feed->run_old_length = 0;
  }
  memcpy(feed->run_old + feed->run_length, old_bytes, old_length);
  memcpy(feed->run_new + feed->run_length, new_bytes, length);
  feed->run_old_length += old_length;
  feed->run_length += length;
}

static void journal_change(void* context, const ValueChange* change) {
  journal_bytes((JournalFeed*)context, change->offset, change->old_bytes,
                (size_t)change->old_length, change->new_bytes,
                (size_t)change->length, 1, change->line, change->record);
}

// The changed values of a line that follow each other, at once; the binary
// holds all of their bytes.
static void journal_run(void* context, const ValueRun* run) {
  journal_bytes((JournalFeed*)context, run->offset, run->old_bytes,
                (size_t)run->length, run->new_bytes, (size_t)run->length,
                run->values, run->line, run->record);
}

static int patch_logged(void* context) {
  JournalFeed* feed = (JournalFeed*)context;
  return patch_binary(&feed->log, feed->binary);
}

// Record text, read once: the writer checks the whole text against the
// binary, and each value it changes is journaled and logged as it comes, in
// bounded memory; only when all of it is good is the journal committed and
// the binary patched from the log.
static int write_records_once(InStream* text, const InPlaceWrite* how,
                              FILE* binary, int* text_status,
                              InPlaceCounts* counts) {
  const RunOptions* options = how->options;
  int64_t size_before = stream_size(binary);
  if (size_before < 0) {
    fprintf(stderr, msg_unable_to_read, how->binary_name);
    return IN_PLACE_WRITE_FAILED;
  }
  InStream current;
  FILE* current_file = open_current(&current, how->binary_name);
  if (current_file == nullptr) return IN_PLACE_WRITE_FAILED;
  UndoJournal journal;
  JournalFeed feed = {};
  feed.journal = &journal;
  feed.binary_name = how->binary_name;
  feed.binary = binary;
  feed.size_before = size_before;
  feed.size_after = size_before;
  feed.last_record = -1;
  feed.bounded = how->bounded;
  feed.range_end = how->range_end;
  // The journal and the log need the bytes alone, not the texts.
  WriteTarget check = {SINK_COMPARE, nullptr, &current, how->start_offset,
                       show_value_text, {journal_change, &feed, 0, journal_run},
                       0};
  int status = write_record_plans_to(how->plans, options->format_count, text,
                                     &check, &options->settings);
  if (feed.begun > 0 && !feed.log_failed) flush_run(&feed);
  if (status == STATUS_OK && (text->error || current.error)) {
    fprintf(stderr, msg_read_error,
            text->error ? how->text_name : how->binary_name);
    status = STATUS_FILE;
  }
  close_current(&current, current_file);
  if (status == STATUS_OK && feed.past_range_line > 0) {
    say_line_past_range(how->text_name, feed.past_range_line);
    status = STATUS_RECORD_TEXT;
  }
  *text_status = status;
  if (counts != nullptr) *counts = feed.counts;
  int result;
  if (status != STATUS_OK || feed.counts.values == 0 || feed.begun < 0) {
    // Nothing changes: the binary is left as it is. A journal that could
    // not be begun has had its message.
    if (feed.begun > 0) journal_abandon(&journal);
    if (status != STATUS_OK)
      result = IN_PLACE_TEXT_FAILED;
    else
      result = feed.begun < 0 ? IN_PLACE_WRITE_FAILED : IN_PLACE_DONE;
  } else if (feed.log_failed) {
    journal_abandon(&journal);
    put_message(feed.log.spill_failed ? MSG_CHANGE_LOG_FULL : MSG_NO_MEMORY);
    result = IN_PLACE_WRITE_FAILED;
  } else {
    result = commit_and_patch(&journal, binary, how->binary_name,
                              feed.size_after, patch_logged, &feed);
  }
  change_log_free(&feed.log);
  return result;
}

int write_in_place(InStream* text, const InPlaceWrite* how, FILE* binary,
                   int* text_status, InPlaceCounts* counts) {
  *text_status = STATUS_OK;
  if (counts != nullptr) *counts = {0, 0};
  if (how->options->format_count > 0)
    return write_records_once(text, how, binary, text_status, counts);
  return write_collected(text, how, binary, text_status, counts);
}

int recover_file(const char* name) {
  FILE* binary = nullptr;
  if (can_patch_name(name)) binary = fopen(name, "rb+");
  if (binary == nullptr) {
    if (name_kind(name) != KIND_OTHER)
      fprintf(stderr, msg_unable_to_open, name);
    return STATUS_FILE;
  }
  int result = claim_and_recover(binary, name);
  if (result == RECOVER_NONE) fprintf(stderr, msg_nothing_to_recover, name);
  int status = result == RECOVER_NONE || result == RECOVER_DONE ? STATUS_OK
                                                                : STATUS_FILE;
  fclose(binary);
  return status;
}

void warn_of_journal(const char* name) {
  if (!journal_exists(name)) return;
  char* journal = journal_name(name);
  if (journal == nullptr) return;
  fprintf(stderr, msg_journal_left, name, journal, name);
  free(journal);
}

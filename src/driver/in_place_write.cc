// in_place_write.cc - the crash-safe in-place write of a formatted file.
//
// The writer's output goes to a sink that compares each block with what
// the binary holds there and keeps only the ranges that differ, with their
// present and their new bytes. Nothing reaches the binary until the text is
// read: then the present bytes are journaled and committed, the new ones
// written and synced, and the journal removed.
#include "driver/in_place_write.h"

#include <cstdlib>
#include <cstring>

#include "driver/exit_status.h"
#include "platform/durable_file.h"
#include "platform/out_stream.h"
#include "write/hex_read_back.h"
#include "write/record_writer.h"
#include "write/undo_journal.h"

// One range about to change: `length` new bytes at `offset`, after the
// `original_length` bytes it holds now (fewer past the binary's end), both
// kept in the change set's bytes from `data`.
struct Change {
  int64_t offset;
  size_t length;
  size_t original_length;
  size_t data;
};

struct ChangeSet {
  FILE* binary;
  const char* binary_name;
  int64_t size_before;
  int64_t size_after;     // the larger of size_before and the write's end
  int64_t covered_start;  // the span the blocks so far have covered
  int64_t covered_end;
  Change* changes;
  size_t change_count;
  size_t change_capacity;
  unsigned char* bytes;
  size_t byte_count;
  size_t byte_capacity;
  unsigned char* scratch;  // the present bytes of one block
  int failed;              // a FAILED_ code: the collection stopped
};

enum { FAILED_READ = 1, FAILED_MEMORY, FAILED_SEEK };

// Runs of equal bytes shorter than this do not split a change: an entry
// costs 16 bytes of journal.
enum { MERGE_GAP = 16 };

static ChangeSet change_set;
static OutStream scratch_output;
static void (*saved_exit_hook)(int status);

static void free_change_set(ChangeSet* set) {
  free(set->changes);
  free(set->bytes);
  free(set->scratch);
  *set = ChangeSet{};
}

static int grow(void** block, size_t* capacity, size_t need, size_t size) {
  if (need <= *capacity) return 1;
  size_t grown = *capacity ? *capacity : 64;
  while (grown < need) grown *= 2;
  void* p = realloc(*block, grown * size);
  if (p == nullptr) return 0;
  *block = p;
  *capacity = grown;
  return 1;
}

// Keeps `length` new bytes at `offset`, with the `original_length` present
// ones. 0 when memory runs out.
static int add_change(ChangeSet* set, int64_t offset, const unsigned char* now,
                      size_t original_length, const unsigned char* fresh,
                      size_t length) {
  if (!grow((void**)&set->changes, &set->change_capacity,
            set->change_count + 1, sizeof(Change)) ||
      !grow((void**)&set->bytes, &set->byte_capacity,
            set->byte_count + original_length + length, 1))
    return 0;
  Change* change = &set->changes[set->change_count++];
  change->offset = offset;
  change->length = length;
  change->original_length = original_length;
  change->data = set->byte_count;
  memcpy(set->bytes + set->byte_count, now, original_length);
  memcpy(set->bytes + set->byte_count + original_length, fresh, length);
  set->byte_count += original_length + length;
  return 1;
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

// The sink of the writer's output: keeps the ranges of the block that
// differ from the binary. A block over bytes that an earlier block covered
// is kept whole: the binary there does not yet hold what the text wrote
// before, so comparing with it proves nothing.
static int collect_block(void* context, int64_t position, const char* block,
                         size_t n) {
  ChangeSet* set = (ChangeSet*)context;
  if (set->failed) return 0;
  if (position > INT64_MAX - (int64_t)n) {
    set->failed = FAILED_SEEK;
    return 0;
  }
  const unsigned char* fresh = (const unsigned char*)block;
  int64_t end = position + (int64_t)n;
  size_t present = 0;  // the bytes the binary holds at position
  if (position < set->size_before) {
    int64_t want = set->size_before - position;
    size_t ask = want < (int64_t)n ? (size_t)want : n;
    int64_t got = read_at(set->binary, position, set->scratch, ask);
    if (got != (int64_t)ask) {
      set->failed = FAILED_READ;
      return 0;
    }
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

  if (overlaps) {
    if (!add_change(set, position, set->scratch, present, fresh, n)) {
      set->failed = FAILED_MEMORY;
      return 0;
    }
    return 1;
  }
  size_t i = 0;
  while (i < n) {
    i = first_difference(set->scratch, fresh, i, present);
    if (i == n) break;
    // A run that differs, up to MERGE_GAP equal bytes inside it.
    size_t start = i;
    size_t last = i;
    for (; i < n; ++i) {
      if (i >= present || set->scratch[i] != fresh[i]) {
        last = i;
      } else if (i - last > MERGE_GAP) {
        break;
      }
    }
    size_t length = last + 1 - start;
    size_t original = present > start ? present - start : 0;
    if (original > length) original = length;
    if (!add_change(set, position + (int64_t)start, set->scratch + start,
                    original, fresh + start, length)) {
      set->failed = FAILED_MEMORY;
      return 0;
    }
    i = last + 1;
  }
  return 1;
}

// The bytes the binary is patched through at a time.
enum { PATCH_SPAN = 1 << 20 };

// Writes the new bytes of the changes, in their order. Changes close
// together are written as one span: its present bytes are read, the
// changes laid over them, and the span written back, so that many small
// changes cost two calls, not one each. 0 when a read or write failed.
static int patch_binary(const ChangeSet* set) {
  unsigned char* span = (unsigned char*)malloc(PATCH_SPAN);
  if (span == nullptr) return 0;
  int ok = 1;
  size_t i = 0;
  while (i < set->change_count && ok) {
    const Change& first = set->changes[i];
    if (first.length > PATCH_SPAN) {
      ok = write_at(set->binary, first.offset,
                    set->bytes + first.data + first.original_length,
                    first.length) == 0;
      ++i;
      continue;
    }
    // The changes that fit in the span from the first one.
    int64_t start = first.offset;
    int64_t end = start;
    size_t last = i;
    while (last < set->change_count) {
      const Change& c = set->changes[last];
      if (c.offset < start || c.offset - start > PATCH_SPAN - (int64_t)c.length)
        break;
      if (c.offset + (int64_t)c.length > end) end = c.offset + (int64_t)c.length;
      ++last;
    }
    // Past the binary's end the span holds zeros, as a hole that a seek
    // past the end leaves reads.
    int64_t got = read_at(set->binary, start, span, (size_t)(end - start));
    if (got < 0) {
      ok = 0;
      break;
    }
    if (got < end - start) memset(span + got, 0, (size_t)(end - start - got));
    for (size_t k = i; k < last; ++k) {
      const Change& c = set->changes[k];
      memcpy(span + (c.offset - start),
             set->bytes + c.data + c.original_length, c.length);
    }
    ok = write_at(set->binary, start, span, (size_t)(end - start)) == 0;
    i = last;
  }
  free(span);
  return ok;
}

// Journals, patches and syncs the binary with the set's changes, then
// removes the journal. A patch that fails is undone from the journal.
static int apply_changes(ChangeSet* set) {
  if (set->change_count == 0) return IN_PLACE_DONE;
  UndoJournal journal;
  if (!journal_begin(&journal, set->binary_name, set->size_before))
    return IN_PLACE_WRITE_FAILED;
  for (size_t i = 0; i < set->change_count; ++i) {
    const Change& change = set->changes[i];
    if (change.original_length > 0)
      journal_add(&journal, change.offset, set->bytes + change.data,
                  change.original_length);
  }
  if (!journal_commit(&journal, set->size_after)) return IN_PLACE_WRITE_FAILED;

  int ok = patch_binary(set);
  if (ok) ok = sync_stream(set->binary) == 0;
  if (!ok) {
    fprintf(stderr, "%s: write error.\n", set->binary_name);
    journal_recover(set->binary_name, set->binary);
    journal_abandon(&journal);
    return IN_PLACE_WRITE_FAILED;
  }
  return journal_finish(&journal) ? IN_PLACE_DONE : IN_PLACE_WRITE_FAILED;
}

// Ends the collection: the last block goes to the set, then the changes
// are applied. Returns an IN_PLACE outcome.
static int finish_write() {
  run_exit_hook = saved_exit_hook;
  out_close(&scratch_output);
  int result;
  if (change_set.failed == FAILED_MEMORY) {
    fputs("Not enough memory.\n", stderr);
    result = IN_PLACE_WRITE_FAILED;
  } else if (change_set.failed == FAILED_SEEK) {
    fprintf(stderr, "%s: unable to seek.\n", change_set.binary_name);
    result = IN_PLACE_WRITE_FAILED;
  } else if (change_set.failed) {
    fprintf(stderr, "%s: read error.\n", change_set.binary_name);
    result = IN_PLACE_WRITE_FAILED;
  } else {
    result = apply_changes(&change_set);
  }
  free_change_set(&change_set);
  return result;
}

// The run ends inside the writer (an error in the text): what the text held
// up to there is written as it would have been without the collection.
static void finish_on_exit(int status) {
  finish_write();
  if (run_exit_hook != nullptr) run_exit_hook(status);
}

int can_patch_name(const char* name) {
  if (name_kind(name) != KIND_OTHER) return 1;
  fprintf(stderr, "%s: not a regular file.\n", name);
  return 0;
}

int prepare_in_place(FILE* binary, const char* binary_name) {
  if (stream_kind(binary) != KIND_PATCHABLE) {
    fprintf(stderr, "%s: not a regular file.\n", binary_name);
    return IN_PLACE_FAILED;
  }
  if (lock_whole_file(binary) == 0) {
    fprintf(stderr, "%s: in use by another qj.\n", binary_name);
    return IN_PLACE_FAILED;
  }
  int recovered = journal_recover(binary_name, binary);
  return recovered == RECOVER_NONE || recovered == RECOVER_DONE
             ? IN_PLACE_DONE
             : IN_PLACE_FAILED;
}

int write_in_place(InStream* text, const RunOptions* options, FILE* binary,
                   const char* binary_name, int64_t start_offset) {
  ChangeSet* set = &change_set;
  *set = ChangeSet{};
  set->binary = binary;
  set->binary_name = binary_name;
  set->size_before = stream_size(binary);
  set->size_after = set->size_before;
  set->scratch = (unsigned char*)malloc(OUT_BUFFER_SIZE);
  if (set->size_before < 0 || set->scratch == nullptr ||
      !out_open_sink(&scratch_output, binary_name, collect_block, set)) {
    free_change_set(set);
    fprintf(stderr, set->size_before < 0 ? "%s: unable to read.\n"
                                         : "Not enough memory.\n",
            binary_name);
    return IN_PLACE_WRITE_FAILED;
  }
  out_seek(&scratch_output, start_offset, SEEK_SET);

  saved_exit_hook = run_exit_hook;
  run_exit_hook = finish_on_exit;
  if (options->format_count == 0)
    read_hex_bytes(text, &scratch_output);
  else
    write_records(options->formats, options->format_count, text,
                  &scratch_output);
  return finish_write();
}

int recover_file(const char* name) {
  FILE* binary = nullptr;
  if (can_patch_name(name)) binary = fopen(name, "rb+");
  if (binary == nullptr) {
    if (name_kind(name) != KIND_OTHER)
      fprintf(stderr, "%s: unable to open.\n", name);
    return STATUS_FILE;
  }
  int status = STATUS_OK;
  if (stream_kind(binary) != KIND_PATCHABLE) {
    fprintf(stderr, "%s: not a regular file.\n", name);
    status = STATUS_FILE;
  } else if (lock_whole_file(binary) == 0) {
    fprintf(stderr, "%s: in use by another qj.\n", name);
    status = STATUS_FILE;
  } else {
    int result = journal_recover(name, binary);
    if (result == RECOVER_NONE)
      fprintf(stderr, "qj: %s has no interrupted write to undo.\n", name);
    if (result == RECOVER_REFUSED || result == RECOVER_FAILED)
      status = STATUS_FILE;
  }
  fclose(binary);
  return status;
}

void warn_of_journal(const char* name) {
  if (!journal_exists(name)) return;
  fprintf(stderr,
          "qj: %s: an interrupted write left its journal %s.qj-undo; "
          "'qj --recover %s' restores the file.\n",
          name, name, name);
}

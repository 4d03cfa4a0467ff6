// undo_journal.cc - writing and committing the undo journal of an
// in-place write, and its names.
#include "write/undo_journal.h"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "base/messages.h"
#include "platform/durable_file.h"
#include "platform/file_replace.h"
#include "platform/signal_cleanup.h"
#include "write/undo_journal_format.h"

// fnv1a over two runs of bytes at once, *a over a[0..na) and *b over
// b[0..nb): each byte waits on the multiply before it, so two chains side
// by side take the time of one.
static void fnv1a_two(uint64_t* a, const unsigned char* pa, size_t na,
                      uint64_t* b, const unsigned char* pb, size_t nb) {
  uint64_t x = *a, y = *b;
  size_t both = na < nb ? na : nb;
  for (size_t i = 0; i < both; ++i) {
    x = (x ^ pa[i]) * FNV_PRIME;
    y = (y ^ pb[i]) * FNV_PRIME;
  }
  *a = fnv1a(x, pa + both, na - both);
  *b = fnv1a(y, pb + both, nb - both);
}

// Writes `value` as a little-endian base-128 number; returns its bytes.
static size_t put_varint(unsigned char* p, uint64_t value) {
  size_t n = 0;
  while (value >= 0x80) {
    p[n++] = (unsigned char)(value | 0x80);
    value >>= 7;
  }
  p[n++] = (unsigned char)value;
  return n;
}

static char* name_with(const char* binary_name, const char* suffix) {
  char* resolved = resolved_name(binary_name);
  if (resolved == nullptr) return nullptr;
  size_t n = strlen(resolved);
  size_t s = strlen(suffix);
  char* name = (char*)malloc(n + s + 1);
  if (name != nullptr) {
    memcpy(name, resolved, n);
    memcpy(name + n, suffix, s + 1);
  }
  free(resolved);
  return name;
}

char* journal_name(const char* binary_name) {
  return name_with(binary_name, ".qj-undo");
}

char* journal_temp_name(const char* binary_name) {
  return name_with(binary_name, ".qj-undo.new");
}

int journal_exists(const char* binary_name) {
  char* name = journal_name(binary_name);
  if (name == nullptr) return 0;
  int exists = name_kind(name) != KIND_MISSING;
  free(name);
  return exists;
}

// Writes out what the journal's own buffer holds.
static void flush_buffer(UndoJournal* journal) {
  if (journal->buffered > 0 &&
      fwrite(journal->file_buffer, 1, journal->buffered, journal->file) !=
          journal->buffered)
    journal->error = 1;
  journal->buffered = 0;
}

// Writes bytes to the journal: into its own buffer, written out a whole
// buffer at a time, so that the many short entries of a text cost a copy
// each, not a call of the C library (which takes the file's lock).
static void write_out(UndoJournal* journal, const void* bytes, size_t n) {
  if (journal->file_buffer == nullptr || n >= JOURNAL_FILE_BUFFER) {
    flush_buffer(journal);
    if (n > 0 && fwrite(bytes, 1, n, journal->file) != n) journal->error = 1;
    return;
  }
  if (JOURNAL_FILE_BUFFER - journal->buffered < n) flush_buffer(journal);
  memcpy(journal->file_buffer + journal->buffered, bytes, n);
  journal->buffered += n;
}

// Writes bytes to the journal and adds them to its checksum.
static void put_bytes(UndoJournal* journal, const void* bytes, size_t n) {
  if (n == 0) return;
  journal->checksum =
      fnv1a(journal->checksum, (const unsigned char*)bytes, n);
  write_out(journal, bytes, n);
}

static void free_journal(UndoJournal* journal) {
  free(journal->name);
  free(journal->temp_name);
  free(journal->pending_old);
  free(journal->pending_new);
  free(journal->file_buffer);
  journal->name = journal->temp_name = nullptr;
  journal->pending_old = journal->pending_new = nullptr;
  journal->file_buffer = nullptr;
}

int journal_open(UndoJournal* journal, const char* binary_name, FILE* binary,
                 int64_t size_before) {
  *journal = UndoJournal{};
  journal->name = journal_name(binary_name);
  journal->temp_name = journal_temp_name(binary_name);
  journal->pending_old = (unsigned char*)malloc(JOURNAL_ENTRY_MAX);
  journal->pending_new = (unsigned char*)malloc(JOURNAL_ENTRY_MAX);
  if (journal->name == nullptr || journal->temp_name == nullptr ||
      journal->pending_old == nullptr || journal->pending_new == nullptr) {
    free_journal(journal);
    return JOURNAL_NO_MEMORY;
  }
  FileIdentity identity;
  if (!stream_identity(binary, &identity)) {
    free_journal(journal);
    return JOURNAL_UNREADABLE;
  }
  // Until it is committed the journal is of no use: a signal removes it,
  // and none comes between its making and its noting.
  SignalHold hold;
  hold_signals(&hold);
  journal->file = create_private(journal->temp_name, binary);
  if (journal->file != nullptr) remove_on_signal(journal->temp_name);
  release_signals(&hold);
  if (journal->file == nullptr) {
    free_journal(journal);
    return JOURNAL_UNCREATABLE;
  }
  // Large blocks: a journal can hold many megabytes. The buffer is the
  // journal's own (see write_out): the C library's would keep to a block
  // of the file system's (4 KiB), a system call for every few entries.
  journal->file_buffer = (unsigned char*)malloc(JOURNAL_FILE_BUFFER);
  journal->buffered = 0;
  journal->checksum = FNV_START;
  journal->size_before = size_before;
  unsigned char head[HEAD_SIZE] = {};
  memcpy(head, head_magic, 8);
  head[8] = JOURNAL_VERSION;
  put_u64(head + 16, identity.device);
  put_u64(head + 24, identity.file);
  put_bytes(journal, head, sizeof head);
  return 0;
}

void journal_say_fault(const char* binary_name, int fault) {
  char* temp_name =
      fault == JOURNAL_UNCREATABLE ? journal_temp_name(binary_name) : nullptr;
  if (temp_name != nullptr)
    fprintf(stderr, msg_unable_to_create, temp_name);
  else if (fault == JOURNAL_UNREADABLE)
    fprintf(stderr, msg_unable_to_read, binary_name);
  else
    put_message(MSG_NO_MEMORY);
  free(temp_name);
}

int journal_begin(UndoJournal* journal, const char* binary_name, FILE* binary,
                  int64_t size_before) {
  int fault = journal_open(journal, binary_name, binary, size_before);
  if (fault != 0) journal_say_fault(binary_name, fault);
  return fault == 0;
}

// Writes bytes that are already in the checksum.
static void write_hashed(UndoJournal* journal, const void* bytes, size_t n) {
  write_out(journal, bytes, n);
}

// Writes the held entry, which then goes into the checksum alone.
static void release_held(UndoJournal* journal) {
  put_bytes(journal, journal->held, journal->held_length);
  journal->held_length = 0;
}

// Writes the gathered range as one entry.
static void flush_pending(UndoJournal* journal) {
  size_t length = journal->pending_length;
  if (length == 0) return;
  uint64_t offset = (uint64_t)journal->pending_offset;
  // The offset is told from the end of the entry before, zigzag-coded
  // (a text may go back).
  int64_t step = journal->pending_offset - journal->last_end;
  unsigned char head[2 * MAX_VARINT];
  size_t n = put_varint(head, (uint64_t)step << 1 ^ (uint64_t)(step >> 63));
  n += put_varint(head + n, length);
  journal->last_end = journal->pending_offset + (int64_t)length;

  // A short entry (the values of a line, say) is gathered and written in
  // one call: many small entries cost a call each, not three.
  enum { SHORT_ENTRY = 256 };
  if (length <= SHORT_ENTRY) {
    static_assert(sizeof journal->held == 2 * MAX_VARINT + 8 + SHORT_ENTRY,
                  "a short entry fits the held one");
    unsigned char entry[sizeof journal->held];
    memcpy(entry, head, n);
    size_t at = 0;
    size_t used = n;
    while (at < length) {
      size_t piece = piece_length(offset, at, length);
      // The entry held goes into the file's checksum beside the first
      // piece's own: the checksums come out as if one after the other.
      uint64_t hash = FNV_START;
      if (at == 0) {
        fnv1a_two(&journal->checksum, journal->held, journal->held_length,
                  &hash, journal->pending_new, piece);
        write_hashed(journal, journal->held, journal->held_length);
        journal->held_length = 0;
      } else {
        hash = fnv1a(hash, journal->pending_new + at, piece);
      }
      put_u32(entry + used, (uint32_t)(hash ^ (hash >> 32)));
      used += 4;
      at += piece;
    }
    memcpy(entry + used, journal->pending_old, length);
    memcpy(journal->held, entry, used + length);
    journal->held_length = used + length;
    journal->entry_count++;
    journal->pending_length = 0;
    return;
  }
  release_held(journal);
  put_bytes(journal, head, n);

  unsigned char sums[4 * 256];
  size_t held = 0;
  for (size_t at = 0; at < length;) {
    size_t n = piece_length(offset, at, length);
    put_u32(sums + held, piece_checksum(journal->pending_new + at, n));
    held += 4;
    if (held == sizeof sums) {
      put_bytes(journal, sums, held);
      held = 0;
    }
    at += n;
  }
  put_bytes(journal, sums, held);
  put_bytes(journal, journal->pending_old, length);
  journal->entry_count++;
  journal->pending_length = 0;
}

void journal_add(UndoJournal* journal, int64_t offset,
                 const unsigned char* original, const unsigned char* fresh,
                 size_t length) {
  if (length == 0) return;
  // A range over one already journaled: the first holds the true original
  // bytes, but its new ones may be overwritten.
  if (offset < journal->furthest) journal->flags |= FLAG_OVERLAP;
  while (length > 0) {
    if (journal->pending_length > 0 &&
        (offset != journal->pending_offset + (int64_t)journal->pending_length ||
         journal->pending_length == JOURNAL_ENTRY_MAX))
      flush_pending(journal);
    if (journal->pending_length == 0) journal->pending_offset = offset;
    size_t room = JOURNAL_ENTRY_MAX - journal->pending_length;
    size_t take = length < room ? length : room;
    memcpy(journal->pending_old + journal->pending_length, original, take);
    memcpy(journal->pending_new + journal->pending_length, fresh, take);
    journal->pending_length += take;
    offset += (int64_t)take;
    original += take;
    fresh += take;
    length -= take;
  }
  if (offset > journal->furthest) journal->furthest = offset;
}

int journal_commit(UndoJournal* journal, int64_t size_after) {
  flush_pending(journal);
  release_held(journal);
  unsigned char trailer[TRAILER_SIZE];
  put_u64(trailer, journal->entry_count);
  put_u64(trailer + 8, (uint64_t)journal->size_before);
  put_u64(trailer + 16, (uint64_t)size_after);
  put_u64(trailer + 24, journal->flags);
  put_bytes(journal, trailer, 32);
  put_u64(trailer + 32, journal->checksum);
  memcpy(trailer + 40, trailer_magic, 8);
  write_out(journal, trailer + 32, 16);
  flush_buffer(journal);

  int ok = !journal->error && sync_stream(journal->file) == 0;
  if (fclose(journal->file) != 0) ok = 0;
  journal->file = nullptr;
  if (ok && rename_durably(journal->temp_name, journal->name) != 0) ok = 0;
  keep_on_signal(journal->temp_name);
  if (!ok) {
    fprintf(stderr, msg_write_error, journal->temp_name);
    remove(journal->temp_name);
    free_journal(journal);
    return 0;
  }
  return 1;
}

int journal_finish(UndoJournal* journal) {
  int ok = remove_durably(journal->name) == 0;
  if (!ok) fprintf(stderr, msg_unable_to_remove, journal->name);
  free_journal(journal);
  return ok;
}

void journal_abandon(UndoJournal* journal) {
  if (journal->file != nullptr) {
    fclose(journal->file);
    journal->file = nullptr;
    keep_on_signal(journal->temp_name);
    remove(journal->temp_name);
  }
  free_journal(journal);
}

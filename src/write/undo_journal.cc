// undo_journal.cc - writing, committing, checking and applying the undo
// journal of an in-place write.
#include "write/undo_journal.h"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "base/messages.h"
#include "platform/durable_file.h"
#include "platform/file_replace.h"
#include "platform/signal_cleanup.h"

enum {
  HEAD_SIZE_1 = 16,  // version 1
  HEAD_SIZE = 32,
  ENTRY_HEAD_SIZE = 16,  // version 1; version 2's is at most this
  MAX_VARINT = 10,
  TRAILER_SIZE_1 = 40,
  TRAILER_SIZE = 48,
  JOURNAL_VERSION = 2,
  FLAG_OVERLAP = 1,
  // What recovery reads at a time: at least an entry's bytes.
  READ_CHUNK = JOURNAL_ENTRY_MAX,
  // An entry's piece checksums: at most this many pieces, 4 bytes each.
  MAX_PIECES = JOURNAL_ENTRY_MAX / JOURNAL_PIECE + 1,
  JOURNAL_FILE_BUFFER = 1 << 20,
};

static const char head_magic[] = "qj-undo\n";          // 8 bytes
static const char trailer_magic[8] = {'q', 'j', '-', 'e', 'n', 'd', '\n', 0};

static const uint64_t FNV_START = 14695981039346656037ull;
static const uint64_t FNV_PRIME = 1099511628211ull;

static uint64_t fnv1a(uint64_t hash, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

static uint32_t piece_checksum(const unsigned char* bytes, size_t n) {
  uint64_t hash = fnv1a(FNV_START, bytes, n);
  return (uint32_t)(hash ^ (hash >> 32));
}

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

// Reads a base-128 number of at most MAX_VARINT bytes from p[0..n); returns
// its bytes, or 0 when it does not end within them or overflows 64 bits.
static size_t get_varint(const unsigned char* p, size_t n, uint64_t* value) {
  *value = 0;
  for (size_t i = 0; i < n && i < MAX_VARINT; ++i) {
    uint64_t bits = p[i] & 0x7f;
    if (i == MAX_VARINT - 1 && bits > 1) return 0;
    *value |= bits << (7 * i);
    if ((p[i] & 0x80) == 0) return i + 1;
  }
  return 0;
}

// The length of the piece of a range that starts `at` bytes into the range
// at `offset`, of `length` bytes: up to the next multiple of JOURNAL_PIECE.
static size_t piece_length(uint64_t offset, size_t at, size_t length) {
  uint64_t start = offset + at;
  size_t to_edge = (size_t)(JOURNAL_PIECE - start % JOURNAL_PIECE);
  return length - at < to_edge ? length - at : to_edge;
}

// The pieces of a range (offset + length must not overflow).
static uint64_t piece_count(uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  return (offset + length - 1) / JOURNAL_PIECE - offset / JOURNAL_PIECE + 1;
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

// Writes bytes to the journal and adds them to its checksum.
static void put_bytes(UndoJournal* journal, const void* bytes, size_t n) {
  if (n == 0) return;
  journal->checksum =
      fnv1a(journal->checksum, (const unsigned char*)bytes, n);
  if (fwrite(bytes, 1, n, journal->file) != n) journal->error = 1;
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
  // Large blocks: a journal can hold many megabytes. The buffer is given:
  // without one, some C libraries keep to a block of the file system's
  // (4 KiB), a system call for every few small entries.
  journal->file_buffer = (unsigned char*)malloc(JOURNAL_FILE_BUFFER);
  if (journal->file_buffer != nullptr)
    setvbuf(journal->file, (char*)journal->file_buffer, _IOFBF,
            JOURNAL_FILE_BUFFER);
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
  if (n > 0 && fwrite(bytes, 1, n, journal->file) != n) journal->error = 1;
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
  if (fwrite(trailer + 32, 1, 16, journal->file) != 16) journal->error = 1;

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

int patch_flush(PatchWriter* writer) {
  if (writer->held_length > 0 && !writer->failed &&
      write_at(writer->binary, writer->held_at, writer->held,
               writer->held_length) != 0)
    writer->failed = 1;
  writer->held_length = 0;
  return !writer->failed;
}

int patch_write(PatchWriter* writer, int64_t offset,
                const unsigned char* bytes, size_t n) {
  if (writer->failed) return 0;
  if (n == 0) return 1;
  if (writer->held_length > 0) {
    int64_t held_end = writer->held_at + (int64_t)writer->held_length;
    if (offset != held_end) {
      if (!patch_flush(writer)) return 0;
    } else {
      // Up to the end of the held piece, in the same call as the rest of it.
      size_t room = (size_t)(JOURNAL_PIECE - held_end % JOURNAL_PIECE);
      size_t take = n < room ? n : room;
      memcpy(writer->held + writer->held_length, bytes, take);
      writer->held_length += take;
      offset += (int64_t)take;
      bytes += take;
      n -= take;
      if (take < room) return 1;
      if (!patch_flush(writer)) return 0;
    }
  }
  // The whole pieces in one call; the tail inside a piece is held.
  int64_t end = offset + (int64_t)n;
  size_t tail = (size_t)(end % JOURNAL_PIECE);
  if (tail > n) tail = n;
  if (n > tail && write_at(writer->binary, offset, bytes, n - tail) != 0) {
    writer->failed = 1;
    return 0;
  }
  memcpy(writer->held, bytes + (n - tail), tail);
  writer->held_at = end - (int64_t)tail;
  writer->held_length = tail;
  return 1;
}

// What a journal's head and trailer say, once checked.
struct CheckedJournal {
  int version;
  int64_t size;     // of the journal file
  int64_t entries;  // where the entries start and end
  int64_t entries_end;
  FileIdentity identity;  // version 2 only
  uint64_t entry_count;
  int64_t size_before;
  int64_t size_after;
  uint64_t flags;
};

// One entry as the walk over the journal meets it.
struct JournalEntry {
  uint64_t offset;
  uint64_t length;
  int64_t sums_at;   // where its piece checksums start in the journal
  int64_t bytes_at;  // where its original bytes start
};

static int read_exactly(FILE* file, int64_t offset, void* bytes, size_t n) {
  return read_at(file, offset, bytes, n) == (int64_t)n;
}

// A window over a file: what it read last, so that a walk over many small
// entries costs a read per window, not one per field.
struct Window {
  FILE* file;
  unsigned char* bytes;
  size_t capacity;
  int64_t start;
  size_t length;
};

// The n bytes at `at` (n at most the capacity), read in when the window
// does not hold them; null when the file ends before them or a read fails.
static const unsigned char* window_at(Window* window, int64_t at, size_t n) {
  if (at >= window->start && n <= window->length &&
      at - window->start <= (int64_t)(window->length - n))
    return window->bytes + (at - window->start);
  int64_t got = read_at(window->file, at, window->bytes, window->capacity);
  if (got < (int64_t)n) {
    window->length = 0;
    return nullptr;
  }
  window->start = at;
  window->length = (size_t)got;
  return window->bytes;
}

enum {
  // A whole version 2 entry fits the journal's window.
  JOURNAL_WINDOW = ENTRY_HEAD_SIZE + 4 * MAX_PIECES + JOURNAL_ENTRY_MAX,
};

// Checks the head, the trailer and the checksum, reading the journal in
// chunks through `buffer` (READ_CHUNK bytes). Null when they are sound,
// else why they are not.
static const char* check_frame(FILE* file, unsigned char* buffer,
                               CheckedJournal* checked) {
  checked->size = stream_size(file);
  int64_t size = checked->size;
  unsigned char head[HEAD_SIZE];
  if (size < HEAD_SIZE_1 + TRAILER_SIZE_1 ||
      !read_exactly(file, 0, head, HEAD_SIZE_1) ||
      memcmp(head, head_magic, 8) != 0)
    return "not a qj journal";
  uint64_t version = get_u64(head + 8);
  if (version == 1) {
    checked->version = 1;
    checked->entries = HEAD_SIZE_1;
    checked->entries_end = size - TRAILER_SIZE_1;
  } else if (version == JOURNAL_VERSION && size >= HEAD_SIZE + TRAILER_SIZE &&
             read_exactly(file, 0, head, HEAD_SIZE)) {
    checked->version = 2;
    checked->entries = HEAD_SIZE;
    checked->entries_end = size - TRAILER_SIZE;
    checked->identity = {get_u64(head + 16), get_u64(head + 24)};
  } else {
    return "not a qj journal";
  }
  unsigned char trailer[TRAILER_SIZE];
  size_t trailer_size = (size_t)(size - checked->entries_end);
  if (!read_exactly(file, checked->entries_end, trailer, trailer_size))
    return "unreadable";
  if (memcmp(trailer + trailer_size - 8, trailer_magic, 8) != 0)
    return "torn (no trailer)";

  uint64_t hash = FNV_START;
  for (int64_t at = 0; at < size - 16;) {
    size_t n = size - 16 - at < READ_CHUNK ? (size_t)(size - 16 - at)
                                           : (size_t)READ_CHUNK;
    if (!read_exactly(file, at, buffer, n)) return "unreadable";
    hash = fnv1a(hash, buffer, n);
    at += (int64_t)n;
  }
  if (hash != get_u64(trailer + trailer_size - 16))
    return "torn or damaged (bad checksum)";

  checked->entry_count = get_u64(trailer);
  checked->size_before = (int64_t)get_u64(trailer + 8);
  checked->size_after = (int64_t)get_u64(trailer + 16);
  checked->flags = checked->version == 2 ? get_u64(trailer + 24) : 0;
  if (checked->size_before < 0 || checked->size_after < 0)
    return "damaged (bad sizes)";
  // A write only ever keeps or grows its binary.
  if (checked->size_before > checked->size_after)
    return "damaged (sizes out of order)";
  return nullptr;
}

// Reads the entry at *at into *entry and moves *at past it. Null when it
// lies within the journal and its range within the binary's size before,
// else why not.
static const char* next_entry(Window* journal, const CheckedJournal* checked,
                              int64_t* at, int64_t* last_end,
                              JournalEntry* entry) {
  int64_t left = checked->entries_end - *at;
  size_t head_size = ENTRY_HEAD_SIZE;
  if (checked->version == 2)
    head_size = left < 2 * MAX_VARINT ? (size_t)left : 2 * MAX_VARINT;
  const unsigned char* head =
      left < (int64_t)head_size || head_size == 0
          ? nullptr
          : window_at(journal, *at, head_size);
  if (head == nullptr) return "damaged (bad entry)";
  if (checked->version == 1) {
    entry->offset = get_u64(head);
    entry->length = get_u64(head + 8);
  } else {
    uint64_t step;
    size_t n = get_varint(head, head_size, &step);
    size_t m = n == 0 ? 0 : get_varint(head + n, head_size - n, &entry->length);
    if (m == 0) return "damaged (bad entry)";
    head_size = n + m;
    // Undone zigzag; the sum wraps as unsigned and is checked below.
    uint64_t back = (step >> 1) ^ (0 - (step & 1));
    entry->offset = (uint64_t)*last_end + back;
  }
  left -= (int64_t)head_size;
  uint64_t before = (uint64_t)checked->size_before;
  if (entry->offset > before || entry->length > before - entry->offset)
    return "damaged (bad entry)";
  uint64_t sums = 0;
  if (checked->version == 2) {
    if (entry->length > JOURNAL_ENTRY_MAX) return "damaged (bad entry)";
    sums = 4 * piece_count(entry->offset, entry->length);
  }
  if (sums > (uint64_t)left || entry->length > (uint64_t)left - sums)
    return "damaged (bad entry)";
  entry->sums_at = *at + (int64_t)head_size;
  entry->bytes_at = entry->sums_at + (int64_t)sums;
  *at = entry->bytes_at + (int64_t)entry->length;
  *last_end = (int64_t)(entry->offset + entry->length);
  return nullptr;
}

// Checks that every piece of the entry holds its original bytes or the new
// ones. Null, or why not.
static const char* check_pieces(Window* journal, Window* binary,
                                const JournalEntry* entry) {
  size_t length = (size_t)entry->length;
  size_t sum_bytes = (size_t)(4 * piece_count(entry->offset, length));
  const unsigned char* sums =
      window_at(journal, entry->sums_at, sum_bytes + length);
  if (sums == nullptr) return "unreadable";
  const unsigned char* old_bytes = sums + sum_bytes;
  const unsigned char* now_bytes =
      window_at(binary, (int64_t)entry->offset, length);
  if (now_bytes == nullptr) return "of another file (other size)";
  const unsigned char* sum = sums;
  for (size_t at = 0; at < length; sum += 4) {
    size_t n = piece_length(entry->offset, at, length);
    if (memcmp(old_bytes + at, now_bytes + at, n) != 0 &&
        piece_checksum(now_bytes + at, n) != get_u32(sum))
      return "out of date (the file was written since)";
    at += n;
  }
  return nullptr;
}

// Walks the entries: checks each, and its pieces when `check` says so.
static const char* check_entries(Window* journal, Window* binary,
                                 const CheckedJournal* checked, int check) {
  int64_t at = checked->entries;
  int64_t last_end = 0;
  uint64_t count = 0;
  while (at < checked->entries_end) {
    JournalEntry entry;
    const char* fault = next_entry(journal, checked, &at, &last_end, &entry);
    if (fault == nullptr && check)
      fault = check_pieces(journal, binary, &entry);
    if (fault != nullptr) return fault;
    ++count;
  }
  if (count != checked->entry_count) return "damaged (bad entry count)";
  return nullptr;
}

// Writes the original bytes back into the binary, a chunk at a time. 0 when
// a read or a write failed.
static int apply_entries(Window* journal, FILE* binary,
                         const CheckedJournal* checked) {
  int64_t at = checked->entries;
  int64_t last_end = 0;
  while (at < checked->entries_end) {
    JournalEntry entry;
    if (next_entry(journal, checked, &at, &last_end, &entry) != nullptr)
      return 0;
    for (uint64_t done = 0; done < entry.length;) {
      size_t n = entry.length - done < READ_CHUNK
                     ? (size_t)(entry.length - done)
                     : (size_t)READ_CHUNK;
      const unsigned char* bytes =
          window_at(journal, entry.bytes_at + (int64_t)done, n);
      if (bytes == nullptr ||
          write_at(binary, (int64_t)(entry.offset + done), bytes, n) != 0)
        return 0;
      done += n;
    }
  }
  return 1;
}

static const char* trust_fault(int trust) {
  switch (trust) {
    case TRUST_OWNED:
      return nullptr;
    case TRUST_OTHER_OWNER:
      return "owned by another user";
    case TRUST_SHARED:
      return "writable by others or linked elsewhere";
    default:
      return "unreadable";
  }
}

// Checks the open journal against the binary: every test but the pieces'
// when `check_all` is 0. Null, or why it must not be applied.
static const char* check_journal(Window* journal, Window* binary,
                                 CheckedJournal* checked, int check_all) {
  FILE* file = journal->file;
  const char* fault = trust_fault(file_trust(file, binary->file));
  if (fault == nullptr) fault = check_frame(file, journal->bytes, checked);
  journal->length = 0;  // its bytes were the frame's buffer
  if (fault != nullptr) return fault;
  FILE* binary_file = binary->file;
  FileIdentity identity;
  if (checked->version == 2 &&
      (!stream_identity(binary_file, &identity) ||
       identity.device != checked->identity.device ||
       identity.file != checked->identity.file))
    return "of another file (other identity)";
  // The binary measures its size before the write, or more as far as the
  // write went; any other size means the journal is not of this file (or
  // the file was changed since).
  int64_t binary_size = stream_size(binary_file);
  if (binary_size < checked->size_before || binary_size > checked->size_after)
    return "of another file (other size)";
  int check = check_all && checked->version == 2 &&
              (checked->flags & FLAG_OVERLAP) == 0;
  return check_entries(journal, binary, checked, check);
}

// The search for a journal that another name of the binary left.
struct OtherName {
  const char* folder;  // with its "/", or ""
  size_t folder_length;
  FileIdentity identity;
  char* found;  // the journal's name (malloc'd), once found
};

// 1 when `name` in the folder is a version 2 journal of the binary.
static int is_journal_of(void* context, const char* name) {
  OtherName* search = (OtherName*)context;
  static const char suffix[] = ".qj-undo";
  size_t n = strlen(name);
  if (n < sizeof suffix || strcmp(name + n - (sizeof suffix - 1), suffix) != 0)
    return 0;
  char* full = (char*)malloc(search->folder_length + n + 1);
  if (full == nullptr) return 0;
  memcpy(full, search->folder, search->folder_length);
  memcpy(full + search->folder_length, name, n + 1);
  unsigned char head[HEAD_SIZE];
  FILE* file = fopen(full, "rb");
  int match = file != nullptr && read_exactly(file, 0, head, sizeof head) &&
              memcmp(head, head_magic, 8) == 0 &&
              get_u64(head + 8) == JOURNAL_VERSION &&
              get_u64(head + 16) == search->identity.device &&
              get_u64(head + 24) == search->identity.file;
  if (file != nullptr) fclose(file);
  if (match)
    search->found = full;
  else
    free(full);
  return match;
}

// A journal of the binary left under another of its names (a hard link
// beside it), found by the identity in its head; malloc'd, or null.
static char* journal_of_another_name(const char* binary_name, FILE* binary) {
  OtherName search = {};
  if (stream_link_count(binary) < 2 ||
      !stream_identity(binary, &search.identity))
    return nullptr;
  char* resolved = resolved_name(binary_name);
  if (resolved == nullptr) return nullptr;
  const char* base = last_path_component(resolved);
  search.folder_length = (size_t)(base - resolved);
  char* folder = (char*)malloc(search.folder_length + 2);
  if (folder != nullptr) {
    memcpy(folder, resolved, search.folder_length);
    folder[search.folder_length] = '\0';
    search.folder = folder;
    find_in_folder(search.folder_length > 0 ? folder : ".", is_journal_of,
                   &search);
  }
  free(folder);
  free(resolved);
  return search.found;
}

static int recover(const char* binary_name, FILE* binary, int check_all) {
  char* name = journal_name(binary_name);
  char* temp_name = journal_temp_name(binary_name);
  if (name == nullptr || temp_name == nullptr) {
    free(name);
    free(temp_name);
    put_message(MSG_NO_MEMORY);
    return RECOVER_FAILED;
  }
  // A journal never committed: the binary was not touched.
  if (name_kind(temp_name) != KIND_MISSING) remove(temp_name);
  free(temp_name);
  if (name_kind(name) == KIND_MISSING) {
    free(name);
    name = journal_of_another_name(binary_name, binary);
    if (name == nullptr) return RECOVER_NONE;
  }

  int result;
  FILE* file = fopen(name, "rb");
  unsigned char* buffer =
      (unsigned char*)malloc((size_t)JOURNAL_WINDOW + READ_CHUNK);
  Window journal = {file, buffer, JOURNAL_WINDOW, 0, 0};
  Window now = {binary, buffer + JOURNAL_WINDOW, READ_CHUNK, 0, 0};
  CheckedJournal checked = {};
  const char* fault = nullptr;
  if (file == nullptr) {
    fault = "unreadable";
  } else if (buffer == nullptr) {
    put_message(MSG_NO_MEMORY);
  } else {
    fault = check_journal(&journal, &now, &checked, check_all);
  }
  if (buffer == nullptr && file != nullptr) {
    result = RECOVER_FAILED;
  } else if (fault != nullptr) {
    fprintf(stderr, msg_journal_not_applied, name, fault, binary_name, name);
    result = RECOVER_REFUSED;
  } else if (!apply_entries(&journal, binary, &checked) ||
             (stream_size(binary) > checked.size_before &&
              set_stream_size(binary, checked.size_before) != 0) ||
             sync_stream(binary) != 0) {
    fprintf(stderr, msg_write_error, binary_name);
    result = RECOVER_FAILED;
  } else {
    fclose(file);
    file = nullptr;
    if (remove_durably(name) != 0) {
      fprintf(stderr, msg_unable_to_remove, name);
      result = RECOVER_FAILED;
    } else {
      fprintf(stderr, msg_restored, binary_name);
      result = RECOVER_DONE;
    }
  }
  if (file != nullptr) fclose(file);
  free(buffer);
  free(name);
  return result;
}

int journal_recover(const char* binary_name, FILE* binary) {
  return recover(binary_name, binary, 1);
}

int journal_undo(const char* binary_name, FILE* binary) {
  return recover(binary_name, binary, 0);
}

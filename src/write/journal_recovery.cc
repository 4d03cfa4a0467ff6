// journal_recovery.cc - checking the undo journal of an interrupted write
// against its binary, and applying it.
#include "write/undo_journal.h"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"
#include "base/messages.h"
#include "platform/durable_file.h"
#include "platform/file_replace.h"
#include "write/undo_journal_format.h"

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


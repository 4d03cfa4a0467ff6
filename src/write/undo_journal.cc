// undo_journal.cc - writing, committing, checking and applying the undo
// journal of an in-place write.
#include "write/undo_journal.h"

#include <cstdlib>
#include <cstring>

#include "platform/durable_file.h"

// Eight magic bytes, a four-byte version and four zero bytes make the head; an entry head is two
// u64, the trailer five eight-byte fields. A journal with no entries thus measures 56 bytes.
enum {
  HEAD_SIZE = 16,
  ENTRY_HEAD_SIZE = 16,
  TRAILER_SIZE = 40,
  JOURNAL_VERSION = 1,
};

static const char head_magic[] = "qj-undo\n";          // 8 bytes
static const char trailer_magic[8] = {'q', 'j', '-', 'e', 'n', 'd', '\n', 0};

static const uint64_t FNV_START = 14695981039346656037ull;
static const uint64_t FNV_PRIME = 1099511628211ull;

// Takes the hash so far, so a journal hashed piece by piece as it is written gives the same value
// as check_journal's single pass over it. The product wraps modulo 2^64, as FNV-1a wants.
static uint64_t fnv1a(uint64_t hash, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

// Shifts instead of copying memory, so the result does not depend on the host's byte order: 0x0102
// becomes 02 01 and six zero bytes.
static void put_u64(unsigned char* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(value >> (8 * i));
}

static uint64_t get_u64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

static char* name_with(const char* binary_name, const char* suffix) {
  size_t n = strlen(binary_name);
  size_t s = strlen(suffix);
  char* name = (char*)malloc(n + s + 1);
  if (name == nullptr) return nullptr;
  memcpy(name, binary_name, n);
  memcpy(name + n, suffix, s + 1);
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
  // An entry of length zero may come with a null pointer, which then reaches neither the hash nor
  // fwrite.
  if (n == 0) return;
  journal->checksum =
      fnv1a(journal->checksum, (const unsigned char*)bytes, n);
  // The error sticks: later calls go on writing, and journal_commit turns it into a failure.
  if (fwrite(bytes, 1, n, journal->file) != n) journal->error = 1;
}

static void free_names(UndoJournal* journal) {
  free(journal->name);
  free(journal->temp_name);
  // Null names make a second call harmless, such as journal_abandon after a journal_begin or
  // journal_commit that failed.
  journal->name = journal->temp_name = nullptr;
}

int journal_begin(UndoJournal* journal, const char* binary_name,
                  int64_t size_before) {
  *journal = UndoJournal{};
  journal->name = journal_name(binary_name);
  journal->temp_name = journal_temp_name(binary_name);
  if (journal->name == nullptr || journal->temp_name == nullptr) {
    free_names(journal);
    fputs("Not enough memory.\n", stderr);
    return 0;
  }
  // Mode "wb" empties a temporary file that an earlier, stopped write left behind.
  journal->file = fopen(journal->temp_name, "wb");
  if (journal->file == nullptr) {
    fprintf(stderr, "%s: unable to create.\n", journal->temp_name);
    free_names(journal);
    return 0;
  }
  // Large blocks: a journal can hold many megabytes.
  setvbuf(journal->file, nullptr, _IOFBF, 1 << 20);
  journal->checksum = FNV_START;
  journal->size_before = size_before;
  unsigned char head[HEAD_SIZE] = {};
  memcpy(head, head_magic, 8);
  // The low byte of the version; the seven bytes after it stay zero. check_journal reads all eight
  // as one number, so a nonzero byte among those seven gets the journal refused.
  head[8] = JOURNAL_VERSION;
  put_bytes(journal, head, sizeof head);
  return 1;
}

void journal_add(UndoJournal* journal, int64_t offset,
                 const unsigned char* original, size_t length) {
  unsigned char head[ENTRY_HEAD_SIZE];
  put_u64(head, (uint64_t)offset);
  put_u64(head + 8, (uint64_t)length);
  put_bytes(journal, head, sizeof head);
  put_bytes(journal, original, length);
  journal->entry_count++;
}

int journal_commit(UndoJournal* journal, int64_t size_after) {
  unsigned char trailer[TRAILER_SIZE];
  put_u64(trailer, journal->entry_count);
  put_u64(trailer + 8, (uint64_t)journal->size_before);
  put_u64(trailer + 16, (uint64_t)size_after);
  // These 24 bytes go through put_bytes so that the checksum covers the count and both sizes too.
  // It is final only after this call, hence the order.
  put_bytes(journal, trailer, 24);
  put_u64(trailer + 24, journal->checksum);
  memcpy(trailer + 32, trailer_magic, 8);
  // The checksum cannot cover itself, so it and the end mark bypass put_bytes. check_journal
  // leaves the same last 16 bytes out of its hash.
  if (fwrite(trailer + 24, 1, 16, journal->file) != 16) journal->error = 1;

  // The contents must be on the disk before the rename, or a crash could leave the final name on
  // an incomplete journal. The stream is closed even after an error.
  int ok = !journal->error && sync_stream(journal->file) == 0;
  if (fclose(journal->file) != 0) ok = 0;
  journal->file = nullptr;
  if (ok && rename_durably(journal->temp_name, journal->name) != 0) ok = 0;
  if (!ok) {
    fprintf(stderr, "%s: write error.\n", journal->temp_name);
    remove(journal->temp_name);
    free_names(journal);
    return 0;
  }
  // The names stay allocated after a success, since journal_finish needs the journal's name and
  // frees both.
  return 1;
}

int journal_finish(UndoJournal* journal) {
  // Removing the journal is what makes the write final: while it exists, journal_recover would put
  // the old bytes back over the new ones.
  int ok = remove_durably(journal->name) == 0;
  if (!ok) fprintf(stderr, "%s: unable to remove.\n", journal->name);
  free_names(journal);
  return ok;
}

void journal_abandon(UndoJournal* journal) {
  // An open stream marks a journal not yet committed. After a commit it is null, so only the names
  // are freed and the renamed journal stays.
  if (journal->file != nullptr) {
    fclose(journal->file);
    journal->file = nullptr;
    remove(journal->temp_name);
  }
  free_names(journal);
}

// Reads a whole file into memory. Returns the bytes (malloc'd) and sets
// *size, or null (*size -1 when it could not be read).
static unsigned char* read_whole(const char* name, int64_t* size) {
  *size = -1;
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return nullptr;
  int64_t n = stream_size(file);
  unsigned char* bytes = nullptr;
  if (n >= 0 && (uint64_t)n < SIZE_MAX) {
    // One byte for an empty file, since malloc(0) may return null and that would pass for a failed
    // read. check_journal then refuses the size of 0.
    bytes = (unsigned char*)malloc(n > 0 ? (size_t)n : 1);
    if (bytes != nullptr && read_at(file, 0, bytes, (size_t)n) == n) {
      *size = n;
    } else {
      free(bytes);
      bytes = nullptr;
    }
  }
  fclose(file);
  return bytes;
}

// What a journal holds, once checked.
struct CheckedJournal {
  uint64_t entry_count;
  int64_t size_before;
  int64_t size_after;
};

// Checks the layout and the checksum. Null when the journal is sound, else
// why it is not.
static const char* check_journal(const unsigned char* bytes, int64_t size,
                                 CheckedJournal* checked) {
  // The length is tested first: below 56 bytes the reads of the head and the trailer could leave
  // the buffer.
  if (size < HEAD_SIZE + TRAILER_SIZE || memcmp(bytes, head_magic, 8) != 0 ||
      get_u64(bytes + 8) != JOURNAL_VERSION)
    return "not a qj journal";
  const unsigned char* trailer = bytes + size - TRAILER_SIZE;
  if (memcmp(trailer + 32, trailer_magic, 8) != 0) return "torn (no trailer)";
  if (fnv1a(FNV_START, bytes, (size_t)size - 16) != get_u64(trailer + 24))
    return "torn or damaged (bad checksum)";
  checked->entry_count = get_u64(trailer);
  checked->size_before = (int64_t)get_u64(trailer + 8);
  checked->size_after = (int64_t)get_u64(trailer + 16);
  if (checked->size_before < 0 || checked->size_after < 0)
    return "damaged (bad sizes)";

  // Every entry must lie within the binary as the write left it, and the
  // entries must fill the space up to the trailer exactly.
  int64_t at = HEAD_SIZE;
  int64_t end = size - TRAILER_SIZE;
  uint64_t count = 0;
  while (at < end) {
    if (end - at < ENTRY_HEAD_SIZE) return "damaged (bad entry)";
    uint64_t offset = get_u64(bytes + at);
    uint64_t length = get_u64(bytes + at + 8);
    at += ENTRY_HEAD_SIZE;
    // Subtracting avoids the sum of offset and length, which could wrap. With a size before of
    // 10000, offset 9983 passes with length 17 but not with 18. The bound is the size before the
    // write, because only bytes that existed then are restored.
    if (length > (uint64_t)(end - at) ||
        offset > (uint64_t)checked->size_before ||
        length > (uint64_t)checked->size_before - offset)
      return "damaged (bad entry)";
    at += (int64_t)length;
    ++count;
  }
  if (count != checked->entry_count) return "damaged (bad entry count)";
  return nullptr;
}

// Writes the entries back into the binary. 0 when a write failed.
static int apply_entries(const unsigned char* bytes, int64_t size,
                         FILE* binary) {
  int64_t at = HEAD_SIZE;
  int64_t end = size - TRAILER_SIZE;
  // No bounds are tested here: the loop relies on check_journal having accepted these same bytes.
  while (at < end) {
    int64_t offset = (int64_t)get_u64(bytes + at);
    size_t length = (size_t)get_u64(bytes + at + 8);
    at += ENTRY_HEAD_SIZE;
    if (write_at(binary, offset, bytes + at, length) != 0) return 0;
    at += (int64_t)length;
  }
  return 1;
}

int journal_recover(const char* binary_name, FILE* binary) {
  char* name = journal_name(binary_name);
  char* temp_name = journal_temp_name(binary_name);
  if (name == nullptr || temp_name == nullptr) {
    free(name);
    free(temp_name);
    fputs("Not enough memory.\n", stderr);
    return RECOVER_FAILED;
  }
  // A journal never committed: the binary was not touched.
  if (name_kind(temp_name) != KIND_MISSING) remove(temp_name);
  free(temp_name);

  int result = RECOVER_NONE;
  if (name_kind(name) != KIND_MISSING) {
    int64_t size;
    unsigned char* bytes = read_whole(name, &size);
    CheckedJournal checked = {};
    int64_t binary_size = stream_size(binary);
    const char* fault = nullptr;
    if (bytes == nullptr) {
      fault = "unreadable";
    } else {
      fault = check_journal(bytes, size, &checked);
    }
    // The binary measures its size before the write, or more as far as the
    // write went; any other size means the journal is not of this file (or
    // the file was changed since).
    int64_t low = checked.size_before < checked.size_after
                      ? checked.size_before
                      : checked.size_after;
    // The larger of the two sizes: for 10000 before and 20000 after, 10000 + 20000 - 10000 =
    // 20000.
    int64_t high = checked.size_before + checked.size_after - low;
    if (fault == nullptr && (binary_size < low || binary_size > high))
      fault = "of another file (other size)";

    // The steps below stop at the first failure: entries, cut, sync, and only then the removal. A
    // crash before the removal leaves the journal, so the next recovery can write the same bytes
    // again. A binary that is now too short grows back only through entries reaching past its end.
    if (fault != nullptr) {
      fprintf(stderr,
              "qj: %s: journal %s, not applied; it is left alone.\n", name,
              fault);
      result = RECOVER_REFUSED;
    } else if (!apply_entries(bytes, size, binary) ||
               (binary_size > checked.size_before &&
                set_stream_size(binary, checked.size_before) != 0) ||
               sync_stream(binary) != 0) {
      fprintf(stderr, "%s: write error.\n", binary_name);
      result = RECOVER_FAILED;
    } else if (remove_durably(name) != 0) {
      // The binary already has its original bytes and size here, but the journal may still be
      // there, so this does not count as done.
      fprintf(stderr, "%s: unable to remove.\n", name);
      result = RECOVER_FAILED;
    } else {
      fprintf(stderr, "qj: %s restored from an interrupted write.\n",
              binary_name);
      result = RECOVER_DONE;
    }
    free(bytes);
  }
  free(name);
  return result;
}

// change_log.cc - the changes of an in-place write, in memory and then in a
// temporary file.
#include "driver/change_log.h"

#include <cstdlib>
#include <cstring>

#include "base/little_endian.h"

enum { HEAD = 24 };

// Moves what memory holds to the end of the file. 0 on a failure.
static int spill_memory(ChangeLog* log) {
  if (log->spill == nullptr) {
    log->spill = tmpfile();
    if (log->spill == nullptr) return 0;
    // Large blocks: the file can hold gigabytes.
    setvbuf(log->spill, nullptr, _IOFBF, 1 << 20);
  }
  if (fwrite(log->memory, 1, log->length, log->spill) != log->length)
    return 0;
  log->length = 0;
  log->joinable = 0;
  return 1;
}

int change_log_add(ChangeLog* log, int64_t offset,
                   const unsigned char* original, size_t original_length,
                   const unsigned char* fresh, size_t length) {
  if (log->memory == nullptr) {
    log->memory = (unsigned char*)malloc(CHANGE_LOG_MEMORY);
    if (log->memory == nullptr) return 0;
  }
  size_t size = HEAD + original_length + length;
  if (CHANGE_LOG_MEMORY - log->length < size) {
    if (!spill_memory(log)) return 0;
    // A change larger than memory goes straight to the file.
    if (size > CHANGE_LOG_MEMORY) {
      unsigned char head[HEAD];
      put_u64(head, (uint64_t)offset);
      put_u64(head + 8, length);
      put_u64(head + 16, original_length);
      if (fwrite(head, 1, HEAD, log->spill) != HEAD ||
          (original_length > 0 &&
           fwrite(original, 1, original_length, log->spill) !=
               original_length) ||
          fwrite(fresh, 1, length, log->spill) != length)
        return 0;
      ++log->count;
      log->joinable = 0;
      return 1;
    }
  }
  // The head is stored in place: one made on the stack and copied would be
  // read back before its stores have landed, which stalls.
  unsigned char* p = log->memory + log->length;
  put_u64(p, (uint64_t)offset);
  put_u64(p + 8, length);
  put_u64(p + 16, original_length);
  if (original_length > 0) memcpy(p + HEAD, original, original_length);
  memcpy(p + HEAD + original_length, fresh, length);
  log->joinable = original_length == 0;
  log->last_head = log->length;
  log->last_end = offset + (int64_t)length;
  log->length += size;
  ++log->count;
  return 1;
}

int change_log_append(ChangeLog* log, int64_t offset,
                      const unsigned char* fresh, size_t length) {
  if (log->joinable && offset == log->last_end &&
      CHANGE_LOG_MEMORY - log->length >= length) {
    unsigned char* head = log->memory + log->last_head;
    put_u64(head + 8, get_u64(head + 8) + length);
    memcpy(log->memory + log->length, fresh, length);
    log->length += length;
    log->last_end += (int64_t)length;
    return 1;
  }
  return change_log_add(log, offset, nullptr, 0, fresh, length);
}

int change_log_rewind(ChangeLog* log, ChangeReader* reader) {
  *reader = ChangeReader{};
  reader->log = log;
  reader->in_memory = log->spill == nullptr;
  if (log->spill != nullptr &&
      (fflush(log->spill) != 0 || fseek(log->spill, 0, SEEK_SET) != 0))
    return 0;
  return 1;
}

// Splits the change at `p` into *change.
static void take_change(const unsigned char* p, LoggedChange* change) {
  change->offset = (int64_t)get_u64(p);
  change->length = (size_t)get_u64(p + 8);
  change->original_length = (size_t)get_u64(p + 16);
  change->original = p + HEAD;
  change->fresh = p + HEAD + change->original_length;
}

// The bytes the file is read ahead by.
enum { READ_PIECE = 1 << 20 };

// Makes buffer[start..end) hold at least `need` bytes of the file, reading
// on from where it stands. 1 when it does; 0 at the end of the file (fewer
// bytes are there), -1 when a read failed or memory ran out.
static int read_ahead(ChangeReader* reader, size_t need) {
  size_t held = reader->end - reader->start;
  if (held >= need) return 1;
  if (reader->start > 0) {
    memmove(reader->buffer, reader->buffer + reader->start, held);
    reader->start = 0;
    reader->end = held;
  }
  size_t want = need > (size_t)READ_PIECE ? need : (size_t)READ_PIECE;
  if (want > reader->capacity) {
    unsigned char* grown = (unsigned char*)realloc(reader->buffer, want);
    if (grown == nullptr) return -1;
    reader->buffer = grown;
    reader->capacity = want;
  }
  FILE* spill = reader->log->spill;
  while (reader->end < need) {
    size_t got = fread(reader->buffer + reader->end, 1,
                       reader->capacity - reader->end, spill);
    reader->end += got;
    if (got == 0) return ferror(spill) ? -1 : 0;
  }
  return 1;
}

int change_log_next(ChangeReader* reader, LoggedChange* change) {
  ChangeLog* log = reader->log;
  if (!reader->in_memory) {
    int got = read_ahead(reader, HEAD);
    if (got > 0) {
      const unsigned char* head = reader->buffer + reader->start;
      size_t size = HEAD + (size_t)get_u64(head + 8) +
                    (size_t)get_u64(head + 16);
      // A change cut short by the end of the file is a read error.
      got = read_ahead(reader, size);
      if (got <= 0) return -1;
      take_change(reader->buffer + reader->start, change);
      reader->start += size;
      return 1;
    }
    if (got < 0 || reader->end != reader->start) return -1;
    reader->in_memory = 1;
  }
  if (reader->memory_at >= log->length) return 0;
  const unsigned char* p = log->memory + reader->memory_at;
  take_change(p, change);
  reader->memory_at += HEAD + change->original_length + change->length;
  return 1;
}

void change_reader_free(ChangeReader* reader) {
  free(reader->buffer);
  *reader = ChangeReader{};
}

void change_log_free(ChangeLog* log) {
  free(log->memory);
  if (log->spill != nullptr) fclose(log->spill);
  *log = ChangeLog{};
}

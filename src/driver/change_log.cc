// change_log.cc - the changes of an in-place write, in memory and then in a
// temporary file.
#include "driver/change_log.h"

#include <cstdlib>
#include <cstring>

// The longest head: three 64-bit varints.
enum { HEAD_MOST = 30 };

static unsigned char* put_varint(unsigned char* p, uint64_t value) {
  while (value >= 0x80) {
    *p++ = (unsigned char)(value | 0x80);
    value >>= 7;
  }
  *p++ = (unsigned char)value;
  return p;
}

// Reads a varint from p, before `end`. Null when it runs past end or past
// 64 bits (a damaged file).
static const unsigned char* get_varint(const unsigned char* p,
                                       const unsigned char* end,
                                       uint64_t* value) {
  if (p < end && *p < 0x80) {
    *value = *p;
    return p + 1;
  }
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return nullptr;
    unsigned char b = *p++;
    v |= (uint64_t)(b & 0x7f) << shift;
    if (b < 0x80) {
      *value = v;
      return p;
    }
  }
  return nullptr;
}

// Writes the head of a change at `offset` after one ending at
// `previous_end`; `direct` for one straight to the file, whose length is a
// varint. Returns the end of the head; *length_at, where the fixed length
// stands (for a change in memory).
static unsigned char* put_head(unsigned char* p, int64_t offset,
                               int64_t previous_end, size_t original_length,
                               size_t length, int direct,
                               unsigned char** length_at) {
  uint64_t distance = (uint64_t)offset - (uint64_t)previous_end;
  p = put_varint(p, distance << 1 ^ (uint64_t)((int64_t)distance >> 63));
  p = put_varint(p, (uint64_t)original_length << 1 | (uint64_t)direct);
  if (direct) return put_varint(p, length);
  uint32_t fixed = (uint32_t)length;
  *length_at = p;
  memcpy(p, &fixed, 4);
  return p + 4;
}

// Moves what memory holds to the end of the file. 0 on a failure.
static int spill_memory(ChangeLog* log) {
  if (log->spill == nullptr) {
    log->spill = tmpfile();
    if (log->spill == nullptr) {
      log->spill_failed = 1;
      return 0;
    }
    // Large blocks: the file can hold gigabytes.
    setvbuf(log->spill, nullptr, _IOFBF, 1 << 20);
  }
  if (fwrite(log->memory, 1, log->length, log->spill) != log->length) {
    log->spill_failed = 1;
    return 0;
  }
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
  size_t most = HEAD_MOST + original_length + length;
  if (CHANGE_LOG_MEMORY - log->length < most) {
    if (!spill_memory(log)) return 0;
    // A change larger than memory goes straight to the file.
    if (most > CHANGE_LOG_MEMORY) {
      unsigned char head[HEAD_MOST];
      unsigned char* unused;
      size_t head_length =
          (size_t)(put_head(head, offset, log->previous_end, original_length,
                            length, 1, &unused) -
                   head);
      if (fwrite(head, 1, head_length, log->spill) != head_length ||
          (original_length > 0 &&
           fwrite(original, 1, original_length, log->spill) !=
               original_length) ||
          fwrite(fresh, 1, length, log->spill) != length) {
        log->spill_failed = 1;
        return 0;
      }
      ++log->count;
      log->joinable = 0;
      log->previous_end = offset + (int64_t)length;
      return 1;
    }
  }
  // The head is written in place, where it stays.
  unsigned char* length_at;
  unsigned char* p = put_head(log->memory + log->length, offset,
                              log->previous_end, original_length, length, 0,
                              &length_at);
  if (original_length > 0) memcpy(p, original, original_length);
  memcpy(p + original_length, fresh, length);
  log->joinable = original_length == 0;
  log->last_length_at = (size_t)(length_at - log->memory);
  log->last_end = offset + (int64_t)length;
  log->previous_end = log->last_end;
  log->length = (size_t)(p + original_length + length - log->memory);
  ++log->count;
  return 1;
}

int change_log_append(ChangeLog* log, int64_t offset,
                      const unsigned char* fresh, size_t length) {
  if (log->joinable && offset == log->last_end &&
      CHANGE_LOG_MEMORY - log->length >= length) {
    // Memory is far below 4 GiB, so the joined length fits its 4 bytes.
    unsigned char* at = log->memory + log->last_length_at;
    uint32_t fixed;
    memcpy(&fixed, at, 4);
    fixed += (uint32_t)length;
    memcpy(at, &fixed, 4);
    memcpy(log->memory + log->length, fresh, length);
    log->length += length;
    log->last_end += (int64_t)length;
    log->previous_end = log->last_end;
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

// Reads the head at p, before `end`, into *change, after a change that
// ended at *previous_end. Returns where its original bytes begin, or null
// when the head runs past end. The change's sizes are checked by the caller.
static const unsigned char* take_head(const unsigned char* p,
                                      const unsigned char* end,
                                      int64_t previous_end,
                                      LoggedChange* change) {
  uint64_t zigzag, original;
  p = get_varint(p, end, &zigzag);
  if (p == nullptr) return nullptr;
  p = get_varint(p, end, &original);
  if (p == nullptr) return nullptr;
  uint64_t length;
  if (original & 1) {
    p = get_varint(p, end, &length);
    if (p == nullptr) return nullptr;
  } else {
    if (end - p < 4) return nullptr;
    uint32_t fixed;
    memcpy(&fixed, p, 4);
    length = fixed;
    p += 4;
  }
  uint64_t distance = zigzag >> 1 ^ (0 - (zigzag & 1));
  change->offset = (int64_t)((uint64_t)previous_end + distance);
  change->length = (size_t)length;
  change->original_length = (size_t)(original >> 1);
  return p;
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
    // The last head of the file may be shorter than the longest one.
    int got = read_ahead(reader, HEAD_MOST);
    if (got < 0) return -1;
    if (reader->end > reader->start) {
      const unsigned char* p = reader->buffer + reader->start;
      const unsigned char* body =
          take_head(p, reader->buffer + reader->end, reader->previous_end,
                    change);
      if (body == nullptr) return -1;
      size_t head = (size_t)(body - p);
      size_t size = head + change->original_length + change->length;
      // A change cut short by the end of the file is a read error.
      if (read_ahead(reader, size) <= 0) return -1;
      p = reader->buffer + reader->start;
      change->original = p + head;
      change->fresh = p + head + change->original_length;
      reader->start += size;
      reader->previous_end = change->offset + (int64_t)change->length;
      return 1;
    }
    reader->in_memory = 1;
  }
  if (reader->memory_at >= log->length) return 0;
  const unsigned char* p = log->memory + reader->memory_at;
  const unsigned char* end = log->memory + log->length;
  p = take_head(p, end, reader->previous_end, change);
  if (p == nullptr || (size_t)(end - p) < change->original_length ||
      (size_t)(end - p) - change->original_length < change->length)
    return -1;
  change->original = p;
  change->fresh = p + change->original_length;
  reader->memory_at = (size_t)(change->fresh + change->length - log->memory);
  reader->previous_end = change->offset + (int64_t)change->length;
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

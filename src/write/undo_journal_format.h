// undo_journal_format.h - what the writing and the recovery of the undo
// journal share: the sizes, the magic texts, the checksums, the base-128
// numbers and the cut of a range into pieces (see undo_journal.h for the
// layout). Internal to the journal.
#ifndef QJ_WRITE_UNDO_JOURNAL_FORMAT_H_
#define QJ_WRITE_UNDO_JOURNAL_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "write/undo_journal.h"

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
  MAX_PIECES = JOURNAL_ENTRY_MAX / (int)JOURNAL_PIECE + 1,
  JOURNAL_FILE_BUFFER = 1 << 20,
};

inline constexpr char head_magic[] = "qj-undo\n";  // 8 bytes
inline constexpr char trailer_magic[8] = {'q', 'j', '-', 'e',
                                         'n', 'd', '\n', 0};

inline constexpr uint64_t FNV_START = 14695981039346656037ull;
inline constexpr uint64_t FNV_PRIME = 1099511628211ull;

inline uint64_t fnv1a(uint64_t hash, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

inline uint32_t piece_checksum(const unsigned char* bytes, size_t n) {
  uint64_t hash = fnv1a(FNV_START, bytes, n);
  return (uint32_t)(hash ^ (hash >> 32));
}

// The length of the piece of a range that starts `at` bytes into the range
// at `offset`, of `length` bytes: up to the next multiple of JOURNAL_PIECE.
inline size_t piece_length(uint64_t offset, size_t at, size_t length) {
  uint64_t start = offset + at;
  size_t to_edge = (size_t)(JOURNAL_PIECE - start % JOURNAL_PIECE);
  return length - at < to_edge ? length - at : to_edge;
}

// The pieces of a range (offset + length must not overflow).
inline uint64_t piece_count(uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  return (offset + length - 1) / JOURNAL_PIECE - offset / JOURNAL_PIECE + 1;
}

#endif  // QJ_WRITE_UNDO_JOURNAL_FORMAT_H_

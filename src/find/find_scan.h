// find_scan.h - the occurrences of a pattern in bytes that come a piece at
// a time, in the order of their offsets.
//
// Each piece is searched where it lies, so that nothing is copied but the
// last few bytes of a piece: those where an occurrence may start that runs
// on into the next piece (fewer than the pattern's length). Occurrences may
// overlap: after one at P the next is looked for from P + 1.
#ifndef QJ_FIND_FIND_SCAN_H_
#define QJ_FIND_FIND_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "find/find_pattern.h"

struct FindScan {
  const FindPattern* pattern;
  const unsigned char* piece;  // the piece being searched
  size_t piece_length;
  size_t next;             // the first start in the piece not yet decided
  int64_t piece_position;  // the input position of piece[0]
  // The bytes just before the piece where an occurrence may still start,
  // and room for the start of the piece after them; carry_open while they
  // wait for this piece.
  unsigned char carry[2 * MAX_FIND_BYTES];
  size_t carry_length;
  int carry_open;
};

// Starts a scan for `pattern`, which must have been planned and outlive it.
void find_start(FindScan* scan, const FindPattern* pattern);

// Gives the next n bytes of the input, at input position `position`: the
// bytes just after the last piece, unless the scan has just been started or
// restarted. They must stay where they are until find_in_piece returns 0.
void find_give_piece(FindScan* scan, const unsigned char* piece, size_t n,
                     int64_t position);

// The next occurrence that the bytes given so far hold whole: 1 with its
// input position in *at; 0 when the piece holds no more, and the scan keeps
// what it needs of its last bytes for the next piece.
int find_in_piece(FindScan* scan, int64_t* at);

// Forgets the bytes kept from the pieces before: the next piece starts the
// search afresh (after the caller has moved the input).
void find_restart(FindScan* scan);

#endif  // QJ_FIND_FIND_SCAN_H_

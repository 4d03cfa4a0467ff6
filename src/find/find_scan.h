// find_scan.h - the occurrences of a pattern in an input stream, one at a
// time, in the order of their offsets.
//
// The scan takes the bytes the stream has at hand a piece at a time and
// searches each where it lies, so that nothing is copied but the last few
// bytes of a piece: those where an occurrence may start that runs on into
// the next piece (fewer than the pattern's length). Occurrences may
// overlap: after one at P the next is looked for from P + 1. Memory stays
// that of the stream and the scan, whatever the input's size.
#ifndef QJ_FIND_FIND_SCAN_H_
#define QJ_FIND_FIND_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "find/find_pattern.h"
#include "platform/in_stream.h"

enum : size_t { FIND_ANY_PIECE = (size_t)-1 };

struct FindScan {
  const FindPattern* pattern;
  InStream* in;
  int64_t limit;       // the stream position where searching stops
  size_t piece_limit;  // most bytes searched as one piece
  // The bytes just before the stream's position where an occurrence may
  // still start, and room for the start of the next piece after them.
  unsigned char carry[2 * MAX_FIND_BYTES];
  size_t carry_length;
};

// Starts a scan of `in` from where it stands, up to the stream position
// `limit` (INT64_MAX: its end): an occurrence must end by then. The
// pattern must have been planned and outlive the scan. `piece_limit`
// bounds the pieces (FIND_ANY_PIECE: as the stream has them); the tests
// make them small, to put the pieces' ends everywhere.
void find_start(FindScan* scan, const FindPattern* pattern, InStream* in,
                int64_t limit, size_t piece_limit = FIND_ANY_PIECE);

// The next occurrence: 1 with its stream position in *at, or 0 at the end
// of the input or the limit (a read error then leaves in->error set). After
// an occurrence the stream stands at most at *at + the pattern's length.
int find_next(FindScan* scan, int64_t* at);

// Goes on from where the stream stands now, after the caller has moved it
// (to just after the last occurrence, say, after dumping from it): the
// occurrences from there on are found, those before it are not.
void find_restart(FindScan* scan);

#endif  // QJ_FIND_FIND_SCAN_H_

// find_scan.cc - the occurrences of a pattern in an input stream.
//
// The scan keeps one promise between calls: carry[0..carry_length) are the
// bytes just before the stream's position, every start before them has
// been decided (reported, or found not to match), and no start within them
// has. A start is decided once the pattern's length of bytes from it is at
// hand; the carry is therefore shorter than the pattern.
#include "find/find_scan.h"

#include <cstring>

#include "find/find_search.h"

void find_start(FindScan* scan, const FindPattern* pattern, InStream* in,
                int64_t limit, size_t piece_limit) {
  scan->pattern = pattern;
  scan->in = in;
  scan->limit = limit;
  scan->piece_limit = piece_limit > 0 ? piece_limit : 1;
  scan->carry_length = 0;
}

void find_restart(FindScan* scan) { scan->carry_length = 0; }

// Decides the starts in the carry with the first n bytes of the next piece.
// Returns 1 with *i when one matches (the carry then keeps the starts after
// it); else 0, with the carry holding the starts still undecided, the n
// bytes among them when there are fewer than the pattern needs.
static int search_carry(FindScan* scan, const unsigned char* piece, size_t n,
                        size_t* i, int* took_piece) {
  const size_t length = (size_t)scan->pattern->length;
  const size_t c = scan->carry_length;
  const size_t head = n < length - 1 ? n : length - 1;
  memcpy(scan->carry + c, piece, head);
  const size_t joined = c + head;
  size_t at = find_first(scan->pattern, scan->carry, joined);
  *took_piece = 0;
  if (at != FIND_NONE && at < c) {
    memmove(scan->carry, scan->carry + at + 1, c - at - 1);
    scan->carry_length = c - at - 1;
    *i = at;
    return 1;
  }
  if (head == length - 1) {
    // Every start in the carry had all its bytes: none matched. One found
    // beyond it starts in the piece, where the piece's search finds it.
    scan->carry_length = 0;
    return 0;
  }
  // The whole (short) piece joins the carry; the starts without all their
  // bytes yet stay undecided.
  size_t keep_from = joined >= length ? joined - length + 1 : 0;
  memmove(scan->carry, scan->carry + keep_from, joined - keep_from);
  scan->carry_length = joined - keep_from;
  *took_piece = 1;
  return 0;
}

int find_next(FindScan* scan, int64_t* at) {
  const FindPattern* pattern = scan->pattern;
  const size_t length = (size_t)pattern->length;
  InStream* in = scan->in;
  for (;;) {
    const int64_t position = in_tell(in);
    if (position >= scan->limit) return 0;
    size_t n = in_fill(in);
    if (n == 0) return 0;
    if ((uint64_t)n > (uint64_t)(scan->limit - position))
      n = (size_t)(scan->limit - position);
    if (n > scan->piece_limit) n = scan->piece_limit;
    const unsigned char* piece = in_bytes(in);

    if (scan->carry_length > 0) {
      size_t i;
      int took_piece;
      const int64_t carry_start = position - (int64_t)scan->carry_length;
      if (search_carry(scan, piece, n, &i, &took_piece)) {
        *at = carry_start + (int64_t)i;
        return 1;
      }
      if (took_piece) {
        in_consume(in, n);
        continue;
      }
    }

    size_t i = find_first(pattern, piece, n);
    if (i != FIND_NONE) {
      *at = position + (int64_t)i;
      in_consume(in, i + 1);
      return 1;
    }
    // The last starts of the piece wait for the bytes of the next.
    size_t keep = n < length - 1 ? n : length - 1;
    memcpy(scan->carry, piece + n - keep, keep);
    scan->carry_length = keep;
    in_consume(in, n);
  }
}

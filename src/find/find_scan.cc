// find_scan.cc - the occurrences of a pattern in bytes that come a piece at
// a time.
//
// The scan keeps one promise between pieces: carry[0..carry_length) are the
// bytes just before the piece, every start before them has been decided
// (reported, or found not to match), and no start within them has. A start
// is decided once the pattern's length of bytes from it is at hand, so the
// carry is shorter than the pattern.
#include "find/find_scan.h"

#include <cstring>

#include "find/find_search.h"

void find_start(FindScan* scan, const FindPattern* pattern) {
  scan->pattern = pattern;
  scan->piece = nullptr;
  scan->piece_length = 0;
  scan->next = 0;
  scan->piece_position = 0;
  scan->carry_length = 0;
  scan->carry_open = 0;
}

void find_restart(FindScan* scan) {
  scan->carry_length = 0;
  scan->carry_open = 0;
  scan->piece_length = 0;
  scan->next = 0;
}

void find_give_piece(FindScan* scan, const unsigned char* piece, size_t n,
                     int64_t position) {
  scan->piece = piece;
  scan->piece_length = n;
  scan->next = 0;
  scan->piece_position = position;
  scan->carry_open = scan->carry_length > 0;
}

// Decides the starts in the carry with the first bytes of the piece.
// Returns 1 with *at when one matches (the carry then keeps the starts
// after it, still open); else 0, the carry closed: emptied when every start
// in it had all its bytes, or else, for a piece shorter than that, holding
// the starts still undecided with the piece's bytes among them (the piece
// is then used up).
static int search_carry(FindScan* scan, int64_t* at) {
  const size_t length = (size_t)scan->pattern->length;
  const size_t n = scan->piece_length;
  const size_t c = scan->carry_length;
  const size_t head = n < length - 1 ? n : length - 1;
  memcpy(scan->carry + c, scan->piece, head);
  const size_t joined = c + head;
  size_t i = find_first(scan->pattern, scan->carry, joined);
  if (i != FIND_NONE && i < c) {
    *at = scan->piece_position - (int64_t)c + (int64_t)i;
    memmove(scan->carry, scan->carry + i + 1, c - i - 1);
    scan->carry_length = c - i - 1;
    return 1;
  }
  scan->carry_open = 0;
  if (head == length - 1) {
    // None in the carry matched; one found beyond it starts in the piece,
    // where the piece's own search finds it.
    scan->carry_length = 0;
    return 0;
  }
  size_t keep_from = joined >= length ? joined - length + 1 : 0;
  memmove(scan->carry, scan->carry + keep_from, joined - keep_from);
  scan->carry_length = joined - keep_from;
  scan->next = n;
  return 0;
}

int find_in_piece(FindScan* scan, int64_t* at) {
  if (scan->carry_open && search_carry(scan, at)) return 1;
  const size_t n = scan->piece_length;
  if (scan->next >= n) return 0;
  size_t i =
      find_first(scan->pattern, scan->piece + scan->next, n - scan->next);
  if (i != FIND_NONE) {
    *at = scan->piece_position + (int64_t)(scan->next + i);
    scan->next += i + 1;
    return 1;
  }
  // The starts left without all their bytes wait for the next piece. They
  // all lie at or after `next`: a hit at i had its bytes, i + length <= n.
  const size_t length = (size_t)scan->pattern->length;
  size_t keep_from = n >= length - 1 ? n - (length - 1) : 0;
  memcpy(scan->carry, scan->piece + keep_from, n - keep_from);
  scan->carry_length = n - keep_from;
  scan->next = n;
  return 0;
}

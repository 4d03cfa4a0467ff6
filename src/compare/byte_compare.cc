// byte_compare.cc - where two byte buffers differ, and the runs of
// differing bytes over a stream of blocks.
#include "compare/byte_compare.h"

#include <bit>
#include <cstring>

#include "platform/cpu_features.h"

// An 8-byte word from unaligned memory.
static inline uint64_t load_word(const unsigned char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// The index, in memory order, of the first byte of the word that is not
// zero; the word is not zero.
static inline size_t first_marked_byte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little)
    return (size_t)std::countr_zero(mask) / 8;
  else
    return (size_t)std::countl_zero(mask) / 8;
}

// The high bit (0x80) of each byte of x that is zero, and nothing else: the
// sum of the low seven bits carries into the high bit of each byte that has
// any of them set, and no carry crosses into the next byte.
static inline uint64_t zero_bytes(uint64_t x) {
  const uint64_t lows = 0x7f7f7f7f7f7f7f7full;
  return ~(((x & lows) + lows) | x | lows);
}

size_t first_difference(const unsigned char* a, const unsigned char* b,
                        size_t n) {
  size_t i = 0;
#ifdef QJ_SSE2
  // Four vectors a step, tested together: equal data costs a load, a compare
  // and an AND per 16 bytes, and one test per 64.
  for (; i + 64 <= n; i += 64) {
    __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + i)),
                                _mm_loadu_si128((const __m128i*)(b + i)));
    __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + i + 16)),
                                _mm_loadu_si128((const __m128i*)(b + i + 16)));
    __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + i + 32)),
                                _mm_loadu_si128((const __m128i*)(b + i + 32)));
    __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + i + 48)),
                                _mm_loadu_si128((const __m128i*)(b + i + 48)));
    __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    if (_mm_movemask_epi8(all) == 0xffff) continue;
    // The 64 bytes hold a difference: find it a vector at a time.
    const __m128i parts[4] = {e0, e1, e2, e3};
    for (int k = 0; k < 4; ++k) {
      unsigned differ = ~(unsigned)_mm_movemask_epi8(parts[k]) & 0xffffu;
      if (differ != 0)
        return i + 16 * (size_t)k + (size_t)std::countr_zero(differ);
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t x = load_word(a + i) ^ load_word(b + i);
    if (x != 0) return i + first_marked_byte(x);
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

size_t first_match(const unsigned char* a, const unsigned char* b, size_t n) {
  size_t i = 0;
  // Runs are mostly a byte or two long: look at those first.
  for (; i < n && i < 8; ++i)
    if (a[i] == b[i]) return i;
#ifdef QJ_SSE2
  for (; i + 16 <= n; i += 16) {
    __m128i e = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + i)),
                               _mm_loadu_si128((const __m128i*)(b + i)));
    unsigned same = (unsigned)_mm_movemask_epi8(e);
    if (same != 0) return i + (size_t)std::countr_zero(same);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t zeros = zero_bytes(load_word(a + i) ^ load_word(b + i));
    if (zeros != 0) return i + first_marked_byte(zeros);
  }
  for (; i < n; ++i)
    if (a[i] == b[i]) return i;
  return n;
}

void run_scan_begin(RunScan* scan, int64_t position, int64_t show_limit,
                    unsigned char* old_kept, unsigned char* new_kept,
                    void (*take)(void* context, const ByteRun* run),
                    void* context) {
  *scan = RunScan{};
  scan->position = position;
  scan->show_limit = show_limit;
  scan->old_kept = old_kept;
  scan->new_kept = new_kept;
  scan->run_offset = -1;
  scan->take = take;
  scan->context = context;
}

// Hands the open run to the taker and counts it.
static void close_run(RunScan* scan) {
  int64_t shown =
      scan->run_length < scan->show_limit ? scan->run_length : scan->show_limit;
  ByteRun run = {scan->run_offset, scan->run_length, scan->old_kept,
                 scan->new_kept, shown};
  scan->bytes_differ += scan->run_length;
  scan->runs += 1;
  scan->run_offset = -1;
  scan->take(scan->context, &run);
}

// Adds a[0..n) and b[0..n), all differing, to the open run.
static void extend_run(RunScan* scan, const unsigned char* a,
                       const unsigned char* b, size_t n) {
  int64_t room = scan->show_limit - scan->run_length;
  if (room > 0) {
    size_t k = (int64_t)n < room ? n : (size_t)room;
    unsigned char* old_kept = scan->old_kept + scan->run_length;
    unsigned char* new_kept = scan->new_kept + scan->run_length;
    // Most runs are a byte or two: a call to memcpy would cost more.
    if (k <= 4) {
      for (size_t i = 0; i < k; ++i) {
        old_kept[i] = a[i];
        new_kept[i] = b[i];
      }
    } else {
      memcpy(old_kept, a, k);
      memcpy(new_kept, b, k);
    }
  }
  scan->run_length += (int64_t)n;
}

// A bit for each of the 64 bytes at a and b, set where they differ (bit j
// for byte j).
static inline uint64_t difference_mask(const unsigned char* a,
                                       const unsigned char* b) {
#ifdef QJ_SSE2
  uint64_t same = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i e = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(a + 16 * k)),
                               _mm_loadu_si128((const __m128i*)(b + 16 * k)));
    same |= (uint64_t)(unsigned)_mm_movemask_epi8(e) << (16 * k);
  }
  return ~same;
#else
  uint64_t mask = 0;
  for (int j = 0; j < 64; ++j) mask |= (uint64_t)(a[j] != b[j]) << j;
  return mask;
#endif
}

// The runs of 64 bytes at a and b (at `at` in the block) from their mask of
// differences: the open run goes on through the mask's low ones, every other
// run starts at a one after a zero, and one that reaches the top bit stays
// open. Bits are taken low to high, so runs close in offset order.
static void scan_mask(RunScan* scan, const unsigned char* a,
                      const unsigned char* b, size_t at, uint64_t mask) {
  if (scan->run_offset >= 0) {
    int k = std::countr_one(mask);
    extend_run(scan, a + at, b + at, (size_t)k);
    if (k == 64) return;
    close_run(scan);
    mask &= ~(((uint64_t)1 << k) - 1);
  }
  while (mask != 0) {
    int start = std::countr_zero(mask);
    int length = std::countr_one(mask >> start);
    scan->run_offset = scan->position + (int64_t)(at + (size_t)start);
    scan->run_length = 0;
    extend_run(scan, a + at + start, b + at + start, (size_t)length);
    if (start + length == 64) return;
    close_run(scan);
    mask &= ~((((uint64_t)1 << length) - 1) << start);
  }
}

void run_scan_block(RunScan* scan, const unsigned char* a,
                    const unsigned char* b, size_t n) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t mask = difference_mask(a + i, b + i);
    // Equal bytes close the open run at once, and that is all they do.
    if (mask == 0 && scan->run_offset < 0) continue;
    scan_mask(scan, a, b, i, mask);
  }
  // The last bytes of the block, one at a time.
  for (; i < n; ++i) {
    if (a[i] != b[i]) {
      if (scan->run_offset < 0) {
        scan->run_offset = scan->position + (int64_t)i;
        scan->run_length = 0;
      }
      extend_run(scan, a + i, b + i, 1);
    } else if (scan->run_offset >= 0) {
      close_run(scan);
    }
  }
  scan->position += (int64_t)n;
}

void run_scan_end(RunScan* scan) {
  if (scan->run_offset >= 0) close_run(scan);
}

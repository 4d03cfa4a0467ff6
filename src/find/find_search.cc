// find_search.cc - the search for a pattern in bytes held in memory.
//
// Each start position is tested first at the pattern's two rarest
// positions (first and second), and only one that passes both is compared
// whole. With SSE2 that test is made for 32 starts at once (64 with AVX2,
// where the processor has it): two loads at each of the two positions,
// masked and compared with the byte wanted, the four results folded into
// one bit mask of the starts to compare. A pattern with one byte that must
// be there goes to memchr.
#include "find/find_search.h"

#include <cstdint>
#include <cstring>

#include "platform/cpu_features.h"

int pattern_matches_at(const FindPattern* pattern, const unsigned char* at) {
  if (pattern->literal)
    return memcmp(at, pattern->bytes, (size_t)pattern->length) == 0;
  for (int i = 0; i < pattern->length; ++i)
    if ((at[i] & pattern->mask[i]) != pattern->bytes[i]) return 0;
  return 1;
}

// The plain loop over the starts from..last (inclusive).
static size_t find_plain(const FindPattern* pattern, const unsigned char* data,
                         size_t from, size_t last) {
  const int a = pattern->first;
  const int b = pattern->second >= 0 ? pattern->second : a;
  const unsigned char mask_a = pattern->mask[a], byte_a = pattern->bytes[a];
  const unsigned char mask_b = pattern->mask[b], byte_b = pattern->bytes[b];
  for (size_t s = from; s <= last; ++s) {
    if ((data[s + a] & mask_a) == byte_a && (data[s + b] & mask_b) == byte_b &&
        pattern_matches_at(pattern, data + s))
      return s;
  }
  return FIND_NONE;
}

// One byte that must be there: memchr finds it. Any other positions may
// hold anything, but the letter mask needs the general loop.
static size_t find_one_byte(const FindPattern* pattern,
                            const unsigned char* data, size_t last) {
  const int a = pattern->first;
  const void* hit = memchr(data + a, pattern->bytes[a], last + 1);
  if (hit == nullptr) return FIND_NONE;
  return (size_t)((const unsigned char*)hit - data) - (size_t)a;
}

#ifdef QJ_SSE2
// The starts from 0 while 32 of them fit before `last`, 32 at a time; the
// rest (fewer than 32) are left to the plain loop. *done gets where that
// loop is to go on.
static size_t find_vector(const FindPattern* pattern, const unsigned char* data,
                          size_t last, size_t* done) {
  const int a = pattern->first;
  const int b = pattern->second >= 0 ? pattern->second : a;
  const __m128i mask_a = _mm_set1_epi8((char)pattern->mask[a]);
  const __m128i byte_a = _mm_set1_epi8((char)pattern->bytes[a]);
  const __m128i mask_b = _mm_set1_epi8((char)pattern->mask[b]);
  const __m128i byte_b = _mm_set1_epi8((char)pattern->bytes[b]);
  size_t s = 0;
  // The loads reach start s + 31 at position b: s + 31 <= last keeps them
  // within the data, since last + b < n.
  for (; last >= 31 && s <= last - 31; s += 32) {
    const unsigned char* pa = data + s + a;
    const unsigned char* pb = data + s + b;
    __m128i a0 = _mm_loadu_si128((const __m128i*)pa);
    __m128i a1 = _mm_loadu_si128((const __m128i*)(pa + 16));
    __m128i b0 = _mm_loadu_si128((const __m128i*)pb);
    __m128i b1 = _mm_loadu_si128((const __m128i*)(pb + 16));
    __m128i e0 =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a0, mask_a), byte_a),
                      _mm_cmpeq_epi8(_mm_and_si128(b0, mask_b), byte_b));
    __m128i e1 =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a1, mask_a), byte_a),
                      _mm_cmpeq_epi8(_mm_and_si128(b1, mask_b), byte_b));
    unsigned bits =
        (unsigned)_mm_movemask_epi8(e0) | (unsigned)_mm_movemask_epi8(e1) << 16;
    while (bits != 0) {
      size_t at = s + (size_t)__builtin_ctz(bits);
      if (pattern_matches_at(pattern, data + at)) return at;
      bits &= bits - 1;
    }
  }
  *done = s;
  return FIND_NONE;
}
#endif

#ifdef QJ_HEX_VECTOR
// find_vector with AVX2: 64 starts at a time.
__attribute__((target("avx2"))) static size_t find_vector_avx2(
    const FindPattern* pattern, const unsigned char* data, size_t last,
    size_t* done) {
  const int a = pattern->first;
  const int b = pattern->second >= 0 ? pattern->second : a;
  const __m256i mask_a = _mm256_set1_epi8((char)pattern->mask[a]);
  const __m256i byte_a = _mm256_set1_epi8((char)pattern->bytes[a]);
  const __m256i mask_b = _mm256_set1_epi8((char)pattern->mask[b]);
  const __m256i byte_b = _mm256_set1_epi8((char)pattern->bytes[b]);
  size_t s = 0;
  for (; last >= 63 && s <= last - 63; s += 64) {
    const unsigned char* pa = data + s + a;
    const unsigned char* pb = data + s + b;
    __m256i a0 = _mm256_loadu_si256((const __m256i*)pa);
    __m256i a1 = _mm256_loadu_si256((const __m256i*)(pa + 32));
    __m256i b0 = _mm256_loadu_si256((const __m256i*)pb);
    __m256i b1 = _mm256_loadu_si256((const __m256i*)(pb + 32));
    __m256i e0 = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(a0, mask_a), byte_a),
        _mm256_cmpeq_epi8(_mm256_and_si256(b0, mask_b), byte_b));
    __m256i e1 = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_and_si256(a1, mask_a), byte_a),
        _mm256_cmpeq_epi8(_mm256_and_si256(b1, mask_b), byte_b));
    uint64_t bits = (uint64_t)(uint32_t)_mm256_movemask_epi8(e0) |
                    (uint64_t)(uint32_t)_mm256_movemask_epi8(e1) << 32;
    while (bits != 0) {
      size_t at = s + (size_t)__builtin_ctzll(bits);
      if (pattern_matches_at(pattern, data + at)) return at;
      bits &= bits - 1;
    }
  }
  *done = s;
  return FIND_NONE;
}
#endif

size_t find_first(const FindPattern* pattern, const unsigned char* data,
                  size_t n, int vectors) {
  const size_t length = (size_t)pattern->length;
  if (n < length) return FIND_NONE;
  const size_t last = n - length;
  // A pattern of nothing but "??" matches everywhere.
  if (pattern->first < 0) return 0;
  if (!vectors) return find_plain(pattern, data, 0, last);
  if (pattern->second < 0 && pattern->mask[pattern->first] == 0xff)
    return find_one_byte(pattern, data, last);
  size_t from = 0;
  size_t hit = FIND_NONE;
#ifdef QJ_HEX_VECTOR
  if (has_avx2()) hit = find_vector_avx2(pattern, data, last, &from);
#endif
#ifdef QJ_SSE2
  // What AVX2 left is fewer than 64 starts, or all of them without it.
  if (hit == FIND_NONE) {
    size_t more = 0;
    if (last >= from)
      hit = find_vector(pattern, data + from, last - from, &more);
    if (hit != FIND_NONE) return from + hit;
    from += more;
  }
#endif
  if (hit != FIND_NONE) return hit;
  return find_plain(pattern, data, from, last);
}

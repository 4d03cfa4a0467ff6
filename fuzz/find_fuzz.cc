// find_fuzz.cc - the search of --find against a naive one. The first byte
// chooses the pattern's length and the size of the pieces; the pattern's
// bytes follow, each with a byte choosing its mask; the rest is the data.
// With the first byte's top bit set the pattern is text instead, up to the
// first line end, read by parse_find_pattern. The fast search of the data
// (held in a buffer of exactly its size, so that a read past it is caught)
// must find the first occurrence that the naive loop finds, and a scan in
// pieces every occurrence, once and in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "find/find_input.h"
#include "find/find_pattern.h"
#include "find/find_search.h"
#include "platform/in_stream.h"

static std::vector<int64_t> naive_hits(const FindPattern& pattern,
                                       const unsigned char* data, size_t n) {
  std::vector<int64_t> hits;
  const size_t m = (size_t)pattern.length;
  for (size_t i = 0; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && (data[i + k] & pattern.mask[k]) == pattern.bytes[k]) ++k;
    if (k == m) hits.push_back((int64_t)i);
  }
  return hits;
}

static const unsigned char masks[] = {0xff, 0xff, 0xff, 0, LETTER_MASK};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  static FindPattern pattern;

  if (choice & 0x80) {
    const uint8_t* line = (const uint8_t*)memchr(p, '\n', (size_t)(end - p));
    if (line == nullptr) return 0;
    std::string text((const char*)p, (size_t)(line - p));
    if (strlen(text.c_str()) != text.size()) return 0;
    if (parse_find_pattern(&pattern, text.c_str(), choice & 1, 0) != STATUS_OK)
      return 0;
    p = line + 1;
  } else {
    int length = 1 + (int)(choice & 0x3f);
    if (end - p < 2 * length) return 0;
    pattern.length = length;
    for (int i = 0; i < length; ++i) {
      pattern.bytes[i] = p[2 * i];
      pattern.mask[i] = masks[p[2 * i + 1] % sizeof masks];
    }
    plan_find_pattern(&pattern);
    p += 2 * length;
  }

  const size_t n = (size_t)(end - p);
  unsigned char* bytes = (unsigned char*)malloc(n > 0 ? n : 1);
  if (bytes == nullptr) return 0;
  if (n > 0) memcpy(bytes, p, n);
  std::vector<int64_t> want = naive_hits(pattern, bytes, n);

  size_t first = want.empty() ? FIND_NONE : (size_t)want[0];
  if (find_first(&pattern, bytes, n, 1) != first) abort();
  if (find_first(&pattern, bytes, n, 0) != first) abort();

  // Pieces of 1 to 64 bytes, or as the stream has them.
  size_t piece =
      ((choice >> 1) & 0x3f) == 0x3f ? FIND_CHUNK : 1 + ((choice >> 1) & 0x3f);
  InStream in;
  in_open_memory(&in, bytes, n);
  FindInput input;
  find_open_stream(&input, &pattern, &in, INT64_MAX, piece);
  std::vector<int64_t> got;
  int64_t at;
  while (find_next(&input, &at)) got.push_back(at);
  if (got != want) abort();
  free(bytes);
  return 0;
}

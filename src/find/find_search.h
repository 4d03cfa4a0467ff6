// find_search.h - the search for a pattern in bytes held in memory.
#ifndef QJ_FIND_FIND_SEARCH_H_
#define QJ_FIND_FIND_SEARCH_H_

#include <cstddef>

#include "find/find_pattern.h"

enum : size_t { FIND_NONE = (size_t)-1 };

// 1 when the pattern matches the bytes at `at` (pattern->length of them).
int pattern_matches_at(const FindPattern* pattern, const unsigned char* at);

// The first position i of data[0..n) where the pattern matches with all its
// bytes before n (i + length <= n), or FIND_NONE. The pattern must have
// been planned (plan_find_pattern). With `vectors` 0 it takes the plain
// loop only, as the tests do to check the vector one against it.
size_t find_first(const FindPattern* pattern, const unsigned char* data,
                  size_t n, int vectors = 1);

#endif  // QJ_FIND_FIND_SEARCH_H_

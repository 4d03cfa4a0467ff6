// little_endian.h - whole numbers stored as little-endian bytes, the order
// of qj's own files (journals, the change log), whatever the machine's.
#ifndef QJ_BASE_LITTLE_ENDIAN_H_
#define QJ_BASE_LITTLE_ENDIAN_H_

#include <cstdint>

inline void put_u64(unsigned char* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(value >> (8 * i));
}

inline uint64_t get_u64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

inline void put_u32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(value >> (8 * i));
}

inline uint32_t get_u32(const unsigned char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

#endif  // QJ_BASE_LITTLE_ENDIAN_H_

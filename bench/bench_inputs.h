// bench_inputs.h - the input files the benchmarks share, made in temporary
// files that the page cache keeps.
#ifndef QJ_BENCH_BENCH_INPUTS_H_
#define QJ_BENCH_BENCH_INPUTS_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// A temporary file of `n` random bytes (the same bytes every run), written
// from offset `start` (a hole before it); null when none can be made.
inline FILE* random_bytes_file(size_t n, int64_t start = 0) {
  FILE* file = tmpfile();
  if (file == nullptr) return nullptr;
  std::vector<unsigned char> bytes(n);
  std::mt19937 random(12345);
  for (unsigned char& b : bytes) b = (unsigned char)random();
  if (start != 0) fseeko(file, start, SEEK_SET);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fflush(file);
  return file;
}

// A temporary file of `n` bytes of records of four signed words, two floats
// and a double, as "4-w;2f;d" reads them. Random bytes would make floats too
// wide for their buffer, so the values are drawn from ranges a measurement
// file might hold.
inline FILE* mixed_records_file(size_t n) {
  FILE* file = tmpfile();
  if (file == nullptr) return nullptr;
  std::vector<unsigned char> bytes(n);
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
  std::uniform_real_distribution<double> doubles(-1e6, 1e6);
  for (size_t at = 0; at + 24 <= bytes.size(); at += 24) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = (unsigned char)random();
    float f[2] = {floats(random), floats(random)};
    double d = doubles(random);
    memcpy(&bytes[at + 8], f, 8);
    memcpy(&bytes[at + 16], &d, 8);
  }
  fwrite(bytes.data(), 1, bytes.size(), file);
  fflush(file);
  return file;
}

#endif  // QJ_BENCH_BENCH_INPUTS_H_

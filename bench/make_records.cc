// make_records.cc - writes binary records of four signed words, two floats
// and a double, as "4-w;2f;d" reads them, for bench/compare.sh.
//
// Usage: qj_make_records MIB [floats] > file
//
// With "floats" the file holds only floats, within +-1000, for "f".
//
// Random bytes would make floats far too wide for their line, so the values
// are drawn from ranges a measurement file might hold: words of any value,
// floats within +-1000 and doubles within +-1e6. The numbers are the same
// on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  long mib = argc > 1 ? strtol(argv[1], nullptr, 10) : 0;
  int only_floats = argc == 3 && strcmp(argv[2], "floats") == 0;
  if ((argc != 2 && !only_floats) || mib < 1) {
    fputs("usage: qj_make_records MIB [floats] > file\n", stderr);
    return 1;
  }
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
  if (only_floats) {
    std::vector<float> block(65536);
    for (size_t left = (size_t)mib << 18; left > 0;) {
      size_t n = left < block.size() ? left : block.size();
      for (size_t i = 0; i < n; ++i) block[i] = floats(random);
      if (fwrite(block.data(), 4, n, stdout) != n) return 2;
      left -= n;
    }
    return fflush(stdout) == 0 ? 0 : 2;
  }
  std::uniform_real_distribution<double> doubles(-1e6, 1e6);
  const size_t records = ((size_t)mib << 20) / 24;
  std::vector<unsigned char> block(24 * 4096);
  size_t done = 0;
  while (done < records) {
    size_t n = records - done < 4096 ? records - done : 4096;
    for (size_t r = 0; r < n; ++r) {
      unsigned char* at = &block[24 * r];
      for (int i = 0; i < 8; ++i) at[i] = (unsigned char)random();
      float f[2] = {floats(random), floats(random)};
      double d = doubles(random);
      memcpy(at + 8, f, 8);
      memcpy(at + 16, &d, 8);
    }
    if (fwrite(block.data(), 24, n, stdout) != n) return 2;
    done += n;
  }
  return fflush(stdout) == 0 ? 0 : 2;
}

// text_scan_bench.cc - speed of the hex read-back and of the integer and
// double scanners over a few megabytes of text held in a temporary file,
// each next to the fscanf loop that it replaces. The rate shown is of text
// read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/hex_read_back.h"
#include "write/text_scan.h"

namespace {

// A multiple of both 16 and 8, so the last line of each text ends in a newline. At a fixed size
// per value with its separator, the texts take 3 MiB (hex, 3 bytes), 12 MiB (integers, 12 bytes)
// and 15 MiB (doubles, 15 bytes).
constexpr int TEXT_VALUES = 1 << 20;

// Leaves the file position at the end of the text, so a reader must rewind first. The system
// removes the file once it is closed or the program ends.
FILE* file_of(const std::string& text) {
  FILE* file = tmpfile();
  if (file == nullptr) return nullptr;
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  return file;
}

// A hex dump as -x -o writes it: "xx " sixteen times a line.
FILE* hex_text(size_t* size) {
  static FILE* file = nullptr;
  static size_t bytes = 0;
  // A null file means not yet made, so a failed attempt is repeated on the next call. The size is
  // kept beside the file because later calls skip the build.
  if (file == nullptr) {
    std::string text;
    std::mt19937 random(4242);
    for (int i = 0; i < TEXT_VALUES; ++i) {
      // Two digits and the terminating null; the mask keeps the value at ff or below, so a third
      // digit cannot appear.
      char two[4];
      snprintf(two, sizeof two, "%02x", (unsigned)random() & 0xff);
      text += two;
      text += i % 16 == 15 ? '\n' : ' ';
    }
    bytes = text.size();
    file = file_of(text);
  }
  *size = bytes;
  return file;
}

// Record text of signed longs, as the record dump writes "%*ld" of width 11.
FILE* decimal_text(size_t* size) {
  static FILE* file = nullptr;
  static size_t bytes = 0;
  if (file == nullptr) {
    std::string text;
    std::mt19937 random(777);
    for (int i = 0; i < TEXT_VALUES; ++i) {
      char field[16];
      // The cast to int turns the upper half of the generator's 32-bit range negative: 4294967295
      // becomes -1. The longest value, -2147483648, has exactly 11 characters, so no field
      // outgrows its width.
      snprintf(field, sizeof field, "%11ld", (long)(int)random());
      text += field;
      text += i % 8 == 7 ? '\n' : ' ';
    }
    bytes = text.size();
    file = file_of(text);
  }
  *size = bytes;
  return file;
}

void BM_ReadHexBytes(benchmark::State& state) {
  size_t size;
  FILE* file = hex_text(&size);
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot make the text or open /dev/null");
    return;
  }
  OutStream out;
  out_open(&out, sink, "/dev/null");
  for (auto _ : state) {
    // The previous iteration left the shared file at its end; without this, later iterations would
    // read nothing.
    rewind(file);
    InStream in;
    in_open(&in, file);
    read_hex_bytes(&in, &out);
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  // Counts the text, three characters for each byte decoded, as the fscanf version does, so the
  // two rates compare directly.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ReadHexBytes);

// The whole-dump reader on the same text, with the widest vector
// instructions it may use as the argument: HEX_PLAIN, HEX_SSSE3, HEX_AVX2.
void BM_ReadHexDump(benchmark::State& state) {
  size_t size;
  FILE* file = hex_text(&size);
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot make the text or open /dev/null");
    return;
  }
  OutStream out;
  out_open(&out, sink, "/dev/null");
  HexReadBack how = {"text", 16, GAPS_ZERO, 0};
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    read_hex_dump_using(&in, &out, &how, (int)state.range(0));
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ReadHexDump)->Arg(HEX_PLAIN)->Arg(HEX_SSSE3)->Arg(HEX_AVX2);

void BM_ReadHexBytesFscanf(benchmark::State& state) {
  size_t size;
  FILE* file = hex_text(&size);
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot make the text or open /dev/null");
    return;
  }
  for (auto _ : state) {
    rewind(file);
    // %2x skips the blanks and newlines before a value and takes at most two digits. At the end of
    // the text fscanf returns EOF rather than 1, which stops the loop.
    unsigned value;
    while (fscanf(file, "%2x", &value) == 1) putc((int)value, sink);
  }
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ReadHexBytesFscanf);

void BM_ScanInteger(benchmark::State& state) {
  size_t size;
  FILE* file = decimal_text(&size);
  if (file == nullptr) {
    // SkipWithError only marks the run as failed, so the return is needed to keep the loop from
    // using a null file.
    state.SkipWithError("cannot make the text");
    return;
  }
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    ScannedInteger value;
    // Adding up the values gives each a use, and DoNotOptimize keeps the compiler from dropping
    // the sum. Signs are left out here, so the total is not comparable with the signed one of the
    // fscanf loop.
    uint64_t sum = 0;
    while (scan_integer(&in, 11, 'd', &value) == 1) sum += value.magnitude;
    benchmark::DoNotOptimize(sum);
    in_close(&in);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ScanInteger);

void BM_ScanIntegerFscanf(benchmark::State& state) {
  size_t size;
  FILE* file = decimal_text(&size);
  if (file == nullptr) {
    state.SkipWithError("cannot make the text");
    return;
  }
  for (auto _ : state) {
    rewind(file);
    long value;
    // At most 2^20 values of magnitude up to 2^31 add up to 2^51, which fits a 64-bit long.
    long sum = 0;
    while (fscanf(file, "%11ld", &value) == 1) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ScanIntegerFscanf);

// Doubles as a record dump shows them: "%14.3f", eight a line.
FILE* double_text(size_t* size) {
  static FILE* file = nullptr;
  static size_t bytes = 0;
  if (file == nullptr) {
    std::string text;
    std::mt19937 random(778);
    std::uniform_real_distribution<double> values(-1e6, 1e6);
    for (int i = 0; i < TEXT_VALUES; ++i) {
      char field[40];
      // The widest value, -1000000.000, has 12 characters, so padding brings every field to
      // exactly 14.
      snprintf(field, sizeof field, "%14.3f", values(random));
      text += field;
      text += i % 8 == 7 ? '\n' : ' ';
    }
    bytes = text.size();
    file = file_of(text);
  }
  *size = bytes;
  return file;
}

void BM_ScanDouble(benchmark::State& state) {
  size_t size;
  FILE* file = double_text(&size);
  if (file == nullptr) {
    state.SkipWithError("cannot make the text");
    return;
  }
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    double value;
    double sum = 0;
    while (scan_double(&in, &value) == 1) sum += value;
    benchmark::DoNotOptimize(sum);
    in_close(&in);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ScanDouble);

void BM_ScanDoubleFscanf(benchmark::State& state) {
  size_t size;
  FILE* file = double_text(&size);
  if (file == nullptr) {
    state.SkipWithError("cannot make the text");
    return;
  }
  for (auto _ : state) {
    rewind(file);
    // The l in %lf is required: plain %f would make fscanf store a float into this double.
    double value;
    double sum = 0;
    while (fscanf(file, "%lf", &value) == 1) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_ScanDoubleFscanf);

}  // namespace

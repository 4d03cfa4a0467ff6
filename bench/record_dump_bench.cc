// record_dump_bench.cc - speed of the record dump over a few megabytes held
// in a temporary file, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_inputs.h"
#include "base/settings.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

namespace {

constexpr size_t INPUT_BYTES = 8 << 20;

// Random bytes: any word is a fine hex value.
FILE* word_file() {
  static FILE* file = random_bytes_file(INPUT_BYTES);
  return file;
}

// Records of "4-w;2f;d" with values a measurement file might hold.
FILE* mixed_file() {
  static FILE* file = mixed_records_file(INPUT_BYTES);
  return file;
}

// Dumps the whole input once per iteration with one record format.
void run_dump(benchmark::State& state, FILE* file, const char* text) {
  FILE* sink = fopen("/dev/null", "wb");
  RecordFormat format = {};
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot open the input or /dev/null");
    return;
  }
  // As "qj -r...": cut records in hex with a character column, no offsets.
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  if (!parse_record_format(&format, text, 0)) {
    state.SkipWithError("the format does not parse");
    return;
  }

  OutStream out;
  out_open(&out, sink, "/dev/null");
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    dump_records(&format, 1, &in, &out, -1, &settings);
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_BYTES);
}

// -r8W: eight hex words a line.
void BM_RecordHexWords(benchmark::State& state) {
  run_dump(state, word_file(), "8W");
}
BENCHMARK(BM_RecordHexWords);

// -r'4-w;2f;d': signed words, floats with their trailing zeros blanked, and
// a double.
void BM_RecordMixed(benchmark::State& state) {
  run_dump(state, mixed_file(), "4-w;2f;d");
}
BENCHMARK(BM_RecordMixed);

// -r8l and -r8q: unsigned decimals of 32 and 64 bits over the same random
// bytes, to compare by bytes per second.
void BM_RecordLongs(benchmark::State& state) {
  run_dump(state, word_file(), "8l");
}
BENCHMARK(BM_RecordLongs);

void BM_RecordQuads(benchmark::State& state) {
  run_dump(state, word_file(), "8q");
}
BENCHMARK(BM_RecordQuads);

// -rl: one 32-bit unsigned decimal a line, the loop of its own for that.
void BM_RecordLongLines(benchmark::State& state) {
  run_dump(state, word_file(), "l");
}
BENCHMARK(BM_RecordLongLines);

// -r8h: any two bytes are a half float that fits its default width.
void BM_RecordHalves(benchmark::State& state) {
  run_dump(state, word_file(), "8h");
}
BENCHMARK(BM_RecordHalves);

// -rd:e: a double a line in the exponent form, any bytes; the per-record
// loop around append_double.
void BM_RecordDoublesExp(benchmark::State& state) {
  run_dump(state, word_file(), "d:e");
}
BENCHMARK(BM_RecordDoublesExp);

// -r8p on random bytes: nearly every length byte exceeds the count, so
// nearly every record is a cut record of one byte.
void BM_RecordStringsCut(benchmark::State& state) {
  run_dump(state, word_file(), "8p");
}
BENCHMARK(BM_RecordStringsCut);

// Records of "8p;8z" whose strings fit: letters of random lengths, the rest
// of each field filled with zeros.
FILE* string_records_file() {
  static FILE* file = [] {
    FILE* made = tmpfile();
    if (made == nullptr) return made;
    std::vector<unsigned char> bytes(INPUT_BYTES, 0);
    std::mt19937 random(12345);
    for (size_t at = 0; at + 18 <= bytes.size(); at += 18) {
      unsigned length = random() % 9;
      bytes[at] = (unsigned char)length;
      for (unsigned i = 0; i < length; ++i)
        bytes[at + 1 + i] = (unsigned char)('a' + random() % 26);
      unsigned z_length = random() % 9;
      for (unsigned i = 0; i < z_length; ++i)
        bytes[at + 9 + i] = (unsigned char)('a' + random() % 26);
    }
    fwrite(bytes.data(), 1, bytes.size(), made);
    fflush(made);
    return made;
  }();
  return file;
}

void BM_RecordStringsThatFit(benchmark::State& state) {
  run_dump(state, string_records_file(), "8p;8z");
}
BENCHMARK(BM_RecordStringsThatFit);

}  // namespace

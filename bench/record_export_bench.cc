// record_export_bench.cc - speed of --json and --csv beside the plain record
// dump of the same records, over a few megabytes held in a temporary file,
// written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_inputs.h"
#include "base/settings.h"
#include "dump/record_dump.h"
#include "dump/record_export.h"
#include "format/format_parser.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

namespace {

constexpr size_t INPUT_BYTES = 8 << 20;

// Random bytes, for the words.
FILE* word_file() {
  static FILE* file = random_bytes_file(INPUT_BYTES);
  return file;
}

// Records of "4-w;2f;d" with values a measurement file might hold.
FILE* mixed_file() {
  static FILE* file = mixed_records_file(INPUT_BYTES);
  return file;
}

// style: -1 the plain dump, else EXPORT_JSON or EXPORT_CSV.
void run_dump(benchmark::State& state, FILE* file, const char* text,
              int style) {
  FILE* sink = fopen("/dev/null", "wb");
  static RecordFormat format;
  format = RecordFormat{};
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
    if (style < 0)
      dump_records(&format, 1, &in, &out, -1, &settings);
    else
      export_records(&format, 1, &in, &out, -1, style);
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_BYTES);
}

void BM_MixedPlain(benchmark::State& state) {
  run_dump(state, mixed_file(), "4-w;2f;d", -1);
}
BENCHMARK(BM_MixedPlain);
void BM_MixedJson(benchmark::State& state) {
  run_dump(state, mixed_file(), "4-w;2f;d", EXPORT_JSON);
}
BENCHMARK(BM_MixedJson);
void BM_MixedCsv(benchmark::State& state) {
  run_dump(state, mixed_file(), "4-w;2f;d", EXPORT_CSV);
}
BENCHMARK(BM_MixedCsv);

void BM_HexWordsPlain(benchmark::State& state) {
  run_dump(state, word_file(), "8W", -1);
}
BENCHMARK(BM_HexWordsPlain);
void BM_HexWordsJson(benchmark::State& state) {
  run_dump(state, word_file(), "8W", EXPORT_JSON);
}
BENCHMARK(BM_HexWordsJson);
void BM_HexWordsCsv(benchmark::State& state) {
  run_dump(state, word_file(), "8W", EXPORT_CSV);
}
BENCHMARK(BM_HexWordsCsv);

// 64-bit integers and half floats from the same random bytes: any eight
// bytes are a quad, any two a half (NaNs and infinities among them).
void BM_QuadsPlain(benchmark::State& state) {
  run_dump(state, word_file(), "8q", -1);
}
BENCHMARK(BM_QuadsPlain);
void BM_QuadsJson(benchmark::State& state) {
  run_dump(state, word_file(), "8q", EXPORT_JSON);
}
BENCHMARK(BM_QuadsJson);
void BM_HalvesPlain(benchmark::State& state) {
  run_dump(state, word_file(), "8h", -1);
}
BENCHMARK(BM_HalvesPlain);
void BM_HalvesJson(benchmark::State& state) {
  run_dump(state, word_file(), "8h", EXPORT_JSON);
}
BENCHMARK(BM_HalvesJson);

}  // namespace

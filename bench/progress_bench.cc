// progress_bench.cc - what the progress line costs: the default hex dump and
// a record dump of 64 MiB held in a temporary file, with and without the
// report (drawn to /dev/null in place of the terminal).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "driver/progress.h"
#include "bench_inputs.h"
#include "base/settings.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

namespace {

constexpr size_t INPUT_BYTES = 64 << 20;

FILE* input_file() {
  static FILE* file = random_bytes_file(INPUT_BYTES);
  return file;
}

// Dumps the file once per iteration, as hex or with the record format
// `format`, with the progress report when `progress` is 1.
void run_dump(benchmark::State& state, const char* format, int progress) {
  FILE* file = input_file();
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot open the input or /dev/null");
    return;
  }
  static RecordFormat record;
  if (format != nullptr && !parse_record_format(&record, format, 0)) {
    state.SkipWithError("bad format");
    return;
  }
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  settings.show_offsets = format == nullptr;
  // The line goes where the terminal would be.
  fflush(stderr);
  int saved_stderr = dup(2);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);

  OutStream out;
  out_open(&out, sink, "/dev/null");
  HexContext hex = {};
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    if (progress) progress_begin(&in, (int64_t)INPUT_BYTES);
    if (format == nullptr)
      dump_hex(&in, &out, -1, &settings, &hex);
    else
      dump_records(&record, 1, &in, &out, -1, &settings);
    if (progress) progress_end(&in);
    in_close(&in);
  }
  free_hex_context(&hex);
  out_close(&out);
  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(null_fd);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_BYTES);
}

void BM_HexDumpPlain(benchmark::State& state) { run_dump(state, nullptr, 0); }
BENCHMARK(BM_HexDumpPlain)->Unit(benchmark::kMillisecond);
void BM_HexDumpProgress(benchmark::State& state) {
  run_dump(state, nullptr, 1);
}
BENCHMARK(BM_HexDumpProgress)->Unit(benchmark::kMillisecond);

void BM_RecordDumpPlain(benchmark::State& state) {
  run_dump(state, "4-w;2l", 0);
}
BENCHMARK(BM_RecordDumpPlain)->Unit(benchmark::kMillisecond);
void BM_RecordDumpProgress(benchmark::State& state) {
  run_dump(state, "4-w;2l", 1);
}
BENCHMARK(BM_RecordDumpProgress)->Unit(benchmark::kMillisecond);

}  // namespace

// layout_dump_bench.cc - a layout of one section (records to the end of the
// file) dumps as fast as the same -r format: the two over the same few
// megabytes held in a temporary file, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings.h"
#include "bench_inputs.h"
#include "driver/layout_dump.h"
#include "driver/layout_run.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

namespace {

constexpr size_t INPUT_BYTES = 8 << 20;

FILE* word_file() {
  static FILE* file = random_bytes_file(INPUT_BYTES);
  return file;
}

FILE* mixed_file() {
  static FILE* file = mixed_records_file(INPUT_BYTES);
  return file;
}

// As "qj -r..." and "qj --layout": no offsets, cut records in hex with a
// character column.
Settings dump_settings() {
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  return settings;
}

// Dumps the whole input once per iteration through the layout
// "all: =* -rFORMAT".
void run_layout(benchmark::State& state, FILE* file, const char* format) {
  FILE* sink = fopen("/dev/null", "wb");
  LoadedLayout* loaded = (LoadedLayout*)calloc(1, sizeof(LoadedLayout));
  if (file == nullptr || sink == nullptr || loaded == nullptr) {
    state.SkipWithError("cannot open the input or /dev/null");
    return;
  }
  std::string text = "all: =* -r'" + std::string(format) + "'\n";
  LayoutStatus status =
      parse_layout(&loaded->layout, "bench.qjl", text.data(), text.size());
  if (!status.ok || !parse_record_format_items(&loaded->formats[0], format, 0,
                                               MAX_FORMAT_ITEMS)) {
    state.SkipWithError("the layout does not parse");
    return;
  }
  loaded->only_section = -1;
  Settings settings = dump_settings();
  HexContext hex = {};
  hex_line_room(&hex, settings.line_width);
  LayoutDumpHow how = {loaded, "bench.bin", LAYOUT_TEXT, &settings, &hex};
  OutStream out;
  out_open(&out, sink, "/dev/null");
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    dump_through_layout(&how, &in, (int64_t)INPUT_BYTES, &out);
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  free(loaded);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_BYTES);
}

// The same records with -r.
void run_records(benchmark::State& state, FILE* file, const char* text) {
  FILE* sink = fopen("/dev/null", "wb");
  RecordFormat format = {};
  if (file == nullptr || sink == nullptr ||
      !parse_record_format(&format, text, 0)) {
    state.SkipWithError("cannot open the input or parse the format");
    return;
  }
  Settings settings = dump_settings();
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

void BM_LayoutHexWords(benchmark::State& state) {
  run_layout(state, word_file(), "8W");
}
void BM_RecordsHexWordsBesideLayout(benchmark::State& state) {
  run_records(state, word_file(), "8W");
}
void BM_LayoutMixed(benchmark::State& state) {
  run_layout(state, mixed_file(), "4-w;2f;d");
}
void BM_RecordsMixedBesideLayout(benchmark::State& state) {
  run_records(state, mixed_file(), "4-w;2f;d");
}
BENCHMARK(BM_LayoutHexWords);
BENCHMARK(BM_RecordsHexWordsBesideLayout);
BENCHMARK(BM_LayoutMixed);
BENCHMARK(BM_RecordsMixedBesideLayout);

}  // namespace

// hex_dump_bench.cc - speed of the hex dump over a few megabytes held in a
// temporary file, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_inputs.h"
#include "base/settings.h"
#include "dump/hex_chunks.h"
#include "dump/hex_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "platform/platform.h"

namespace {

constexpr size_t INPUT_BYTES = 8 << 20;

// Where the random bytes start in the input file: offsets of 16 MiB and
// more print seven digits or more. The file has a hole before them.
constexpr int64_t HIGH_START = 0x10000000;

// A temporary file of random bytes at `start`, made once per start; the page
// cache keeps it.
FILE* input_file(int64_t start) {
  static FILE* files[2] = {nullptr, nullptr};
  FILE*& file = files[start != 0];
  if (file == nullptr) file = random_bytes_file(INPUT_BYTES, start);
  return file;
}

// Dumps the input once per iteration with the given settings.
void run_dump(benchmark::State& state, int hex, int chars, int offsets,
              int width, int64_t start = 0) {
  FILE* file = input_file(start);
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot open the input or /dev/null");
    return;
  }
  Settings settings;
  settings.hex_mode = hex;
  settings.char_mode = chars;
  settings.show_offsets = offsets;
  settings.line_width = width;

  OutStream out;
  out_open(&out, sink, "/dev/null");
  HexContext context = {};
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    if (start != 0) in_seek(&in, start);
    dump_hex(&in, &out, -1, &settings, &context);
    in_close(&in);
  }
  free_hex_context(&context);
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)INPUT_BYTES);
}

// The default dump: offsets, hex and ASCII, 16 bytes a line.
void BM_DefaultDump(benchmark::State& state) { run_dump(state, 1, 2, 1, 16); }
BENCHMARK(BM_DefaultDump);

// The default dump where offsets take seven digits.
void BM_DefaultDumpHighOffsets(benchmark::State& state) {
  run_dump(state, 1, 2, 1, 16, HIGH_START);
}
BENCHMARK(BM_DefaultDumpHighOffsets);

// -x -o: hex only, no offsets.
void BM_HexOnly(benchmark::State& state) { run_dump(state, 1, 0, 0, 16); }
BENCHMARK(BM_HexOnly);

// -32: a width other than 16 takes the general line path.
void BM_DefaultDumpWidth32(benchmark::State& state) {
  run_dump(state, 1, 2, 1, 32);
}
BENCHMARK(BM_DefaultDumpWidth32);

// -c: the character column alone.
void BM_CharsOnly(benchmark::State& state) { run_dump(state, 0, 2, 1, 16); }
BENCHMARK(BM_CharsOnly);

// The default dump of 64 MiB in chunks on state.range(0) threads (1: the
// one-thread dump), the file read at its positions as a named file is.
constexpr size_t CHUNKED_INPUT_BYTES = 64 << 20;

void BM_DefaultDumpOnThreads(benchmark::State& state) {
  static FILE* file = nullptr;
  if (file == nullptr) file = random_bytes_file(CHUNKED_INPUT_BYTES);
  FILE* sink = fopen("/dev/null", "wb");
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot open the input or /dev/null");
    return;
  }
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  settings.show_offsets = 1;
  OutStream out;
  out_open(&out, sink, "/dev/null");
  HexContext context = {};
  const HexChunkRun run = {(int)state.range(0), 0};
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open_file(&in, file, (int64_t)CHUNKED_INPUT_BYTES);
    if (!dump_hex_chunks(&in, &out, -1, &settings, &context, &run))
      dump_hex(&in, &out, -1, &settings, &context);
    in_close(&in);
  }
  free_hex_context(&context);
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() *
                          (int64_t)CHUNKED_INPUT_BYTES);
}
BENCHMARK(BM_DefaultDumpOnThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->UseRealTime();

// Many small files dumped one after another, as one run over many names
// does: each is opened, its kind and size asked, read and closed. Items are
// files.
constexpr int SMALL_FILES = 200;

struct SmallFiles {
  std::string folder;
  std::vector<std::string> names;
  ~SmallFiles() {
    for (const std::string& name : names) unlink(name.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

const SmallFiles* small_files() {
  static SmallFiles files;
  if (!files.names.empty()) return &files;
  char folder[] = "/tmp/qj_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return nullptr;
  files.folder = folder;
  for (int i = 0; i < SMALL_FILES; ++i) {
    files.names.push_back(files.folder + "/f" + std::to_string(i));
    FILE* file = fopen(files.names.back().c_str(), "wb");
    if (file == nullptr) return nullptr;
    fputs("0123456789abcdef", file);
    fclose(file);
  }
  return &files;
}

void BM_SmallFiles(benchmark::State& state) {
  const SmallFiles* files = small_files();
  FILE* sink = fopen("/dev/null", "wb");
  if (files == nullptr || sink == nullptr) {
    state.SkipWithError("cannot make the files or open /dev/null");
    return;
  }
  Settings settings;
  OutStream out;
  out_open(&out, sink, "/dev/null");
  HexContext hex = {};
  for (auto _ : state) {
    for (const std::string& name : files->names) {
      int64_t size;
      FILE* file = open_input_file(name.c_str(), "rb", &size);
      if (file == nullptr) {
        state.SkipWithError("cannot open a file");
        break;
      }
      InStream in;
      in_open_file(&in, file, size);
      dump_hex(&in, &out, -1, &settings, &hex);
      in_close(&in);
      fclose(file);
    }
  }
  free_hex_context(&hex);
  out_close(&out);
  fclose(sink);
  state.SetItemsProcessed((int64_t)state.iterations() * SMALL_FILES);
}
BENCHMARK(BM_SmallFiles);

}  // namespace

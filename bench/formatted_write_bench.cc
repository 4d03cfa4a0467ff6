// formatted_write_bench.cc - speed of writing a formatted dump back onto its
// own binary: unedited (every value is compared and nothing is written) and
// with one value in a hundred edited. MB/s counts the text. The binary is
// 32 MiB (QJ_BENCH_MB changes that), dumped once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/settings.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/record_writer.h"

namespace {

struct Prepared {
  FILE* binary;       // the binary, written onto
  FILE* text;         // its formatted dump, without the header
  FILE* edited;       // the dump with one value in a hundred changed
  std::string bytes;  // the binary as it was made
  size_t text_size;
  RecordFormat format;
};

size_t bench_bytes() {
  const char* mb = getenv("QJ_BENCH_MB");
  long n = mb != nullptr ? atol(mb) : 32;
  return (size_t)(n > 0 ? n : 32) << 20;
}

int line_reads_back(void* buffers, const RecordPlan* plan, const char* text,
                    int64_t length, InStream* in, int64_t start) {
  return record_line_reads_back((WriteBuffers*)buffers, plan, text, length, in,
                                start, show_value_text);
}

// Moves the last digit of every hundredth value (values are the runs of
// characters between white space) one step towards zero, which keeps it in
// range.
std::string edit_one_in_a_hundred(const std::string& text) {
  std::string edited = text;
  size_t value = 0;
  for (size_t i = 0; i < edited.size(); ++i) {
    char c = edited[i];
    char next = i + 1 < edited.size() ? edited[i + 1] : ' ';
    int ends = next == ' ' || next == '\n' || next == '\t';
    if (c == ' ' || c == '\n' || c == '\t' || !ends) continue;
    if (value++ % 100 == 99 && c >= '1' && c <= '9') edited[i] = (char)(c - 1);
  }
  return edited;
}

FILE* file_of(const std::string& bytes) {
  FILE* file = tmpfile();
  if (file == nullptr) return nullptr;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fflush(file);
  return file;
}

// Random bytes, or with `measurements` records of "4-w;2f;d" whose floats
// lie within +-1000 and doubles within +-1e6, as a file of measurements
// holds (random floating bytes would make lines far too wide).
Prepared* prepare(const char* format_text, int measurements) {
  Prepared* p = new Prepared{};
  if (!parse_record_format(&p->format, format_text, 0)) return nullptr;
  std::mt19937 random(2026);
  std::string bytes(bench_bytes(), '\0');
  for (char& b : bytes) b = (char)random();
  if (measurements) {
    std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
    std::uniform_real_distribution<double> doubles(-1e6, 1e6);
    for (size_t at = 0; at + 24 <= bytes.size(); at += 24) {
      float f[2] = {floats(random), floats(random)};
      double d = doubles(random);
      memcpy(&bytes[at + 8], f, 8);
      memcpy(&bytes[at + 16], &d, 8);
    }
  }
  p->bytes = bytes;
  p->binary = file_of(bytes);
  FILE* text = tmpfile();
  if (p->binary == nullptr || text == nullptr) return nullptr;

  // The settings of -f: formatted, cut records as bare hex.
  Settings settings;
  settings.formatted_mode = 1;
  settings.hex_mode = 1;
  InStream in;
  OutStream out;
  rewind(p->binary);
  in_open(&in, p->binary);
  out_open(&out, text, "text");
  RecordPlan plan;
  make_record_plan(p->format, &plan);
  WriteBuffers buffers = {};
  const RecordLineCheck check = {line_reads_back, &buffers};
  HexContext hex = {};
  const RecordDumpContext context = {&check, &hex, 0};
  dump_record_plans(&plan, 1, &in, &out, -1, &settings, &context);
  free_write_buffers(&buffers);
  free_hex_context(&hex);
  in_close(&in);
  out_close(&out);

  std::string dumped;
  rewind(text);
  char block[1 << 16];
  size_t n;
  while ((n = fread(block, 1, sizeof block, text)) > 0) dumped.append(block, n);
  fclose(text);
  p->text = file_of(dumped);
  p->edited = file_of(edit_one_in_a_hundred(dumped));
  p->text_size = dumped.size();
  return p;
}

void count_change(void* context, const ValueChange*) { ++*(int64_t*)context; }

// Writes `text` onto the binary once per iteration, as -w -f does: a check
// pass, then the write pass when something changes. The binary is made as it
// was before each iteration, outside the timing.
void run(benchmark::State& state, Prepared* p, int edited) {
  if (p == nullptr) {
    state.SkipWithError("cannot prepare the files");
    return;
  }
  Settings settings;
  settings.formatted_mode = 1;
  FILE* text = edited ? p->edited : p->text;
  FILE* reader = fdopen(dup(fileno(p->binary)), "rb");
  for (auto _ : state) {
    state.PauseTiming();
    rewind(p->binary);
    fwrite(p->bytes.data(), 1, p->bytes.size(), p->binary);
    fflush(p->binary);
    state.ResumeTiming();
    InStream in;
    InStream current;
    rewind(text);
    in_open(&in, text);
    rewind(reader);
    in_open(&current, reader);
    int64_t changes = 0;
    WriteTarget check = {SINK_COMPARE, nullptr, &current, 0, show_value_text,
                         {count_change, &changes, 0}, 0};
    write_records_to(&p->format, 1, &in, &check, &settings);
    if (changes == 0) {  // nothing to write, as -w -f then writes nothing
      in_close(&in);
      in_close(&current);
      continue;
    }
    in_seek(&in, 0);
    in_seek(&current, 0);
    OutStream out;
    rewind(p->binary);
    out_open(&out, p->binary, "binary");
    WriteTarget write = {SINK_PATCH, &out, &current, 0, show_value_text,
                         {ignore_change, nullptr, 0}, 0};
    write_records_to(&p->format, 1, &in, &write, &settings);
    out_close(&out);
    in_close(&in);
    in_close(&current);
  }
  fclose(reader);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p->text_size);
}

Prepared* eight_words() {
  static Prepared* p = prepare("8W", 0);
  return p;
}

Prepared* mixed() {
  static Prepared* p = prepare("4-w;2f;d", 1);
  return p;
}

void BM_FormattedEightWordsUnedited(benchmark::State& state) {
  run(state, eight_words(), 0);
}
BENCHMARK(BM_FormattedEightWordsUnedited)->Unit(benchmark::kMillisecond);

void BM_FormattedEightWordsEdited(benchmark::State& state) {
  run(state, eight_words(), 1);
}
BENCHMARK(BM_FormattedEightWordsEdited)->Unit(benchmark::kMillisecond);

void BM_FormattedMixedUnedited(benchmark::State& state) {
  run(state, mixed(), 0);
}
BENCHMARK(BM_FormattedMixedUnedited)->Unit(benchmark::kMillisecond);

void BM_FormattedMixedEdited(benchmark::State& state) {
  run(state, mixed(), 1);
}
BENCHMARK(BM_FormattedMixedEdited)->Unit(benchmark::kMillisecond);

}  // namespace

// record_writer_bench.cc - speed of the record writer over a few megabytes
// of record text held in a temporary file, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "base/settings.h"
#include "format/format_parser.h"
#include "format/record_format.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/record_writer.h"

namespace {

constexpr int RECORD_LINES = 100000;  // 40 bytes a line: 4 MB of text

// Record text as the record dump writes it for "8W": eight four-digit hex
// words a line, one space between them. Made once; the page cache keeps it.
FILE* text_file(size_t* size) {
  static FILE* file = nullptr;
  static size_t text_size = 0;
  *size = text_size;
  if (file != nullptr) return file;
  file = tmpfile();
  if (file == nullptr) return nullptr;

  static const char digits[] = "0123456789abcdef";
  std::mt19937 random(12345);
  std::string text;
  text.reserve((size_t)RECORD_LINES * 40);
  for (int line = 0; line < RECORD_LINES; ++line) {
    for (int word = 0; word < 8; ++word) {
      unsigned value = random() & 0xffff;
      for (int shift = 12; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xf];
      }
      text += word < 7 ? ' ' : '\n';
    }
  }
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  text_size = text.size();
  *size = text_size;
  return file;
}

// Record text as the record dump writes it for "4-w;2f;d": four signed
// words and three moderate floats a line, as the mixed records of
// qj_make_records. Made once.
FILE* mixed_file(size_t* size) {
  static FILE* file = nullptr;
  static size_t text_size = 0;
  *size = text_size;
  if (file != nullptr) return file;
  file = tmpfile();
  if (file == nullptr) return nullptr;

  std::mt19937 random(16);
  std::string text;
  char line[128];
  for (int record = 0; record < RECORD_LINES; ++record) {
    int words[4];
    for (int& word : words) word = (int)(random() % 65536) - 32768;
    snprintf(line, sizeof line, "%6d %6d %6d %6d %10.3f %10.3f %14.3f\n",
             words[0], words[1], words[2], words[3],
             (random() % 1000000) / 1000.0, (random() % 1000000) / 1000.0,
             ((int)(random() % 2000000000) - 1000000000) / 1000.0);
    text += line;
  }
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  text_size = text.size();
  *size = text_size;
  return file;
}

// Writes the whole text of `file` back once per iteration with one format.
void run_write_file(benchmark::State& state, const char* format_text,
                    FILE* file, size_t size) {
  FILE* sink = fopen("/dev/null", "wb");
  RecordFormat format = {};
  if (file == nullptr || sink == nullptr) {
    state.SkipWithError("cannot open the text or /dev/null");
    return;
  }
  if (!parse_record_format(&format, format_text, 0)) {
    state.SkipWithError("the format does not parse");
    fclose(sink);
    return;
  }
  const Settings settings;  // not formatted: the text has no header

  OutStream out;
  out_open(&out, sink, "/dev/null");
  for (auto _ : state) {
    rewind(file);
    InStream in;
    in_open(&in, file);
    write_records(&format, 1, &in, &out, &settings);
    in_close(&in);
  }
  out_close(&out);
  fclose(sink);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void run_write(benchmark::State& state, const char* format_text) {
  size_t size = 0;
  FILE* file = text_file(&size);
  run_write_file(state, format_text, file, size);
}

// -w -r8W: the text of its own dump.
void BM_EightHexWords(benchmark::State& state) { run_write(state, "8W"); }
BENCHMARK(BM_EightHexWords);

// The same text read four records to a use of the format.
void BM_EightHexWordsRepeated(benchmark::State& state) {
  run_write(state, "8W*4");
}
BENCHMARK(BM_EightHexWordsRepeated);

// -w -r'4-w;2f;d': words and floats, a pass a line.
void BM_MixedRecords(benchmark::State& state) {
  size_t size = 0;
  FILE* file = mixed_file(&size);
  run_write_file(state, "4-w;2f;d", file, size);
}
BENCHMARK(BM_MixedRecords);

}  // namespace

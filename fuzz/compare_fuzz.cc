// compare_fuzz.cc - the fast compares against a byte-at-a-time one. The
// first byte chooses the block size, the second the bytes of a run kept,
// the third where the rest is split into the two files a and b. The scans
// must find the differences a byte loop finds, the runs must not depend on
// the blocks, and the whole compare (hex, and records of a fixed size in
// which every byte is a value) must say "differ" exactly when the files do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/exit_status.h"
#include "compare/byte_compare.h"
#include "driver/compare_run.h"
#include "format/format_parser.h"
#include "fuzz_support.h"
#include "platform/out_stream.h"

namespace {

struct Run {
  int64_t offset;
  int64_t length;
  std::vector<unsigned char> old_shown, new_shown;
};

void take(void* context, const ByteRun* run) {
  ((std::vector<Run>*)context)
      ->push_back({run->offset,
                   run->length,
                   {run->old_bytes, run->old_bytes + run->shown},
                   {run->new_bytes, run->new_bytes + run->shown}});
}

// The formats the whole compare is tried with: every byte of each is part
// of a value (no "i" item), so a record compare differs where bytes do.
const char* const formats_tried[] = {"b", "2w;l", "-w;f;d", "3B*2", "G;t"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t block = 1 + data[0] % 97;
  const size_t limit = 1 + data[1] % 20;
  const uint8_t* rest = data + 3;
  size_t rest_size = size - 3;
  size_t split = rest_size == 0 ? 0 : data[2] * rest_size / 255;
  const unsigned char* a = rest;
  const unsigned char* b = rest + split;
  size_t size_a = split;
  size_t size_b = rest_size - split;
  size_t common = size_a < size_b ? size_a : size_b;

  // The first difference and the end of each run, walked from each found
  // place, as the byte loop finds them.
  for (size_t i = 0; i <= common;) {
    size_t d = i + first_difference(a + i, b + i, common - i);
    size_t want = i;
    while (want < common && a[want] == b[want]) ++want;
    if (d != want) abort();
    if (d == common) break;
    size_t e = d + first_match(a + d, b + d, common - d);
    size_t want_end = d;
    while (want_end < common && a[want_end] != b[want_end]) ++want_end;
    if (e != want_end) abort();
    i = e;
  }

  // The runs, found a block at a time and in one piece.
  std::vector<Run> in_blocks, whole;
  std::vector<unsigned char> kept(2 * limit);
  RunScan scan;
  run_scan_begin(&scan, 7, (int64_t)limit, kept.data(), kept.data() + limit,
                 take, &in_blocks);
  for (size_t i = 0; i < common; i += block)
    run_scan_block(&scan, a + i, b + i,
                   common - i < block ? common - i : block);
  run_scan_end(&scan);
  for (size_t i = 0; i < common;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < common && a[j] != b[j]) ++j;
    size_t shown = j - i < limit ? j - i : limit;
    whole.push_back({7 + (int64_t)i,
                     (int64_t)(j - i),
                     {a + i, a + i + shown},
                     {b + i, b + i + shown}});
    i = j;
  }
  if (in_blocks.size() != whole.size()) abort();
  for (size_t k = 0; k < whole.size(); ++k) {
    if (in_blocks[k].offset != whole[k].offset ||
        in_blocks[k].length != whole[k].length ||
        in_blocks[k].old_shown != whole[k].old_shown ||
        in_blocks[k].new_shown != whole[k].new_shown)
      abort();
  }

  // The whole compare, from an offset the first byte picks.
  const int64_t start = data[0] % 5;
  const int differ =
      size_a != size_b
          ? (size_a > (size_t)start || size_b > (size_t)start)
          : (size_a > (size_t)start &&
             memcmp(a + start, b + start, size_a - (size_t)start) != 0);
  RecordFormat format;
  const int choice = data[1] % 6;  // 5: the hex form
  if (choice < 5 && parse_record_format(&format, formats_tried[choice], 0) != 1)
    abort();
  OutStream out;
  if (!out_open(&out, null_output(), "null")) abort();
  CompareSetup setup = {{memory_file(0, a, size_a), memory_file(1, b, size_b)},
                        {"a", "b"},
                        start,
                        -1,
                        &format,
                        choice < 5 ? 1 : 0,
                        (int64_t)limit,
                        data[2] & 1,
                        block};
  int status = compare_streams(&setup, &out);
  out_close(&out);
  if (status != (differ ? STATUS_DIFFERENT : STATUS_OK)) abort();
  return 0;
}

// record_line_fuzz.cc - the record writer's reading of a whole line at once
// against its per-item scans. The input is split as for the record_writer
// target (a settings byte, formats up to the first line end, then the
// text); the text is written back both ways, into two memory files, and
// the two must end with the same status, the same bytes and the same place
// in the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "format/item_tables.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/item_by_item.h"
#include "write/record_writer.h"

static Settings settings;
static RecordFormat formats[MAX_RECORDS];

// Writes `body` back with the formats into memory file `slot` (1 or 2), by
// lines or item by item; *stopped gets where the text stood after.
static int write_into(int slot, int by_lines, const uint8_t* body,
                      size_t body_size, int format_count, int64_t* stopped) {
  InStream in;
  OutStream out;
  FILE* text = memory_file(0, body, body_size);
  FILE* binary = memory_file(slot, nullptr, 0);
  if (!in_open(&in, text) || !out_open(&out, binary, "binary")) abort();
  WriteTarget target = {&out, nullptr, 0, nullptr, nullptr, 1};
  int status = by_lines ? write_records_to(formats, format_count, &in,
                                           &target, &settings)
                        : write_records_item_by_item(formats, format_count,
                                                     &in, &target, &settings);
  *stopped = in_tell(&in);
  out_close(&out);
  in_close(&in);
  return status;
}

// 1 when each pass of every format writes (or skips) at most 64 KiB, so
// that the two writes of a short text stay small in memory.
static int passes_small(int format_count) {
  for (int f = 0; f < format_count; ++f) {
    int64_t bytes = 0;
    for (int i = 0; i < formats[f].item_count; ++i) {
      const FormatItem& item = formats[f].items[i];
      int64_t size = is_kind(item.type, KIND_STRING) ? 2 * (int64_t)item.count + 8
                                                     : (int64_t)item.count * 10;
      bytes += size;
    }
    if (bytes * formats[f].repeat > 65536) return 0;
  }
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FormatInput input = split_format_input(data, size);
  reset_settings(&settings);
  // Bit 0: formatted mode; bit 1: reversed byte order.
  settings.formatted_mode = input.choice & 1;
  settings.default_item_flags = (input.choice & 2) ? F_REVERSE : 0;
  int format_count =
      parse_format_input(input, formats, settings.default_item_flags);
  if (format_count <= 0 || !formats_quick(formats, format_count, 1) ||
      !passes_small(format_count)) {
    reset_settings(&settings);
    return 0;
  }

  int64_t stopped_lines = 0, stopped_items = 0;
  int by_lines = write_into(1, 1, input.body, input.body_size, format_count,
                            &stopped_lines);
  int by_items = write_into(2, 0, input.body, input.body_size, format_count,
                            &stopped_items);
  size_t lines_size = 0, items_size = 0;
  unsigned char* lines = memory_file_bytes(1, &lines_size);
  unsigned char* items = memory_file_bytes(2, &items_size);
  if (by_lines != by_items || stopped_lines != stopped_items ||
      lines_size != items_size || memcmp(lines, items, lines_size) != 0)
    abort();
  free(lines);
  free(items);
  reset_settings(&settings);
  return 0;
}

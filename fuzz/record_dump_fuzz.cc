// record_dump_fuzz.cc - the record dump. The first byte chooses the
// settings, the rest of the first line holds up to MAX_RECORDS format texts
// separated by '|', and the bytes after the line end are the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_dump.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// The settings of one input; static, as the streams below are.
static Settings settings;

static RecordFormat formats[MAX_RECORDS];
static InStream in;
static OutStream out;

// Bytes per line of the hex dump of a cut record.
static const int cut_widths[] = {16, 1, 7, 33};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FormatInput input = split_format_input(data, size);
  unsigned choice = input.choice;
  const uint8_t* body = input.body;
  size_t body_size = input.body_size;

  reset_settings(&settings);
  // Bit 0: offsets; bit 1: reversed byte order; bit 2: the cut-record dump
  // with a character column, as outside formatted mode; bit 3: three groups
  // at most; bit 4: the input is a pipe; bits 5 and 6: the hex width.
  settings.show_offsets = choice & 1;
  settings.default_item_flags = (choice & 2) ? F_REVERSE : 0;
  settings.hex_mode = 1;
  settings.char_mode = (choice & 4) ? 2 : 0;
  settings.formatted_mode = (choice & 4) ? 0 : 1;
  int64_t display_count = (choice & 8) ? 3 : -1;
  settings.line_width = cut_widths[(choice >> 5) & 3];

  int format_count =
      parse_format_input(input, formats, settings.default_item_flags);
  if (format_count <= 0 || !formats_quick(formats, format_count, 0) ||
      !dump_fits(formats, format_count, body_size) ||
      !allocate_line_space(&settings)) {
    reset_settings(&settings);
    return 0;
  }

  FILE* file = (choice & 16) ? pipe_file(body, body_size) : nullptr;
  int piped = file != nullptr;
  if (!piped) file = memory_file(0, body, body_size);
  if (!in_open(&in, file) || !out_open(&out, null_output(), "null")) abort();

  // A dump ends, or stops after its message when a line outgrows its buffer
  // or memory runs out.
  DumpResult dumped =
      dump_records(formats, format_count, &in, &out, display_count, &settings);
  if (dumped.status != STATUS_OK && dumped.status != STATUS_MEMORY) abort();
  if (dumped.drop_output) out_drop(&out);

  // The stream comes off the list of open streams, so that no stale entry is
  // left for the next input.
  out_close(&out);
  in_close(&in);
  if (piped) fclose(file);
  reset_settings(&settings);
  return 0;
}

// record_export_fuzz.cc - records as JSON Lines or CSV. The input is laid out
// as for the record dump target: the first byte chooses the settings, the
// rest of the first line holds up to MAX_RECORDS format texts separated by
// '|', and the bytes after the line end are the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_export.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// The settings of one input; static, as the streams below are.
static Settings settings;

static RecordFormat formats[MAX_RECORDS];
static InStream in;
static OutStream out;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FormatInput input = split_format_input(data, size);
  unsigned choice = input.choice;
  const uint8_t* body = input.body;
  size_t body_size = input.body_size;

  reset_settings(&settings);
  // Bit 0: CSV rather than JSON; bit 1: reversed byte order; bit 3: three
  // groups at most; bit 4: the input is a pipe.
  int style = (choice & 1) ? EXPORT_CSV : EXPORT_JSON;
  settings.default_item_flags = (choice & 2) ? F_REVERSE : 0;
  int64_t display_count = (choice & 8) ? 3 : -1;

  int format_count =
      parse_format_input(input, formats, settings.default_item_flags);
  if (format_count <= 0 || !formats_quick(formats, format_count, 0) ||
      !dump_fits(formats, format_count, body_size)) {
    reset_settings(&settings);
    return 0;
  }

  FILE* file = (choice & 16) ? pipe_file(body, body_size) : nullptr;
  int piped = file != nullptr;
  if (!piped) file = memory_file(0, body, body_size);
  if (!in_open(&in, file) || !out_open(&out, null_output(), "null")) abort();

  int status =
      export_records(formats, format_count, &in, &out, display_count, style);
  if (status != STATUS_OK && status != STATUS_COMMAND_LINE &&
      status != STATUS_MEMORY && status != STATUS_FILE)
    abort();

  out_close(&out);
  in_close(&in);
  if (piped) fclose(file);
  reset_settings(&settings);
  return 0;
}

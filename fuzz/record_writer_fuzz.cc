// record_writer_fuzz.cc - the record writer. The first byte chooses the
// settings, the rest of the first line holds up to MAX_RECORDS format texts
// separated by '|', and the bytes after the line end are the record text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/record_writer.h"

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
  // Bit 0: formatted mode (the text's lines count from 3); bit 1: reversed
  // byte order; bit 2: the text is a pipe.
  settings.formatted_mode = choice & 1;
  settings.default_item_flags = (choice & 2) ? F_REVERSE : 0;

  int format_count =
      parse_format_input(input, formats, settings.default_item_flags);
  if (format_count <= 0 || !formats_quick(formats, format_count, 1)) {
    reset_settings(&settings);
    return 0;
  }

  FILE* file = (choice & 4) ? pipe_file(body, body_size) : nullptr;
  int piped = file != nullptr;
  if (!piped) file = memory_file(0, body, body_size);
  if (!in_open(&in, file) || !out_open(&out, null_output(), "null")) abort();

  int status = write_records(formats, format_count, &in, &out, &settings);
  // STATUS_FILE: the binary refused a move (past 64 bits).
  if (status != STATUS_OK && status != STATUS_RECORD_TEXT &&
      status != STATUS_MEMORY && status != STATUS_FILE)
    abort();

  out_close(&out);
  in_close(&in);
  if (piped) fclose(file);
  reset_settings(&settings);
  return 0;
}

// formatted_file_fuzz.cc - a formatted record file: its header read by
// read_header, then its body written back as the driver does (the records,
// or hex bytes when the header holds no format), into /dev/null rather than
// the file the header names.
#include <cstdint>
#include <cstdlib>

#include "driver/command_line.h"
#include "base/exit_status.h"
#include "driver/formatted_file.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/hex_read_back.h"
#include "write/record_writer.h"

static RunOptions options;
static FileHeader header;
static InStream in;
static OutStream out;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_run_options(&options);
  options.settings.formatted_mode = 1;
  options.settings.hex_mode = 1;

  FILE* file = memory_file(0, data, size);
  if (!in_open(&in, file)) abort();
  // An odd size starts from the reversed byte order, as after "-~ -w -f".
  unsigned command_line_flags = (size & 1) ? F_REVERSE : 0;
  if (read_header(&in, "fuzz.qjt", command_line_flags, &options, &header)) {
    if (header.binary_name == nullptr || header.start_offset < 0 ||
        options.format_count < 0 || options.format_count > MAX_RECORDS)
      abort();
    if (!out_open(&out, null_output(), "null")) abort();
    if (formats_quick(options.formats, options.format_count, 1)) {
      int status = STATUS_OK;
      if (options.format_count == 0) {
        HexReadBack how = {"fuzz.qjt", options.settings.line_width, GAPS_KEEP};
        if (hex_repeats_bounded(data, size))
          status = read_hex_dump(&in, &out, &how);
      } else {
        status = write_records(options.formats, options.format_count, &in,
                               &out, &options.settings);
      }
      // STATUS_FILE: the binary refused a move (past 64 bits).
      if (status != STATUS_OK && status != STATUS_RECORD_TEXT &&
          status != STATUS_MEMORY && status != STATUS_FILE)
        abort();
    }
    out_close(&out);
    free(header.binary_name);
    header.binary_name = nullptr;
  }
  in_close(&in);
  free_run_options(&options);
  return 0;
}

// record_export_fuzz.cc - records as JSON Lines or CSV. The input is laid out
// as for the record dump target: the first byte chooses the settings, the
// rest of the first line holds up to MAX_RECORDS format texts separated by
// '|', and the bytes after the line end are the input. Records of a fixed
// size are also shown in chunks on several threads (2 or 7 workers, chunks
// of a few records), which must show every byte the one-thread export does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_chunks.h"
#include "dump/record_export.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// The settings of one input; static, as the streams below are.
static Settings settings;

static RecordFormat formats[MAX_RECORDS];
static InStream in;
static OutStream out;

// What one export of the body came to, its text in memory file `slot`.
struct Exported {
  int status;
  int eof;
  int64_t position;
};

static Exported export_body(const uint8_t* body, size_t body_size,
                            int format_count, int64_t display_count,
                            int style, int slot, const ChunkRun* chunks) {
  FILE* file = memory_file(0, body, body_size);
  FILE* text = memory_file(slot, nullptr, 0);
  if (!in_open(&in, file) || !out_open(&out, text, "memory")) abort();
  static RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  Exported exported;
  exported.status =
      chunks == nullptr
          ? export_record_plans(plans, format_count, &in, &out, display_count,
                                style)
          : export_record_chunks(plans, format_count, &in, &out,
                                 display_count, style, chunks);
  exported.eof = in.eof;
  exported.position = in_tell(&in);
  out_close(&out);
  in_close(&in);
  return exported;
}

// The export on one thread against the export in chunks.
static void compare_chunks(const uint8_t* body, size_t body_size,
                           int format_count, int64_t display_count,
                           int style, const ChunkRun* chunks) {
  Exported one = export_body(body, body_size, format_count, display_count,
                             style, 1, nullptr);
  Exported chunked = export_body(body, body_size, format_count,
                                 display_count, style, 2, chunks);
  size_t one_size, chunked_size;
  unsigned char* one_text = memory_file_bytes(1, &one_size);
  unsigned char* chunked_text = memory_file_bytes(2, &chunked_size);
  if (one.status != chunked.status || one.eof != chunked.eof ||
      one.position != chunked.position || one_size != chunked_size ||
      memcmp(one_text, chunked_text, one_size) != 0)
    abort();
  free(one_text);
  free(chunked_text);
}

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

  static RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  if (chunks_can_export(plans, format_count)) {
    // Bit 7 picks the workers; the body's size, the chunks' bytes and a
    // chunk to be made again, as one its worker could not finish.
    const ChunkRun chunks = {(choice & 128) ? 7 : 2, 1 + body_size % 61,
                             (int64_t)(body_size % 3)};
    compare_chunks(body, body_size, format_count, display_count, style,
                   &chunks);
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

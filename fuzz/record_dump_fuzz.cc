// record_dump_fuzz.cc - the record dump. The first byte chooses the
// settings, the rest of the first line holds up to MAX_RECORDS format texts
// separated by '|', and the bytes after the line end are the input. A dump
// of formats that hold strings from a file is made twice, with the records
// at hand taken by string_records and by the general way alone, and the two
// must agree in every byte. A dump of records of a fixed size is made on one
// thread and in chunks on several (2 or 7 workers, chunks of a few records),
// and those two must agree in every byte too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_chunks.h"
#include "dump/record_dump.h"
#include "dump/string_records.h"
#include "format/item_tables.h"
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

// What one dump of the body came to, its output in memory file `slot`.
struct Dumped {
  DumpResult result;
  int eof;
  int64_t position;
};

// Workers' rooms for the hex lines of cut records.
static HexContext worker_hex[7];

static Dumped dump_body(const RecordFormat* formats, int format_count,
                        const uint8_t* body, size_t body_size,
                        int64_t display_count, int slot,
                        int general_only = 0,
                        const ChunkRun* chunks = nullptr) {
  FILE* file = memory_file(0, body, body_size);
  FILE* text = memory_file(slot, nullptr, 0);
  if (!in_open(&in, file) || !out_open(&out, text, "memory")) abort();
  Dumped dumped;
  static RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  const RecordDumpContext context = {nullptr, &fuzz_hex, general_only};
  if (chunks == nullptr) {
    dumped.result = dump_record_plans(plans, format_count, &in, &out,
                                      display_count, &settings, &context);
  } else {
    RecordDumpContext contexts[7];
    for (int w = 0; w < 7; ++w) {
      if (!hex_line_room(&worker_hex[w], settings.line_width)) abort();
      contexts[w] = {nullptr, &worker_hex[w], 0, 0};
    }
    dumped.result = dump_record_chunks(plans, format_count, &in, &out,
                                       display_count, &settings, &context,
                                       contexts, chunks);
  }
  dumped.eof = in.eof;
  dumped.position = in_tell(&in);
  out_close(&out);
  in_close(&in);
  return dumped;
}

// Dumps the body with the records at hand taken by string_records, then by
// the general way alone; any difference between the two is a fault.
static void compare_string_records(const RecordFormat* formats,
                                   int format_count, const uint8_t* body,
                                   size_t body_size, int64_t display_count) {
  Dumped fast = dump_body(formats, format_count, body, body_size,
                          display_count, 1);
  Dumped general = dump_body(formats, format_count, body, body_size,
                             display_count, 2, 1);
  size_t fast_size, general_size;
  unsigned char* fast_text = memory_file_bytes(1, &fast_size);
  unsigned char* general_text = memory_file_bytes(2, &general_size);
  if (fast.result.status != general.result.status ||
      fast.result.drop_output != general.result.drop_output ||
      fast.eof != general.eof || fast.position != general.position ||
      fast_size != general_size ||
      memcmp(fast_text, general_text, fast_size) != 0)
    abort();
  free(fast_text);
  free(general_text);
}

// Dumps the body on one thread, then in chunks; any difference between the
// two is a fault.
static void compare_chunks(const RecordFormat* formats, int format_count,
                           const uint8_t* body, size_t body_size,
                           int64_t display_count, const ChunkRun* chunks) {
  Dumped one = dump_body(formats, format_count, body, body_size,
                         display_count, 1);
  Dumped chunked = dump_body(formats, format_count, body, body_size,
                             display_count, 2, 0, chunks);
  size_t one_size, chunked_size;
  unsigned char* one_text = memory_file_bytes(1, &one_size);
  unsigned char* chunked_text = memory_file_bytes(2, &chunked_size);
  if (one.result.status != chunked.result.status ||
      one.result.drop_output != chunked.result.drop_output ||
      one.eof != chunked.eof || one.position != chunked.position ||
      one_size != chunked_size ||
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

  int strings = 0;
  for (int f = 0; f < format_count; ++f) {
    for (int i = 0; i < formats[f].item_count && i < MAX_FORMAT_ITEMS; ++i)
      strings |= is_kind(formats[f].items[i].type, KIND_STRING);
  }
  if (strings && !(choice & 16)) {
    compare_string_records(formats, format_count, body, body_size,
                           display_count);
    reset_settings(&settings);
    return 0;
  }

  static RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  if (chunks_can_dump(plans, format_count, &settings)) {
    // Bit 7 picks the workers; the body's size, the chunks' bytes and a
    // chunk to be made again, as one its worker could not finish.
    const ChunkRun chunks = {(choice & 128) ? 7 : 2, 1 + body_size % 61,
                             (int64_t)(body_size % 3)};
    compare_chunks(formats, format_count, body, body_size, display_count,
                   &chunks);
  }

  FILE* file = (choice & 16) ? pipe_file(body, body_size) : nullptr;
  int piped = file != nullptr;
  if (!piped) file = memory_file(0, body, body_size);
  if (!in_open(&in, file) || !out_open(&out, null_output(), "null")) abort();

  // A dump ends, or stops after its message when a line outgrows its buffer,
  // memory runs out, or a count field holds no count.
  DumpResult dumped =
      dump_records(formats, format_count, &in, &out, display_count, &settings);
  if (dumped.status != STATUS_OK && dumped.status != STATUS_MEMORY &&
      dumped.status != STATUS_FILE)
    abort();
  if (dumped.drop_output) out_drop(&out);

  // The stream comes off the list of open streams, so that no stale entry is
  // left for the next input.
  out_close(&out);
  in_close(&in);
  if (piped) fclose(file);
  reset_settings(&settings);
  return 0;
}

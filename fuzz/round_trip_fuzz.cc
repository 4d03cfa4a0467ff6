// round_trip_fuzz.cc - the formatted round trip. The first byte chooses the
// settings and the value to edit, the rest of the first line holds up to
// MAX_RECORDS format texts separated by '|', and the bytes after the line
// end are the binary. Its formatted dump, written back onto a copy of the
// binary, must leave the copy as it was; the same text with one integer
// value edited must change that value's bytes and nothing else.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_dump.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/record_writer.h"

// The settings of one input; static, as the streams below are.
static Settings settings;

static RecordFormat formats[MAX_RECORDS];
static InStream in;
static OutStream out;
static OutStream copy;
static unsigned char* text;

static int line_reads_back(void* buffers, const RecordPlan* plan,
                           const char* line, int64_t length, InStream* binary,
                           int64_t start) {
  return record_line_reads_back((WriteBuffers*)buffers, plan, line, length,
                                binary, start, show_value_text);
}

// The integer value that the edit picks: the pick-th one the text holds
// (counted round), found by writing the text onto nothing, where every value
// is a change.
struct Pick {
  int64_t wanted;
  int64_t seen;
  ValueChange value;  // its pointers are not kept
  int64_t text_length;
};

static void take_integer(void* context, const ValueChange* change) {
  Pick* pick = (Pick*)context;
  if (change->type < T_S8 || change->type > T_X32) return;
  if (pick->seen++ == 0 || pick->seen - 1 == pick->wanted) {
    pick->value = *change;
    pick->text_length = (int64_t)strlen(change->new_text);
  }
}

static void count_change(void* context, const ValueChange* change) {
  ValueChange* last = (ValueChange*)context;
  ++last->number;
  last->offset = change->offset;
  last->length = change->length;
}

// Writes text[0..text_size) onto a fresh copy of the binary, comparing with
// the binary, and requires it to succeed; returns the changes reported (the
// last one's place in *last), or -1 when memory ran out, and puts the copy's
// bytes in *result (malloc'd).
static int write_onto_copy(int format_count, const uint8_t* body,
                           size_t body_size, size_t text_size,
                           ValueChange* last, unsigned char** result,
                           size_t* result_size) {
  InStream text_in;
  in_open_memory(&text_in, text, text_size);
  InStream current;
  in_open_memory(&current, body, body_size);
  if (!out_open(&copy, memory_file(2, body, body_size), "copy")) abort();
  *last = ValueChange{};
  WriteTarget target = {SINK_PATCH, &copy, &current, 0, show_value_text,
                        {count_change, last, 1}, 1};
  int status =
      write_records_to(formats, format_count, &text_in, &target, &settings);
  out_close(&copy);
  *result = memory_file_bytes(2, result_size);
  if (status == STATUS_MEMORY) return -1;  // a string field too large to have
  if (status != STATUS_OK) abort();
  return last->number;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FormatInput input = split_format_input(data, size);
  unsigned choice = input.choice;
  const uint8_t* body = input.body;
  size_t body_size = input.body_size;

  reset_settings(&settings);
  // Bit 0: reversed byte order; bits 1 to 7: which integer value to edit.
  settings.formatted_mode = 1;
  settings.hex_mode = 1;
  settings.default_item_flags = (choice & 1) ? F_REVERSE : 0;
  int format_count =
      parse_format_input(input, formats, settings.default_item_flags);
  if (format_count <= 0 || !formats_quick(formats, format_count, 0) ||
      !formats_quick(formats, format_count, 1) ||
      !dump_fits(formats, format_count, body_size) ||
      !allocate_line_space(&settings)) {
    reset_settings(&settings);
    return 0;
  }

  // The dump, into memory.
  if (!in_open(&in, memory_file(0, body, body_size)) ||
      !out_open(&out, memory_file(1, nullptr, 0), "text"))
    abort();
  static RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  WriteBuffers buffers = {};
  const RecordLineCheck check = {line_reads_back, &buffers};
  HexContext hex = {};
  const RecordDumpContext context = {&check, &hex, 0};
  DumpResult dumped = dump_record_plans(plans, format_count, &in, &out, -1,
                                        &settings, &context);
  free_write_buffers(&buffers);
  free_hex_context(&hex);
  // A count field that holds no count (negative, or too large) ends the
  // dump with STATUS_FILE.
  if (dumped.status != STATUS_OK && dumped.status != STATUS_MEMORY &&
      dumped.status != STATUS_FILE)
    abort();
  if (dumped.drop_output) out_drop(&out);
  out_close(&out);
  in_close(&in);
  // A line that cannot be had, or a dump stopped: nothing to write back.
  if (dumped.status != STATUS_OK) {
    reset_settings(&settings);
    return 0;
  }
  size_t text_size = 0;
  text = memory_file_bytes(1, &text_size);
  // Wide fields make long texts that the three writes below read a
  // character at a time; they teach nothing more than short ones.
  if (text_size > (1 << 18)) {
    free(text);
    text = nullptr;
    reset_settings(&settings);
    return 0;
  }

  // Unedited: nothing changes.
  ValueChange last;
  unsigned char* result;
  size_t result_size;
  int changes = write_onto_copy(format_count, body, body_size, text_size,
                                &last, &result, &result_size);
  if (changes > 0 || (changes == 0 && (result_size != body_size ||
                                       memcmp(result, body, body_size))))
    abort();
  free(result);
  int written = changes >= 0;

  // One integer value edited: its last digit moved towards zero (or from
  // zero up), which keeps it in range and as wide as before.
  Pick pick = {(int64_t)(choice >> 1), 0, {}, 0};
  InStream text_in;
  in_open_memory(&text_in, text, text_size);
  InStream nothing;
  in_open_memory(&nothing, "", 0);
  WriteTarget listing = {SINK_COMPARE, nullptr, &nothing, 0, show_value_text,
                         {take_integer, &pick, 1}, 1};
  if (written) {
    int status = write_records_to(formats, format_count, &text_in, &listing,
                                  &settings);
    if (status != STATUS_OK && status != STATUS_MEMORY) abort();
  }
  // A value that touches its neighbour's text (an item with no separator,
  // "+") may take that neighbour's characters once edited: "  00a" is a
  // decimal 0 and a hex 0a, "  009" a decimal 9. Such an edit means another
  // thing, so only values with white space (or the text's ends) on both
  // sides are edited.
  auto is_space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  };
  if (written && pick.seen > 0) {
    int64_t first = pick.value.text_at;
    int64_t after = first + pick.text_length;
    if ((first > 0 && !is_space(text[first - 1])) ||
        (after < (int64_t)text_size && !is_space(text[after])))
      pick.seen = 0;
  }
  if (written && pick.seen > 0) {
    int64_t at = pick.value.text_at + pick.text_length - 1;
    char digit = (char)text[at];
    text[at] = digit == '0'   ? '1'
               : digit == 'a' ? '9'
               : digit == 'A' ? '9'
                              : (char)(digit - 1);
    changes = write_onto_copy(format_count, body, body_size, text_size, &last,
                              &result, &result_size);
    int64_t from = pick.value.offset;
    int64_t to = from + pick.value.length;
    int differs = 0;
    for (size_t i = 0; changes >= 0 && i < result_size && i < body_size; ++i) {
      int inside = (int64_t)i >= from && (int64_t)i < to;
      if (result[i] != body[i]) {
        if (!inside) abort();
        differs = 1;
      }
    }
    if (changes >= 0 && (changes != 1 || last.offset != from ||
                         result_size != body_size || !differs))
      abort();
    free(result);
  }

  free(text);
  text = nullptr;
  reset_settings(&settings);
  return 0;
}

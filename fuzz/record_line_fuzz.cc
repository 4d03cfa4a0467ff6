// record_line_fuzz.cc - the record writer's reading of a whole line at once
// against its per-item scans. The input is split as for the record_writer
// target (a settings byte, formats up to the first line end, then the
// text); the text is written back both ways, into two memory files, and
// the two must end with the same status, the same bytes and the same place
// in the text; then, for some inputs, both ways again over a binary that
// holds those bytes a little changed, with the same changes reported; and
// by lines once more to a sink of bytes alone that takes runs, which must
// see the same bytes changed and the same count of values.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/record_dump.h"
#include "format/item_tables.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/item_by_item.h"
#include "write/record_writer.h"

static Settings settings;
// The changes a write over a binary reports, one log per way of reading.
static std::string change_logs[2];
static RecordFormat formats[MAX_RECORDS];

// The bytes that changes covered, marked, and the values they counted: of
// the write by items and of the one whose sink takes runs.
struct ChangeMarks {
  std::string marks;
  int64_t values;
};
static ChangeMarks change_marks[2];

static void mark(ChangeMarks* m, int64_t offset, int64_t length,
                 int64_t values) {
  if ((int64_t)m->marks.size() < offset + length)
    m->marks.resize((size_t)(offset + length), '.');
  for (int64_t i = 0; i < length; ++i) m->marks[(size_t)(offset + i)] = 'x';
  m->values += values;
}

static void mark_change(void* context, const ValueChange* c) {
  mark((ChangeMarks*)context, c->offset, c->length, 1);
}

static void mark_run(void* context, const ValueRun* run) {
  mark((ChangeMarks*)context, run->offset, run->length, run->values);
}

// Logs one change, all of it, in the string at `context`.
static void log_change(void* context, const ValueChange* c) {
  std::string* log = (std::string*)context;
  if (log == &change_logs[0]) mark_change(&change_marks[0], c);
  char line[200];
  snprintf(line, sizeof line,
           "%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
           " %d %d %d %" PRId64 "|",
           c->offset, c->length, c->old_length, c->line, c->record, c->item,
           c->number, c->type, c->text_at);
  *log += line;
  log->append((const char*)c->old_bytes, (size_t)c->old_length);
  log->append((const char*)c->new_bytes, (size_t)c->length);
  *log += std::string("|") + c->old_text + "|" + c->new_text + "\n";
}

// Writes `body` back with the formats into memory file `slot` (1 or 2), by
// lines or item by item; *stopped gets where the text stood after. With
// `current`, the write goes over a binary that holds those bytes, as -w -f
// does, and its changes are logged in change_logs[by_lines]; with `runs`
// too, they go as bytes alone to a sink that takes runs (change_marks[1]).
static int write_into(int slot, int by_lines, const uint8_t* body,
                      size_t body_size, int format_count, int64_t* stopped,
                      const std::string* current, int runs = 0) {
  InStream in;
  OutStream out;
  InStream old;
  FILE* text = memory_file(0, body, body_size);
  FILE* binary = memory_file(slot, nullptr, 0);
  if (!in_open(&in, text) || !out_open(&out, binary, "binary")) abort();
  change_logs[by_lines].clear();
  WriteTarget target = {SINK_WRITE, &out, nullptr, 0, nullptr, {}, 1};
  if (current != nullptr) {
    in_open_memory(&old, current->data(), current->size());
    target.sink = SINK_PATCH;
    target.current = &old;
    target.value_text = show_value_text;
    target.changes = {log_change, &change_logs[by_lines], 1};
    if (runs) target.changes = {mark_change, &change_marks[1], 0, mark_run};
  }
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

  // Bit 2: over a binary that holds what the text stands for, every
  // eleventh byte changed.
  std::string current;
  for (int over = 0; over <= (int)(input.choice >> 2 & 1); ++over) {
    int64_t stopped_lines = 0, stopped_items = 0;
    change_marks[0] = ChangeMarks{};
    const std::string* old = over ? &current : nullptr;
    int by_lines = write_into(1, 1, input.body, input.body_size, format_count,
                              &stopped_lines, old);
    int by_items = write_into(2, 0, input.body, input.body_size, format_count,
                              &stopped_items, old);
    size_t lines_size = 0, items_size = 0;
    unsigned char* lines = memory_file_bytes(1, &lines_size);
    unsigned char* items = memory_file_bytes(2, &items_size);
    if (by_lines != by_items || stopped_lines != stopped_items ||
        lines_size != items_size || memcmp(lines, items, lines_size) != 0 ||
        change_logs[0] != change_logs[1])
      abort();
    if (over) {
      change_marks[1] = ChangeMarks{};
      int64_t stopped_runs = 0;
      int by_runs = write_into(1, 1, input.body, input.body_size,
                               format_count, &stopped_runs, old, 1);
      size_t runs_size = 0;
      unsigned char* runs = memory_file_bytes(1, &runs_size);
      if (by_runs != by_lines || stopped_runs != stopped_lines ||
          runs_size != lines_size || memcmp(runs, lines, runs_size) != 0 ||
          change_marks[0].marks != change_marks[1].marks ||
          change_marks[0].values != change_marks[1].values)
        abort();
      free(runs);
    }
    current.assign((const char*)items, items_size);
    for (size_t i = 0; i < current.size(); i += 11) current[i] ^= 1;
    free(lines);
    free(items);
  }
  reset_settings(&settings);
  return 0;
}

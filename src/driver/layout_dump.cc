// layout_dump.cc - a binary file dumped through a layout, section by
// section: each resolved from the fields dumped before it, then shown as
// record text, as the text of -f, or exported.
//
// The values that later sections read (a one-record section's named
// integers) are read from the file's bytes where the section's plan puts
// them, once its records are shown, so that a section can only refer to
// what has been dumped.
#include "driver/layout_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/formatted_file.h"
#include "driver/progress.h"
#include "dump/record_dump.h"
#include "dump/record_export.h"
#include "format/item_tables.h"
#include "format/record_plan.h"
#include "format/value_codec.h"
#include "write/record_writer.h"

// The values of the fields dumped so far, and those too large for an
// expression.
struct FieldValues {
  FieldTable table;
  unsigned char too_large[MAX_LAYOUT_FIELDS];
};

static int field_value(void* context, int field, long long* value) {
  const FieldValues* values = (const FieldValues*)context;
  if (field >= 0 && field < MAX_LAYOUT_FIELDS && values->too_large[field])
    return LOOKUP_TOO_LARGE;
  return field_table_value((void*)&values->table, field, value);
}

// By the type's row rather than the order of the codes.
static int is_signed_type(int type) { return integer_forms[type].is_signed; }

// Stores the value of each named integer field of section k, whose one
// record starts at `start` and whose dump stopped at `end`: the fields the
// dump did not reach, or whose place varies, stay unknown.
static void store_fields(const Layout* layout, int k, const RecordPlan& plan,
                         InStream* in, int64_t start, int64_t end,
                         FieldValues* values) {
  const LayoutSection& section = layout->sections[k];
  for (int f = section.first_field;
       f < section.first_field + section.field_count; ++f) {
    const LayoutField& field = layout->fields[f];
    if (!field.one_integer || field.item >= plan.item_count) continue;
    const PlanItem& item = plan.items[field.item];
    if (item.offset < 0 || item.size < 1 || item.size > 8) continue;
    if (item.offset + item.size > end - start) continue;
    unsigned char bytes[8];
    if (in_seek(in, start + item.offset) != 0 ||
        in_read(in, bytes, (size_t)item.size) != (size_t)item.size)
      continue;
    to_file_order(bytes, item.size, item.reverse);
    uint64_t u = bytes_to_u64(bytes, item.size);
    long long value;
    if (is_signed_type(item.type) && item.size < 8) {
      uint64_t sign = (uint64_t)1 << (item.size * 8 - 1);
      value = (long long)((u ^ sign) - sign);
    } else if (!is_signed_type(item.type) && u > (uint64_t)INT64_MAX) {
      values->too_large[f] = 1;
      continue;
    } else {
      value = (long long)u;
    }
    set_field_value(&values->table, f, value);
  }
  in_seek(in, end);
}

// The dump's check of a formatted line, as the file loop's: the writer
// reads it back over the record's bytes.
static int line_reads_back(void* buffers, const RecordPlan* plan,
                           const char* text, int64_t length, InStream* in,
                           int64_t start) {
  return record_line_reads_back((WriteBuffers*)buffers, plan, text, length, in,
                                start, show_value_text);
}

// The export's lines made the items of one JSON array: each line end
// becomes ", " before the next record.
struct JoinedLines {
  OutStream* out;
  int64_t records;
  int pending;  // a line ended: a separator goes before the next byte
};

static int join_lines(void* context, int64_t, const char* bytes, size_t n) {
  JoinedLines* joined = (JoinedLines*)context;
  while (n > 0) {
    if (joined->pending) {
      out_write(joined->out, ", ", 2);
      joined->pending = 0;
    }
    const char* end = (const char*)memchr(bytes, '\n', n);
    size_t part = end != nullptr ? (size_t)(end - bytes) : n;
    out_write(joined->out, bytes, part);
    if (end == nullptr) break;
    ++joined->records;
    joined->pending = 1;
    bytes += part + 1;
    n -= part + 1;
  }
  return 1;
}

// Writes `text` as a JSON string.
static void put_json_string(OutStream* out, const char* text) {
  out_putc(out, '"');
  for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') {
      out_putc(out, '\\');
      out_putc(out, *p);
    } else if (*p < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", *p);
      out_write(out, escape, 6);
    } else {
      out_putc(out, *p);
    }
  }
  out_putc(out, '"');
}

static void put_text(OutStream* out, const char* text) {
  out_write(out, text, strlen(text));
}

// Where each section shown lies, for the JSON's "@places".
struct Place {
  int reached;
  int64_t offset;
  int64_t end;
  int64_t records;
};

// The sink of records that are passed over.
static int drop_block(void*, int64_t, const char*, size_t) { return 1; }

// The title line: "# section NAME at 0xOFFSET, N records" (or ", to the
// end" for records up to the end of the file).
static void put_title(OutStream* out, const char* name,
                      const ResolvedSection* resolved) {
  char line[MAX_LAYOUT_NAME + 96];
  int n;
  if (resolved->to_end) {
    n = snprintf(line, sizeof line,
                 LAYOUT_TITLE_MARK "%s at 0x%llx, to the end\n", name,
                 (unsigned long long)resolved->start);
  } else {
    n = snprintf(line, sizeof line,
                 LAYOUT_TITLE_MARK "%s at 0x%llx, %lld record%s\n", name,
                 (unsigned long long)resolved->start,
                 (long long)resolved->count, resolved->count == 1 ? "" : "s");
  }
  out_write(out, line, (size_t)n);
}

// The header of a section in the text of -f: the file, the offset and the
// format, as a formatted file's first line.
static void put_section_header(OutStream* out, const char* name,
                               const Layout* layout, int k,
                               const RecordFormat* format, int64_t start) {
  const LayoutSection& section = layout->sections[k];
  char* options = (char*)malloc((size_t)section.format_length + 8);
  if (options == nullptr) {
    out_mark_failed(out);
    return;
  }
  int n = 0;
  if (section.reverse) {
    memcpy(options, " -~", 3);
    n = 3;
  }
  memcpy(options + n, " -r", 3);
  n += 3;
  memcpy(options + n, layout->text + section.format_at,
         (size_t)section.format_length);
  options[n + section.format_length] = '\0';
  write_header(out, name, start, options, format, 1);
  free(options);
}

// Shows `count` records (negative: to the end) of section k from where `in`
// stands, in the style asked; JSON goes through `joined_out`, which counts
// its records in *joined. Returns STATUS_OK, or after its message
// STATUS_MEMORY or STATUS_FILE (a count field that is no count).
static int show_section(const LayoutDumpHow* how, int k, const RecordPlan* plan,
                        InStream* in, OutStream* out, int64_t count,
                        OutStream* joined_out, JoinedLines* joined) {
  const LoadedLayout* loaded = how->loaded;
  const LayoutSection& section = loaded->layout.sections[k];
  if (how->style == LAYOUT_JSON) {
    // A section of one record is that record's object; any other (a
    // repeat *N makes N) an array.
    const int single =
        section.count_kind == COUNT_ONE && plan->format->repeat == 1;
    if (!single) out_putc(out, '[');
    joined->records = 0;
    joined->pending = 0;
    int status =
        export_record_plans(plan, 1, in, joined_out, count, EXPORT_JSON);
    out_flush(joined_out);
    if (single && joined->records == 0) put_text(out, "null");
    if (!single) out_putc(out, ']');
    return status;
  }
  if (how->style == LAYOUT_CSV)
    return export_record_plans(plan, 1, in, out, count, EXPORT_CSV);
  WriteBuffers buffers = {};
  const RecordLineCheck check = {line_reads_back, &buffers};
  const RecordDumpContext context = {
      how->style == LAYOUT_FORMATTED ? &check : nullptr, how->hex, 0, 0};
  DumpResult dumped =
      dump_record_plans(plan, 1, in, out, count, how->settings, &context);
  free_write_buffers(&buffers);
  if (dumped.drop_output) out_drop(out);
  return dumped.status;
}

// Counts the export's lines, but those of cut records: JSON writes a record
// on one line (its strings escape line ends), and a cut record as
// {"cut": "HEX", ...}, which no record's object starts with, since those
// hold no blank.
struct WholeLines {
  int64_t lines;
  int column;  // of the next byte in its line, up to the mark's length
  int cut;     // the line so far matches the mark of a cut record
};

static const char cut_mark[] = "{\"cut\": \"";

static int count_whole_lines(void* context, int64_t, const char* bytes,
                             size_t n) {
  WholeLines* whole = (WholeLines*)context;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n') {
      if (!whole->cut) ++whole->lines;
      whole->column = 0;
      whole->cut = 0;
      continue;
    }
    const int mark = (int)sizeof cut_mark - 1;
    if (whole->column < mark) {
      whole->cut = (whole->column == 0 || whole->cut) &&
                   bytes[i] == cut_mark[whole->column];
      ++whole->column;
    }
  }
  return 1;
}

// The whole records, up to `count`, that the file holds from where `in`
// stands, of a format whose records vary in size (its resolve could not
// tell): they are read as the export would read them, and `in` is put back.
// -1 when memory runs out (after the message).
static int64_t whole_records(const RecordPlan* plan, InStream* in,
                             int64_t count) {
  int64_t start = in_tell(in);
  WholeLines whole = {0, 0, 0};
  OutStream counter;
  if (!out_open_sink(&counter, "", count_whole_lines, &whole)) {
    put_message(MSG_NO_MEMORY);
    return -1;
  }
  int status = export_record_plans(plan, 1, in, &counter, count, EXPORT_JSON);
  out_close(&counter);
  in_seek(in, start);
  return status == STATUS_MEMORY ? -1 : whole.lines;
}

// Says where a dump that the layout could not follow stopped.
static void say_stopped(OutStream* out, const char* name, const char* message,
                        int64_t at, const char* section) {
  out_flush(out);
  fflush(stdout);
  progress_clear();
  fprintf(stderr, msg_labelled, name, message);
  if (at >= 0)
    fprintf(stderr, msg_stopped_in_section, name, (unsigned long long)at,
            section);
}

int dump_through_layout(const LayoutDumpHow* how, InStream* in,
                        int64_t file_size, OutStream* out) {
  const LoadedLayout* loaded = how->loaded;
  const Layout* layout = &loaded->layout;
  FieldValues* values = (FieldValues*)calloc(1, sizeof(FieldValues));
  Place* places = (Place*)calloc(MAX_LAYOUT_SECTIONS, sizeof(Place));
  OutStream joined_out;
  JoinedLines joined = {out, 0, 0};
  int joined_open = 0;
  if (values != nullptr && places != nullptr && how->style == LAYOUT_JSON)
    joined_open = out_open_sink(&joined_out, out->name, join_lines, &joined);
  if (values == nullptr || places == nullptr ||
      (how->style == LAYOUT_JSON && !joined_open)) {
    free(values);
    free(places);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  const FieldLookup lookup = {field_value, values};

  if (how->style == LAYOUT_FORMATTED) {
    put_text(out, LAYOUT_TEXT_MARK);
    put_text(out, layout->file_name);
    out_putc(out, '\n');
  } else if (how->style == LAYOUT_JSON) {
    put_text(out, "{\"@file\": ");
    put_json_string(out, how->name);
  }

  int status = STATUS_OK;
  int shown = 0;  // sections shown so far
  int64_t previous_end = 0;
  for (int k = 0; k < layout->section_count && status == STATUS_OK; ++k) {
    const LayoutSection& section = layout->sections[k];
    RecordPlan plan;
    make_record_plan(loaded->formats[k], &plan);
    int64_t least =
        plan.record_bytes > 0 ? plan.record_bytes * plan.format->repeat : 0;
    ResolvedSection resolved;
    LayoutStatus resolve = resolve_section(layout, k, previous_end, file_size,
                                           least, &lookup, &resolved);
    // A count past the end of the file: the records it holds are shown.
    int64_t count = resolved.to_end ? -1 : resolved.count;
    int stopped = 0;
    if (!resolve.ok) {
      LayoutStatus place = resolve_section(layout, k, previous_end, file_size,
                                           0, &lookup, &resolved);
      if (!place.ok || how->style == LAYOUT_FORMATTED) {
        say_stopped(out, how->name, resolve.message, -1, section.name);
        status = STATUS_FILE;
        break;
      }
      count = (file_size - resolved.start) / least;
      stopped = 1;
    }
    const int shows = loaded->only_section < 0 || loaded->only_section == k;
    if (!in_seek_start(in, resolved.start)) {
      say_stopped(out, how->name, "unable to seek.", -1, section.name);
      status = STATUS_FILE;
      break;
    }
    // Records whose size varies: whether the file holds them all is known
    // only once they are read.
    if (!stopped && count > 0 && plan.record_bytes <= 0) {
      int64_t whole = whole_records(&plan, in, count);
      if (whole < 0) {
        status = STATUS_MEMORY;
        break;
      }
      if (whole < count) {
        snprintf(resolve.message, sizeof resolve.message,
                 "%s:%d: section %s: the file ends after %lld of %lld record%s",
                 layout->file_name, section.line, section.name,
                 (long long)whole, (long long)count, count == 1 ? "" : "s");
        if (how->style == LAYOUT_FORMATTED) {
          say_stopped(out, how->name, resolve.message, -1, section.name);
          status = STATUS_FILE;
          break;
        }
        count = whole;
        stopped = 1;
      }
    }
    if (shows) {
      if (how->style == LAYOUT_TEXT || how->style == LAYOUT_FORMATTED) {
        if (how->style == LAYOUT_TEXT && shown > 0) out_putc(out, '\n');
        put_title(out, section.name, &resolved);
        if (how->style == LAYOUT_FORMATTED)
          put_section_header(out, how->name, layout, k, &loaded->formats[k],
                             resolved.start);
      } else if (how->style == LAYOUT_JSON) {
        put_text(out, ", ");
        put_json_string(out, section.name);
        put_text(out, ": ");
      } else if (shown > 0) {
        // CSV tables one after another, an empty line between them.
        put_text(out, "\r\n");
      }
      status =
          show_section(how, k, &plan, in, out, count, &joined_out, &joined);
      ++shown;
    } else if (plan.record_bytes > 0) {
      // A section not shown still moves the next one on: its records of
      // one size are passed over whole.
      int64_t room = file_size - resolved.start;
      int64_t records = room / least;
      if (count >= 0 && count < records) records = count;
      // A last record that the file cuts short is read as far as it goes.
      int64_t end = count < 0 || count > records
                        ? file_size
                        : resolved.start + records * least;
      in_seek(in, end);
    } else if (count != 0) {
      // Records whose size varies are read as the export would read them.
      OutStream nowhere;
      if (!out_open_sink(&nowhere, "", drop_block, nullptr)) {
        put_message(MSG_NO_MEMORY);
        status = STATUS_MEMORY;
        break;
      }
      status = export_record_plans(&plan, 1, in, &nowhere, count, EXPORT_CSV);
      if (status != STATUS_MEMORY) status = STATUS_OK;
      out_close(&nowhere);
    }
    if (status != STATUS_OK) break;
    int64_t end = in_tell(in);
    places[k] = {1, resolved.start, end, joined.records};
    if (in->error) {
      say_stopped(out, how->name, "read error.", -1, section.name);
      status = STATUS_FILE;
      break;
    }
    if (stopped) {
      say_stopped(out, how->name, resolve.message, end, section.name);
      status = STATUS_FILE;
      break;
    }
    if (resolved.count == 1 && !resolved.to_end)
      store_fields(layout, k, plan, in, resolved.start, end, values);
    previous_end = end;
    // The sections after the one asked for are not read.
    if (loaded->only_section == k) break;
  }

  if (how->style == LAYOUT_JSON && status != STATUS_MEMORY) {
    put_text(out, ", \"@places\": {");
    int first = 1;
    for (int k = 0; k < layout->section_count; ++k) {
      if (loaded->only_section >= 0 && loaded->only_section != k) continue;
      if (!places[k].reached) continue;
      char numbers[128];
      int n = snprintf(numbers, sizeof numbers,
                       ": {\"offset\": %" PRId64 ", \"end\": %" PRId64
                       ", \"count\": %" PRId64 "}",
                       places[k].offset, places[k].end, places[k].records);
      if (!first) put_text(out, ", ");
      put_json_string(out, layout->sections[k].name);
      out_write(out, numbers, (size_t)n);
      first = 0;
    }
    put_text(out, "}}\n");
  }
  if (joined_open) out_close(&joined_out);
  free(values);
  free(places);
  return status;
}

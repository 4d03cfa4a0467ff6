// layout_write.cc - the text of -f --layout written back, all or nothing.
//
// The text is cut into its sections: a title line ("# section NAME at
// 0xOFFSET, N records") whose next line is a header as a formatted file's
// first line, then the section's lines up to the next title. Each section
// is written by the record writer from where its header says, over a
// stream of the text that ends where the section does (a part of the
// text's file, or of the text read into memory from a pipe), so the writer
// never sees the titles. A first pass checks every
// section against the binary and journals what would change; only when all
// of it is good is the journal committed and a second pass writes the
// changed values.
#include "driver/layout_write.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/formatted_file.h"
#include "driver/layout_dump.h"
#include "dump/record_dump.h"
#include "layout/layout.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "write/record_writer.h"
#include "write/undo_journal.h"

// One section of the text.
struct TextSection {
  char name[MAX_LAYOUT_NAME + 1];
  int64_t title_line;  // from 1; its header is the next line
  int to_end;          // its records run to the end of the file
  int64_t count;       // else the records its title counts
  int64_t title_offset;  // where its title says it starts
  int64_t header_at;   // where its header line starts in the text
  int64_t body_at;     // where its lines start, after the header and ruler
  int64_t end_at;      // where its lines end: the next title, or the end
  int64_t start;       // the binary offset of its first record
  RecordFormat format;
  RecordPlan plan;
};

// The text and its sections. A text in a file that can seek is read a
// section at a time, as a stream that ends where the section does; any
// other (a pipe) is read into memory whole.
struct LayoutText {
  FILE* file;   // the text's file, read in parts; or null
  char* bytes;  // else the whole text
  size_t length;
  int section_count;
  TextSection sections[MAX_LAYOUT_SECTIONS];
  char* binary_name;  // as the headers name it (malloc'd)
};

static void free_layout_text(LayoutText* text) {
  free(text->bytes);
  free(text->binary_name);
  free(text);
}

// Reads the whole stream into text->bytes. 0 when memory runs out.
static int read_text(InStream* in, LayoutText* text) {
  size_t capacity = 1 << 16;
  text->bytes = (char*)malloc(capacity);
  text->length = 0;
  if (text->bytes == nullptr) return 0;
  for (;;) {
    if (text->length == capacity) {
      char* grown = (char*)realloc(text->bytes, capacity * 2);
      if (grown == nullptr) return 0;
      text->bytes = grown;
      capacity *= 2;
    }
    size_t got =
        in_read(in, text->bytes + text->length, capacity - text->length);
    if (got == 0) return 1;
    text->length += got;
  }
}

// A stream over the text from `from` up to `end` (its end then). Returns 1,
// or 0 when memory runs out; close it with in_close.
static int open_part(const LayoutText* text, int64_t from, int64_t end,
                     InStream* stream) {
  if (text->file == nullptr) {
    in_open_memory(stream, text->bytes, (size_t)end);
  } else {
    if (!in_open(stream, text->file)) return 0;
    in_set_limit(stream, end);
  }
  in_seek(stream, from);
  return 1;
}

// A line's start, as far as a title needs it: its first bytes.
struct LineStart {
  int64_t at;  // where it starts in the text
  char text[MAX_LAYOUT_NAME + 128];
  size_t length;
  int whole;  // the line ended within them
};

// Reads the line from where `in` stands, keeping its start in *line.
// Returns 0 at the end of the text.
static int read_line_start(InStream* in, LineStart* line) {
  line->at = in_tell(in);
  line->length = 0;
  line->whole = 0;
  int c = in_getc(in);
  if (c == EOF) return 0;
  for (; c != EOF && c != '\n'; c = in_getc(in)) {
    if (line->length < sizeof line->text - 1)
      line->text[line->length++] = (char)c;
  }
  line->whole = line->length < sizeof line->text - 1;
  // A line end of CR LF, as a Windows editor may save the text.
  if (line->whole && line->length > 0 && line->text[line->length - 1] == '\r')
    --line->length;
  line->text[line->length] = '\0';
  return 1;
}

static int starts_with(const LineStart* line, const char* mark) {
  return strncmp(line->text, mark, strlen(mark)) == 0;
}

// Reads the title "NAME at 0xOFFSET, N record(s)" or "..., to the end"
// into *section. 1 when it is one.
static int read_title(const LineStart* line, TextSection* section) {
  if (!line->whole) return 0;
  unsigned long long offset;
  int used = -1;
  if (sscanf(line->text, LAYOUT_TITLE_MARK "%64[A-Za-z0-9_] at 0x%llx, %n",
             section->name, &offset, &used) != 2 ||
      used < 0 || offset > (unsigned long long)INT64_MAX)
    return 0;
  section->title_offset = (int64_t)offset;
  const char* rest = line->text + used;
  if (strcmp(rest, "to the end") == 0) {
    section->to_end = 1;
    section->count = -1;
    return 1;
  }
  char* after;
  long long count = strtoll(rest, &after, 10);
  section->to_end = 0;
  section->count = count;
  return after != rest && count >= 0 &&
         strcmp(after, count == 1 ? " record" : " records") == 0;
}

// Finds the sections of the text that `in` reads from its start: a title is
// a line that starts with its mark and whose next line starts with a
// quotation mark (a header). Returns 1, or 0 after the message.
static int find_titles(InStream* in, LayoutText* text, const char* text_name) {
  LineStart line;
  if (!read_line_start(in, &line) || !starts_with(&line, LAYOUT_TEXT_MARK)) {
    fprintf(stderr, msg_not_formatted, text_name);
    return 0;
  }
  text->section_count = 0;
  LineStart previous = {};
  int previous_titled = 0;  // the line before starts with a title's mark
  // The first header's start, up to its offset: a later line that starts
  // so is a header whose title was deleted, not a record of the section
  // above (no value's text starts with "+").
  char header_start[sizeof line.text];
  size_t header_length = 0;
  for (int64_t number = 2; read_line_start(in, &line); ++number) {
    if (!previous_titled && header_length > 0 &&
        line.length > header_length &&
        memcmp(line.text, header_start, header_length) == 0 &&
        line.text[header_length] >= '0' && line.text[header_length] <= '9') {
      fprintf(stderr, msg_untitled_section, text_name, number);
      return 0;
    }
    if (previous_titled && line.length > 0 && line.text[0] == '"') {
      if (header_length == 0) {
        const char* end = strstr(line.text + 1, "\" +");
        if (end != nullptr) {
          header_length = (size_t)(end - line.text) + 3;
          memcpy(header_start, line.text, header_length);
        }
      }
      if (text->section_count == MAX_LAYOUT_SECTIONS) {
        fprintf(stderr, msg_too_many_sections, text_name, number - 1);
        return 0;
      }
      TextSection* section = &text->sections[text->section_count];
      if (!read_title(&previous, section)) {
        fprintf(stderr, msg_bad_section_title, text_name, number - 1);
        return 0;
      }
      if (text->section_count > 0) section[-1].end_at = previous.at;
      section->title_line = number - 1;
      section->header_at = line.at;
      ++text->section_count;
    } else if (number == 3 && text->section_count == 0) {
      break;
    }
    previous_titled = starts_with(&line, LAYOUT_TITLE_MARK);
    previous = line;
  }
  if (text->section_count == 0) {
    fprintf(stderr, msg_no_section_title, text_name);
    return 0;
  }
  // Past the last line: the end of the text.
  text->sections[text->section_count - 1].end_at = in_tell(in);
  return 1;
}

// Cuts the text that `in` reads into its sections and reads each header.
// Returns STATUS_OK, or after the message STATUS_RECORD_TEXT (a bad text),
// STATUS_FILE (a read error) or STATUS_MEMORY.
static int cut_sections(InStream* in, LayoutText* text, const char* text_name,
                        RunOptions* scratch) {
  int found = find_titles(in, text, text_name);
  if (in->error) {
    fprintf(stderr, msg_read_error, text_name);
    return STATUS_FILE;
  }
  if (!found) return STATUS_RECORD_TEXT;
  for (int k = 0; k < text->section_count; ++k) {
    TextSection* section = &text->sections[k];
    InStream part;
    if (!open_part(text, section->header_at, section->end_at, &part)) {
      put_message(MSG_NO_MEMORY);
      return STATUS_MEMORY;
    }
    FileHeader header;
    // The headers hold every -~: they start from none. A bad one is named
    // by its section below, not as a text that is no formatted file.
    int read = read_header_items(&part, nullptr, 0, MAX_FORMAT_ITEMS, scratch,
                                 &header);
    section->body_at = in_tell(&part);
    in_close(&part);
    if (!read) {
      fprintf(stderr, msg_bad_section_header, text_name,
              section->title_line + 1, section->name);
      return STATUS_RECORD_TEXT;
    }
    int same = text->binary_name == nullptr ||
               strcmp(text->binary_name, header.binary_name) == 0;
    if (text->binary_name == nullptr)
      text->binary_name = header.binary_name;
    else
      free(header.binary_name);
    if (!same || scratch->format_count != 1) {
      fprintf(stderr, msg_section_header_names, text_name,
              section->title_line + 1, section->name, text->binary_name);
      return STATUS_RECORD_TEXT;
    }
    section->start = header.start_offset;
    // The title and the header both say where the section was dumped: an
    // edit of one alone leaves the text unsure of it.
    if (section->title_offset != section->start) {
      fprintf(stderr, msg_title_not_header, text_name, section->title_line,
              section->name);
      return STATUS_RECORD_TEXT;
    }
    section->format = scratch->formats[0];
    make_record_plan(section->format, &section->plan);
  }
  return STATUS_OK;
}

// The changes as the check pass finds them: journaled (or listed), counted,
// and held to their sections.
struct LayoutFeed {
  UndoJournal* journal;  // null for a dry run
  const char* binary_name;
  FILE* binary;
  int begun;  // 1 once the journal is begun; -1 when that failed
  int64_t size_before;
  OutStream* listing;
  const TextSection* section;  // the one being checked
  int section_index;
  int64_t changes;
  int64_t records;
  int64_t last_record;  // of the last change, and its section
  int last_section;
  int64_t bad_line;  // the first line of a change outside its section
  int past_end;      // that change passes the binary's end
  const char* bad_section;
};

// Prints "OFFSET  line L section S record R item M (NAME): OLD -> NEW".
static void list_change(OutStream* out, const char* section,
                        const ValueChange* change) {
  char head[(int)MAX_LAYOUT_NAME + (int)MAX_ITEM_NAME + 160];
  int n =
      snprintf(head, sizeof head, "%06llx  line %lld section %s record %lld ",
               (unsigned long long)change->offset, (long long)change->line,
               section, (long long)change->record);
  if (change->item == 0) {
    n += snprintf(head + n, sizeof head - (size_t)n, "cut record: ");
  } else {
    n += snprintf(head + n, sizeof head - (size_t)n, "item %d", change->item);
    if (change->name != nullptr && change->name[0] != '\0')
      n += snprintf(head + n, sizeof head - (size_t)n, " (%s)", change->name);
    if (change->number > 0)
      n += snprintf(head + n, sizeof head - (size_t)n, " (number %d)",
                    change->number);
    n += snprintf(head + n, sizeof head - (size_t)n, ": ");
  }
  out_write(out, head, (size_t)n);
  const char* old_text =
      change->old_length < change->length ? "(none)" : change->old_text;
  out_write(out, old_text, strlen(old_text));
  out_write(out, " -> ", 4);
  out_write(out, change->new_text, strlen(change->new_text));
  out_putc(out, '\n');
}

static void take_change(void* context, const ValueChange* change) {
  LayoutFeed* feed = (LayoutFeed*)context;
  const TextSection* section = feed->section;
  // A section is written where it was dumped, and only there: a record
  // past those its title counts would land on what follows it.
  int64_t repeat = section->format.repeat;
  int past_records = !section->to_end && section->count <= INT64_MAX / repeat &&
                     change->record > section->count * repeat;
  // Compared so that an offset near the largest one cannot overflow.
  int past_end = change->offset > feed->size_before ||
                 change->length > feed->size_before - change->offset;
  if ((past_end || past_records) && feed->bad_line == 0) {
    feed->bad_line = change->line;
    feed->past_end = past_end;
    feed->bad_section = section->name;
  }
  ++feed->changes;
  if (change->record != feed->last_record ||
      feed->section_index != feed->last_section) {
    ++feed->records;
    feed->last_record = change->record;
    feed->last_section = feed->section_index;
  }
  if (feed->listing != nullptr) {
    list_change(feed->listing, section->name, change);
    return;
  }
  if (feed->bad_line != 0) return;
  if (feed->begun == 0)
    feed->begun = journal_begin(feed->journal, feed->binary_name, feed->binary,
                                feed->size_before)
                      ? 1
                      : -1;
  if (feed->begun < 0) return;
  journal_add(feed->journal, change->offset, change->old_bytes,
              change->new_bytes, (size_t)change->old_length);
}

// A stream over section k's lines, its positions the text's, so that the
// writer counts its lines' offsets as the text's. 0 when memory runs out.
static int open_section(const LayoutText* text, int k, InStream* stream) {
  const TextSection& section = text->sections[k];
  return open_part(text, section.body_at, section.end_at, stream);
}

// The second pass: each section's changed values written into the binary.
struct LayoutPatch {
  const LayoutText* text;
  const LayoutWrite* how;
  InStream* current;
  FILE* binary;
  const char* binary_name;
};

static int patch_block(void* context, int64_t position, const char* block,
                       size_t n) {
  return patch_write((PatchWriter*)context, position,
                     (const unsigned char*)block, n);
}

static int patch_sections(void* context) {
  LayoutPatch* patch = (LayoutPatch*)context;
  PatchWriter writer = {};
  writer.binary = patch->binary;
  int ok = 1;
  for (int k = 0; k < patch->text->section_count && ok; ++k) {
    const TextSection* section = &patch->text->sections[k];
    InStream lines;
    if (!open_section(patch->text, k, &lines)) return 0;
    in_seek(patch->current, section->start);
    OutStream out;
    if (!out_open_sink(&out, patch->binary_name, patch_block, &writer)) {
      in_close(&lines);
      return 0;
    }
    out_seek(&out, section->start, SEEK_SET);
    // The text was checked: the same text over the same bytes reads alike.
    WriteTarget target = {};
    target.sink = SINK_PATCH;
    target.changes = {ignore_change, nullptr, 0};
    target.binary = &out;
    target.current = patch->current;
    target.start = section->start;
    target.value_text = show_value_text;
    target.quiet = 1;
    target.lines_before = section->title_line;
    int status = write_record_plans_to(&section->plan, 1, &lines, &target,
                                       patch->how->settings);
    ok = out_close(&out) && patch_flush(&writer) && status == STATUS_OK &&
         !patch->current->error && !lines.error;
    in_close(&lines);
  }
  return ok && patch_flush(&writer);
}

// Opens, checks and locks the binary the text names. Null after the
// message.
static FILE* open_named_binary(const char* name) {
  if (!can_patch_name(name)) return nullptr;
  FILE* binary = fopen(name, "rb+");
  if (binary == nullptr) {
    fprintf(stderr, msg_unable_to_open, name);
    return nullptr;
  }
  if (prepare_in_place(binary, name) != IN_PLACE_DONE) {
    fclose(binary);
    return nullptr;
  }
  return binary;
}

// The bytes of a section's records where they all have one size and its
// title counts them; else -1.
static int64_t section_bytes(const TextSection* section) {
  const int64_t size = section->plan.record_bytes;
  const int64_t repeat = section->format.repeat;
  if (section->to_end || size <= 0 || repeat <= 0 ||
      section->count > INT64_MAX / repeat / size)
    return -1;
  return section->count * repeat * size;
}

// The check pass over every section, then the write. Returns the status.
static int check_and_write(const LayoutText* text, const LayoutWrite* how,
                           const char* binary_name, FILE* binary,
                           InPlaceCounts* counts) {
  FILE* current_file = fopen(binary_name, "rb");
  if (current_file == nullptr) {
    fprintf(stderr, msg_unable_to_open, binary_name);
    return STATUS_FILE;
  }
  InStream current;
  if (!in_open(&current, current_file)) {
    fclose(current_file);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  UndoJournal journal;
  LayoutFeed feed = {};
  feed.journal = how->listing != nullptr ? nullptr : &journal;
  feed.binary_name = binary_name;
  feed.binary = binary;
  feed.size_before =
      binary != nullptr ? stream_size(binary) : regular_file_size(current_file);
  feed.listing = how->listing;
  feed.last_record = -1;
  feed.last_section = -1;
  int status = feed.size_before < 0 ? STATUS_FILE : STATUS_OK;
  if (status != STATUS_OK) fprintf(stderr, msg_unable_to_read, binary_name);
  ChangeSink sink = {take_change, &feed, 1};
  for (int k = 0; k < text->section_count && status == STATUS_OK; ++k) {
    const TextSection* section = &text->sections[k];
    feed.section = section;
    feed.section_index = k;
    InStream lines;
    if (!open_section(text, k, &lines)) {
      put_message(MSG_NO_MEMORY);
      status = STATUS_MEMORY;
      break;
    }
    // Such a section is compared with its own bytes alone: a line past the
    // records its title counts, edited or not, then finds no bytes to
    // match and is a change past them. Its own stream, over a file of its
    // own, leaves `current` where it stands.
    const int64_t bytes = section_bytes(section);
    FILE* own_file = nullptr;
    InStream own;
    InStream* compared = &current;
    if (bytes >= 0 && bytes <= INT64_MAX - section->start) {
      own_file = fopen(binary_name, "rb");
      if (own_file == nullptr) {
        in_close(&lines);
        fprintf(stderr, msg_unable_to_open, binary_name);
        status = STATUS_FILE;
        break;
      }
      if (!in_open(&own, own_file)) {
        in_close(&lines);
        fclose(own_file);
        put_message(MSG_NO_MEMORY);
        status = STATUS_MEMORY;
        break;
      }
      in_set_limit(&own, section->start + bytes);
      compared = &own;
    }
    WriteTarget check = {};
    check.sink = SINK_COMPARE;
    check.current = compared;
    check.start = section->start;
    check.value_text = show_value_text;
    check.changes = sink;
    check.lines_before = section->title_line;
    // A section of records of varying size has no end to compare within
    // short of a walk over its records: the writer counts them instead,
    // and a record past the title's count finds no bytes, so that any line
    // there, edited or not, is a change past them.
    const int64_t repeat = section->format.repeat;
    if (!section->to_end && repeat > 0 && section->count <= INT64_MAX / repeat)
      check.records_most = section->count * repeat;
    status =
        write_record_plans_to(&section->plan, 1, &lines, &check, how->settings);
    if (status == STATUS_OK && (compared->error || lines.error)) {
      fprintf(stderr, msg_read_error,
              lines.error ? how->text_name : binary_name);
      status = STATUS_FILE;
    }
    in_close(&lines);
    if (own_file != nullptr) {
      in_close(&own);
      fclose(own_file);
    }
  }
  if (status == STATUS_OK && feed.bad_line != 0) {
    if (how->listing != nullptr) out_flush(how->listing);
    if (feed.past_end)
      fprintf(stderr, msg_line_past_end, how->text_name, feed.bad_line,
              binary_name);
    else
      fprintf(stderr, msg_line_past_section, how->text_name, feed.bad_line,
              feed.bad_section);
    status = STATUS_RECORD_TEXT;
  }
  if (counts != nullptr) *counts = {feed.changes, feed.records};
  if (how->listing != nullptr && status == STATUS_OK) {
    char summary[96];
    int n = snprintf(summary, sizeof summary,
                     "%lld values change in %lld records.\n",
                     (long long)feed.changes, (long long)feed.records);
    out_write(how->listing, summary, (size_t)n);
  }
  if (how->listing != nullptr || status != STATUS_OK || feed.changes == 0 ||
      feed.begun < 0) {
    // Nothing is written. A journal that could not be begun has had its
    // message.
    if (feed.begun > 0) journal_abandon(&journal);
    in_close(&current);
    fclose(current_file);
    if (status == STATUS_OK && feed.begun < 0) status = STATUS_FILE;
    return status;
  }
  LayoutPatch patch = {text, how, &current, binary, binary_name};
  int outcome = commit_and_patch(&journal, binary, binary_name,
                                 feed.size_before, patch_sections, &patch);
  in_close(&current);
  fclose(current_file);
  return outcome == IN_PLACE_DONE ? STATUS_OK : STATUS_FILE;
}

int write_layout_text(InStream* in, const LayoutWrite* how,
                      InPlaceCounts* counts) {
  if (counts != nullptr) *counts = {0, 0};
  LayoutText* text = (LayoutText*)calloc(1, sizeof(LayoutText));
  RunOptions* scratch = (RunOptions*)malloc(sizeof(RunOptions));
  // A text that can seek is read a section at a time; any other whole.
  const int in_parts = in->seekable && in->file != nullptr;
  if (text == nullptr || scratch == nullptr ||
      (!in_parts && !read_text(in, text))) {
    if (text != nullptr) free_layout_text(text);
    free(scratch);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  init_run_options(scratch);
  int status = STATUS_OK;
  InStream whole;
  if (in_parts) {
    text->file = in->file;
  } else {
    in_open_memory(&whole, text->bytes, text->length);
  }
  if (in->error) {
    fprintf(stderr, msg_read_error, how->text_name);
    status = STATUS_FILE;
  } else {
    status =
        cut_sections(in_parts ? in : &whole, text, how->text_name, scratch);
  }
  if (status == STATUS_OK && how->binary_name != nullptr &&
      strcmp(text->binary_name, how->binary_name) != 0 &&
      !same_file(text->binary_name, how->binary_name)) {
    fprintf(stderr, msg_headers_name, how->text_name, how->binary_name);
    status = STATUS_RECORD_TEXT;
  }
  free_run_options(scratch);
  free(scratch);
  if (status != STATUS_OK) {
    free_layout_text(text);
    return status;
  }
  const char* binary_name =
      how->binary_name != nullptr ? how->binary_name : text->binary_name;
  FILE* binary = how->binary;
  // Writing into the file being read would destroy the text first.
  if (how->text_file != nullptr &&
      same_file_as_stream(how->text_file, binary_name)) {
    fprintf(stderr, msg_unable_to_open_create, binary_name);
    free_layout_text(text);
    return STATUS_FILE;
  }
  if (binary == nullptr && how->listing == nullptr) {
    binary = open_named_binary(binary_name);
    if (binary == nullptr) {
      free_layout_text(text);
      return STATUS_FILE;
    }
  }
  status = check_and_write(text, how, binary_name, binary, counts);
  if (binary != nullptr && binary != how->binary) fclose(binary);
  free_layout_text(text);
  return status;
}

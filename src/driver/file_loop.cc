// file_loop.cc - the dump and write directions for one input, and the run
// over all inputs.
//
// Standard output is one OutStream for the whole run: titles, dumps and the
// bytes of a write all go through it, in order. It is flushed after each
// input and before each message, so that what a terminal shows keeps the
// order in which it was made.
#include "driver/file_loop.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/formatted_file.h"
#include "driver/output_name.h"
#include "driver/settings.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "platform/platform.h"
#include "write/hex_read_back.h"
#include "write/record_writer.h"

static OutStream standard_output;

// Whether several files are named, and whether this one is the last.
struct FilePlace {
  int several;
  int last;
};

// The outcome of one input.
enum { FILE_DONE = 0, FILE_FAILED = 1, FILE_WRITE_FAILED = 2 };

[[noreturn]] static void no_memory() {
  fputs("Not enough memory.\n", stderr);
  end_run(STATUS_MEMORY);
}

// Prints a message about a file on stderr, after what standard output holds.
__attribute__((format(printf, 1, 2))) static void complain(
    const char* format, ...) {
  out_flush(&standard_output);
  fflush(stdout);
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
}

// Opens a named input, refusing a directory. Null after the message.
static FILE* open_input(const char* name, const char* mode) {
  FILE* file = is_directory(name) ? nullptr : fopen(name, mode);
  if (file == nullptr) complain("%s: unable to open.\n", name);
  return file;
}

// Closes an output file of our own; FILE_WRITE_FAILED after the message
// when anything written to it was lost.
static int close_output(OutStream* out, FILE* file) {
  int ok = out_close(out);
  if (file != stdout && fclose(file) != 0) ok = 0;
  if (ok) return FILE_DONE;
  complain("%s: write error.\n", out->name);
  return FILE_WRITE_FAILED;
}

// The outcome after reading: a read error fails the file.
static int check_read(const InStream* in, const char* name) {
  if (!in->error) return FILE_DONE;
  complain("%s: read error.\n", name);
  return FILE_FAILED;
}

// The dump's check of a formatted line: the writer reads it back over the
// record's bytes.
static int line_reads_back(const RecordFormat* format, const char* text,
                           int64_t length, InStream* in, int64_t start) {
  return record_line_reads_back(format, text, length, in, start,
                                show_value_text);
}

static int dump_file(const char* name, FilePlace place, RunOptions* options) {
  FILE* file = stdin;
  if (name != nullptr) {
    file = open_input(name, "rb");
    if (file == nullptr) {
      // The blank line that would have followed the file, on a terminal.
      if (place.several && !formatted_mode && !place.last &&
          is_terminal(stdout))
        out_putc(&standard_output, '\n');
      return FILE_FAILED;
    }
  } else if (!is_terminal(stdin)) {
    set_binary_mode(stdin);
  }

  if (!formatted_mode && place.several) {
    out_write(&standard_output, name, strlen(name));
    out_write(&standard_output, ":\n\n", 3);
  }

  OutStream* out = &standard_output;
  OutStream text_file;
  FILE* text_stream = nullptr;
  char* output_name = nullptr;
  if (formatted_mode && name != nullptr) {
    if (!header_can_name(name)) {
      complain("%s: a formatted file cannot name a file whose name holds a "
               "quotation mark or a line end.\n", name);
      fclose(file);
      return FILE_FAILED;
    }
    output_name = make_output_name(name, ".qjt");
    if (output_name == nullptr) no_memory();
    if (same_file_as_stream(file, output_name)) {
      complain("%s: unable to open/create.\n", output_name);
      free(output_name);
      fclose(file);
      return FILE_FAILED;
    }
    text_stream = fopen(output_name, "w");
    if (text_stream == nullptr) {
      complain("%s: unable to create.\n", output_name);
      free(output_name);
      fclose(file);
      return FILE_FAILED;
    }
    if (!out_open(&text_file, text_stream, output_name)) no_memory();
    out = &text_file;
  }
  if (formatted_mode) {
    const char* option_text = options->option_text.text;
    write_header(out, name != nullptr ? name : "-", options->start_offset,
                 option_text != nullptr ? option_text : "");
  }

  InStream in;
  if (!in_open(&in, file)) no_memory();
  // A failed seek is not reported: the dump starts where the input stands.
  in_seek(&in, options->start_offset);
  record_line_check = formatted_mode ? line_reads_back : nullptr;
  if (options->format_count == 0)
    dump_hex(&in, out, options->display_count);
  else
    dump_records(options->formats, options->format_count, &in, out,
                 options->display_count);

  if (!formatted_mode) {
    // A record dump stopped by its count, before the input ended.
    if (options->format_count > 1 && !in.eof) out_putc(out, '\n');
    if (place.several && !place.last) out_putc(out, '\n');
  }
  int result = check_read(&in, name != nullptr ? name : "stdin");
  in_close(&in);
  if (name != nullptr) fclose(file);
  if (text_stream != nullptr) {
    int closed = close_output(&text_file, text_stream);
    if (closed != FILE_DONE) result = closed;
  }
  free(output_name);
  out_flush(&standard_output);
  return result;
}

// The name of the binary that a write goes to: the one that the header
// names, or the text's name with ".qjb"; null for standard output. The
// result is malloc'd (the header's name is taken over).
static char* binary_output_name(const char* name, const FileHeader* header) {
  if (header != nullptr) {
    if (strcmp(header->binary_name, "-") == 0) {
      free(header->binary_name);
      return nullptr;
    }
    return header->binary_name;
  }
  if (name == nullptr) return nullptr;
  char* binary_name = make_output_name(name, ".qjb");
  if (binary_name == nullptr) no_memory();
  return binary_name;
}

// Opens the binary output of a write, `binary_name` (null: standard output).
// Returns the FILE, or null after the message.
static FILE* open_binary_output(const char* binary_name, FILE* input,
                                int update) {
  if (binary_name == nullptr) return stdout;

  // Writing into the file being read would destroy the text first.
  FILE* file = nullptr;
  if (!same_file_as_stream(input, binary_name)) {
    if (update) {
      // Update in place, keeping every byte the text does not cover. Only a
      // file that is not there is created: one that exists but cannot be
      // opened for update (say it cannot be read) must not be emptied.
      if (!is_directory(binary_name)) {
        errno = 0;
        file = fopen(binary_name, "rb+");
        if (file == nullptr && errno == ENOENT)
          file = fopen(binary_name, "wb");
      }
    } else {
      file = fopen(binary_name, "wb");
    }
  }
  if (file == nullptr) complain("%s: unable to open/create.\n", binary_name);
  return file;
}

// The changes of a dry run: each printed as it comes, and counted.
struct ChangeList {
  OutStream* out;  // null: the changes are counted only
  int64_t values;
  int64_t records;
  int64_t last_record;
};

// Prints "OFFSET  line L item M: OLD -> NEW", the offset as the record dump
// prints offsets.
static void print_change(void* context, const ValueChange* change) {
  ChangeList* list = (ChangeList*)context;
  ++list->values;
  if (change->record != list->last_record) {
    ++list->records;
    list->last_record = change->record;
  }
  if (list->out == nullptr) return;
  char head[128];
  int n;
  if (change->item == 0) {
    n = snprintf(head, sizeof head, "%06llx  line %lld cut record: ",
                 (unsigned long long)change->offset, (long long)change->line);
  } else if (change->number > 0) {
    n = snprintf(head, sizeof head, "%06llx  line %lld item %d (number %d): ",
                 (unsigned long long)change->offset, (long long)change->line,
                 change->item, change->number);
  } else {
    n = snprintf(head, sizeof head, "%06llx  line %lld item %d: ",
                 (unsigned long long)change->offset, (long long)change->line,
                 change->item);
  }
  out_write(list->out, head, (size_t)n);
  // Bytes past the binary's end have no old value.
  const char* old_text =
      change->old_length < change->length ? "(none)" : change->old_text;
  out_write(list->out, old_text, strlen(old_text));
  out_write(list->out, " -> ", 4);
  out_write(list->out, change->new_text, strlen(change->new_text));
  out_putc(list->out, '\n');
}

// The check of a record text, and the lines of a dry run; *changes gets the
// number of values that change.
static int check_text(const RunOptions* options, InStream* in,
                      InStream* current, int64_t start_offset,
                      int64_t* changes) {
  ChangeList list = {options->dry_run ? &standard_output : nullptr, 0, 0, -1};
  ChangeSink sink = {print_change, &list};
  WriteTarget check = {nullptr, current, start_offset, show_value_text, &sink,
                       0};
  int status =
      write_records_to(options->formats, options->format_count, in, &check);
  if (status == STATUS_OK && options->dry_run) {
    char summary[96];
    int n = snprintf(summary, sizeof summary,
                     "%lld values change in %lld records.\n",
                     (long long)list.values, (long long)list.records);
    out_write(&standard_output, summary, (size_t)n);
  }
  *changes = list.values;
  return status;
}

// The write itself: opens the binary output and writes the text into it
// from start_offset, comparing with `current` when that is given.
static int write_binary(InStream* in, FILE* input, const char* output_name,
                        const RunOptions* options, InStream* current,
                        int64_t start_offset, const char* input_name) {
  FILE* binary = open_binary_output(output_name, input, formatted_mode);
  if (binary == nullptr) return FILE_FAILED;
  OutStream own_output;
  OutStream* out = &standard_output;
  if (binary == stdout) {
    out_flush(&standard_output);
    fflush(stdout);
    set_binary_mode(stdout);
  } else {
    if (!out_open(&own_output, binary, output_name)) no_memory();
    out = &own_output;
  }

  // A failed seek is not reported: the bytes go where the output stands.
  out_seek(out, start_offset, SEEK_SET);
  if (options->format_count == 0) {
    read_hex_bytes(in, out);
  } else {
    WriteTarget target = {out,      current, start_offset, show_value_text,
                          nullptr, 0};
    int status = write_records_to(options->formats, options->format_count, in,
                                  &target);
    if (status != STATUS_OK) end_run(status);
  }

  int result = check_read(in, input_name);
  if (out == &own_output) {
    int closed = close_output(&own_output, binary);
    if (closed != FILE_DONE) result = closed;
  } else {
    out_flush(&standard_output);
  }
  return result;
}

// Writes a text into its binary. A formatted text changes only the values
// that were edited, after a first pass has checked the whole text (when the
// text can be read twice), so that a text with an error changes nothing.
static int write_file(const char* name, RunOptions* options,
                      unsigned command_line_flags) {
  FILE* file = stdin;
  if (name != nullptr) {
    file = open_input(name, "r");
    if (file == nullptr) return FILE_FAILED;
  }
  InStream in;
  if (!in_open(&in, file)) no_memory();

  const char* input_name = name != nullptr ? name : "stdin";
  int64_t start_offset = options->start_offset;
  FileHeader header;
  if (formatted_mode) {
    if (!read_header(&in, input_name, command_line_flags, options, &header)) {
      in_close(&in);
      if (name != nullptr) fclose(file);
      return FILE_FAILED;
    }
    start_offset = header.start_offset;
  }
  char* output_name =
      binary_output_name(name, formatted_mode ? &header : nullptr);

  // The binary as it stands, for a formatted text (which changes only what
  // was edited) and a dry run; an empty stream when there is none yet.
  int compare = options->format_count > 0 && output_name != nullptr &&
                (formatted_mode || options->dry_run);
  FILE* current_file = nullptr;
  InStream current;
  if (compare) {
    if (!is_directory(output_name) && !same_file_as_stream(file, output_name))
      current_file = fopen(output_name, "rb");
    if (current_file == nullptr) {
      in_open_memory(&current, "", 0);
    } else if (!in_open(&current, current_file)) {
      no_memory();
    }
  }
  InStream* compared = compare ? &current : nullptr;

  int result = FILE_DONE;
  if (options->format_count > 0 &&
      (options->dry_run || (compare && in.seekable))) {
    int64_t body = in_tell(&in);
    int64_t changes = 0;
    int status = check_text(options, &in, compared, start_offset, &changes);
    if (status != STATUS_OK) end_run(status);
    result = check_read(&in, input_name);
    if (result == FILE_DONE && compare)
      result = check_read(&current, output_name);
    // A text that changes nothing leaves the binary as it is, unopened for
    // writing (an empty text does not create it either).
    if (result == FILE_DONE && !options->dry_run && (!compare || changes > 0)) {
      in_seek(&in, body);
      if (compare) in_seek(&current, start_offset);
      result = write_binary(&in, file, output_name, options, compared,
                            start_offset, input_name);
    }
  } else if (options->dry_run) {
    complain("%s: --dry-run needs record text.\n", input_name);
    result = FILE_FAILED;
  } else {
    result = write_binary(&in, file, output_name, options, compared,
                          start_offset, input_name);
  }

  if (compare) in_close(&current);
  if (current_file != nullptr) fclose(current_file);
  in_close(&in);
  if (name != nullptr) fclose(file);
  free(output_name);
  out_flush(&standard_output);
  return result;
}

int run_files(RunOptions* options, char** argv) {
  if (!out_open(&standard_output, stdout, "stdout")) no_memory();
  unsigned command_line_flags = default_item_flags;
  FilePlace place = {options->first_file != options->last_file, 1};
  int status = STATUS_OK;

  int first = options->first_file;
  int last = options->first_file == 0 ? 0 : options->last_file;
  for (int i = first; i <= last; ++i) {
    const char* name = first == 0 ? nullptr : argv[i];
    place.last = i == last;
    int result = options->write_mode
                     ? write_file(name, options, command_line_flags)
                     : dump_file(name, place, options);
    if (result == FILE_WRITE_FAILED) status = STATUS_FILE;
    if (result != FILE_DONE && !place.several) {
      status = STATUS_FILE;
      break;
    }
  }

  if (!out_close(&standard_output)) {
    fputs("stdout: write error.\n", stderr);
    status = STATUS_FILE;
  }
  return status;
}

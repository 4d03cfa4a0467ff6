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

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/compare_run.h"
#include "driver/formatted_file.h"
#include "driver/hex_threads.h"
#include "driver/dry_run.h"
#include "driver/dump_threads.h"
#include "driver/edit_file.h"
#include "driver/in_place_write.h"
#include "driver/layout_run.h"
#include "driver/layout_write.h"
#include "driver/output_name.h"
#include "driver/progress.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "dump/record_export.h"
#include "platform/durable_file.h"
#include "platform/file_replace.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "platform/platform.h"
#include "write/hex_read_back.h"
#include "write/journal_beside.h"
#include "write/record_writer.h"
#include "write/undo_journal.h"

static OutStream standard_output;

// Whether several files are named, and whether this one is the last.
struct FilePlace {
  int several;
  int last;
};

// The outcome of one input.
enum {
  FILE_DONE = 0,
  FILE_FAILED = 1,
  FILE_WRITE_FAILED = 2,
  FILE_TEXT_FAILED = 3,  // the text being written back is wrong
  // FILE_ENDS_RUN + an exit status: an error after its message that ends the
  // run with that status. What the outputs hold so far is kept (unless the
  // dump dropped it), with no message should it fail to be written, a new
  // binary still under its temporary name is removed, and no other file is
  // taken.
  FILE_ENDS_RUN = 8,
};

static int ending_run(int status) { return FILE_ENDS_RUN + status; }

static int no_memory() {
  put_message(MSG_NO_MEMORY);
  return ending_run(STATUS_MEMORY);
}

// Prints a message about a file on stderr, after what standard output holds.
__attribute__((format(printf, 1, 2))) static void complain(
    const char* format, ...) {
  out_flush(&standard_output);
  fflush(stdout);
  progress_clear();
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
}

// Opens a named input, refusing a directory; *size is its size when it is
// a regular file, else -1. Null after the message.
static FILE* open_input(const char* name, const char* mode, int64_t* size) {
  FILE* file = open_input_file(name, mode, size);
  if (file == nullptr) complain(msg_unable_to_open, name);
  return file;
}

// open_input for a dump, which also tells whether the name is a link (see
// open_input_noting_link), looked up in *folder when that is not null.
static FILE* open_dump_input(const char* name, InputFolder* folder,
                             int64_t* size, int* link) {
  FILE* file = folder != nullptr
                   ? open_input_in_folder(folder, name, "rb", size, link)
                   : open_input_noting_link(name, "rb", size, link);
  if (file == nullptr) complain(msg_unable_to_open, name);
  return file;
}

// Opens the stream over an input: a named one was just opened, at its
// start, with the size open_input gave.
static int open_stream(InStream* in, FILE* file, const char* name,
                       int64_t size) {
  return name != nullptr ? in_open_file(in, file, size) : in_open(in, file);
}

// Closes an output file of our own; FILE_WRITE_FAILED after the message
// when anything written to it was lost.
static int close_output(OutStream* out, FILE* file) {
  int ok = out_close(out);
  if (file != stdout && fclose(file) != 0) ok = 0;
  if (ok) return FILE_DONE;
  complain(msg_write_error, out->name);
  return FILE_WRITE_FAILED;
}

// The outcome after reading: a read error fails the file.
static int check_read(const InStream* in, const char* name) {
  if (!in->error) return FILE_DONE;
  complain(msg_read_error, name);
  return FILE_FAILED;
}

// The warning of a dump whose input has an interrupted write to undo; `link`
// is 0 when the name is known to be no symbolic link, and then looked up in
// `folder` (null: none).
static void warn_about_journal(const char* name, int link,
                               const InputFolder* folder) {
  // The output is passed on only before a warning, not for every file.
  if (!journal_exists_beside(name, link, folder)) return;
  out_flush(&standard_output);
  fflush(stdout);
  warn_of_journal(name);
}

// Whether the dump into `out` is coloured: never into a formatted file or
// records for other programs; with --color=auto only on a terminal, when
// NO_COLOR is unset or empty and TERM is not "dumb".
static int wants_colour(const RunOptions* options, const OutStream* out) {
  if (options->colour_option == COLOUR_NEVER ||
      options->settings.formatted_mode || options->record_export != 0 ||
      out != &standard_output)
    return 0;
  if (options->colour_option != COLOUR_ALWAYS) {
    if (!is_terminal(stdout)) return 0;
    const char* no_colour = getenv("NO_COLOR");
    const char* term = getenv("TERM");
    if ((no_colour != nullptr && *no_colour != '\0') ||
        (term != nullptr && strcmp(term, "dumb") == 0))
      return 0;
  }
  return enable_colour(stdout);
}

// The dump's check of a formatted line: the writer reads it back over the
// record's bytes.
static int line_reads_back(void* buffers, const RecordPlan* plan,
                           const char* text, int64_t length, InStream* in,
                           int64_t start) {
  return record_line_reads_back((WriteBuffers*)buffers, plan, text, length,
                                in, start, show_value_text);
}

// A malloc'd copy, or null.
static char* copy_text(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = (char*)malloc(n);
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

// The end of a dump that ends the run (`ending`, which it returns): the
// input is closed, and a text beside it keeps what was written to it, with
// no message should that fail.
static int close_ended_dump(int ending, const char* name, FILE* file,
                            FILE* text_stream, OutStream* text_file,
                            char* output_name, char* temporary_name) {
  if (name != nullptr) fclose(file);
  if (text_stream != nullptr) {
    out_close(text_file);
    fclose(text_stream);
  }
  // A text of -f replaces the one before it only once it is complete.
  if (temporary_name != nullptr) discard_temporary(temporary_name);
  free(temporary_name);
  free(output_name);
  return ending;
}

// Puts the complete text of -f in the place of the one before it, or drops
// it when the dump failed (`result`). Returns the outcome.
static int settle_text(int result, char* temporary_name,
                       const char* output_name) {
  if (temporary_name == nullptr) return result;
  if (result != FILE_DONE) {
    discard_temporary(temporary_name);
  } else if (!replace_with_temporary(temporary_name, output_name)) {
    // Say, a folder of that name.
    complain(msg_unable_to_create, output_name);
    result = FILE_FAILED;
  }
  free(temporary_name);
  return result;
}

// Dumps a named file, or standard input. With -f the text goes beside the
// file, or into `text_name` when that is given. A name is looked up in
// `folder` when that is not null (see InputFolder).
static int dump_file(const char* name, FilePlace place, RunOptions* options,
                     const char* text_name, OutputClaims* claims,
                     int64_t* shown_end, InputFolder* folder) {
  const int formatted_mode = options->settings.formatted_mode;
  FILE* file = stdin;
  int64_t size = -1;
  int link = 1;
  if (name != nullptr) {
    file = open_dump_input(name, folder, &size, &link);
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
  // A dump onto standard output that is its own input would read its own
  // text back and fill the disk.
  const int to_stdout = !(formatted_mode && name != nullptr);
  if (to_stdout && output_grows_input(file, stdout)) {
    complain(msg_input_is_output, name != nullptr ? name : "stdin");
    if (name != nullptr) fclose(file);
    return FILE_FAILED;
  }

  if (name != nullptr) warn_about_journal(name, link, folder);

  // Records for other programs: one stream of lines, with no titles or
  // blank lines, and the same line ends on every system.
  const int exporting = options->record_export != 0;
  if (exporting) {
    out_flush(&standard_output);
    fflush(stdout);
    set_binary_mode(stdout);
  }

  if (!formatted_mode && place.several && !exporting) {
    out_write(&standard_output, name, strlen(name));
    out_write(&standard_output, ":\n\n", 3);
  }

  OutStream* out = &standard_output;
  OutStream text_file;
  FILE* text_stream = nullptr;
  char* output_name = nullptr;
  char* temporary_name = nullptr;  // where the text of -f is written first
  if (formatted_mode && name != nullptr) {
    if (!header_can_name(name)) {
      complain(msg_name_unquotable, name);
      fclose(file);
      return FILE_FAILED;
    }
    output_name = text_name != nullptr ? copy_text(text_name)
                                       : make_output_name(name, ".qjt");
    if (output_name == nullptr) {
      fclose(file);
      return no_memory();
    }
    if (same_file_as_stream(file, output_name)) {
      complain(msg_unable_to_open_create, output_name);
      free(output_name);
      fclose(file);
      return FILE_FAILED;
    }
    if (claims != nullptr && !claim_output(claims, output_name, name)) {
      free(output_name);
      fclose(file);
      return FILE_FAILED;
    }
    // The edit's own text is written in place; a text beside the file goes
    // to a temporary file first, so that a failure leaves the old one.
    if (text_name != nullptr)
      text_stream = fopen(output_name, "w");
    else
      text_stream = create_temporary_text_beside(output_name, &temporary_name);
    if (text_stream == nullptr) {
      complain(msg_unable_to_create, output_name);
      free(output_name);
      fclose(file);
      return FILE_FAILED;
    }
    if (!out_open(&text_file, text_stream, output_name)) {
      fclose(text_stream);
      settle_text(FILE_FAILED, temporary_name, output_name);
      free(output_name);
      fclose(file);
      return no_memory();
    }
    out = &text_file;
  }
  if (formatted_mode) {
    const char* option_text = options->option_text.text;
    write_header(out, name != nullptr ? name : "-", options->start_offset,
                 option_text != nullptr ? option_text : "", options->formats,
                 options->format_count);
  }

  // The settings of this input's dump: the run's, coloured or not.
  Settings settings = options->settings;
  settings.hex_colour = wants_colour(options, out);
  InStream in;
  int ending = 0;  // an outcome of FILE_ENDS_RUN and more, or 0
  if (!open_stream(&in, file, name, size)) {
    ending = no_memory();
  } else if (!in_seek_start(&in, options->start_offset)) {
    complain(msg_unable_to_seek, name != nullptr ? name : "stdin");
    in_close(&in);
    if (name != nullptr) fclose(file);
    if (text_stream != nullptr) {
      out_close(&text_file);
      fclose(text_stream);
    }
    settle_text(FILE_FAILED, temporary_name, output_name);
    free(output_name);
    return FILE_FAILED;
  }
  if (ending != 0) {
    return close_ended_dump(ending, name, file, text_stream, &text_file,
                            output_name, temporary_name);
  }
  // The formats (the command line's, or the header's of a formatted file)
  // are compiled once for the dump.
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(options->formats, options->format_count, plans);
  int progress = progress_wanted(options->progress_option, file, out->file);
  if (progress) {
    // The bytes from the start to the end of the file, or to the count of a
    // hex dump.
    int64_t total = regular_file_size(file) - in_tell(&in);
    if (options->format_count == 0 && options->display_count >= 0 &&
        options->display_count < total)
      total = options->display_count;
    progress_begin(&in, total);
  }
  // The bytes from here to the end of a regular file, else -1.
  const int64_t bytes_left = size >= 0 ? size - in_tell(&in) : -1;
  if (exporting) {
    int status = export_records_on_threads(
        plans, &in, out,
        options->record_export == RECORD_EXPORT_CSV ? EXPORT_CSV : EXPORT_JSON,
        options, bytes_left);
    if (status != STATUS_OK) {
      if (progress) progress_end(&in);
      ending = ending_run(status);
    }
  } else if (options->format_count == 0 && options->squeeze &&
             !formatted_mode) {
    // A formatted file's body is bare hex: it is not squeezed.
    if (!dump_hex_squeezed(&in, out, options->display_count, &settings,
                           &options->hex))
      ending = no_memory();
  } else if (options->format_count == 0) {
    dump_hex_on_threads(&in, out, &settings, &options->hex, options,
                        bytes_left);
  } else {
    WriteBuffers buffers = {};
    const RecordLineCheck check = {line_reads_back, &buffers};
    const RecordDumpContext context = {formatted_mode ? &check : nullptr,
                                       &options->hex, 0, 0};
    DumpResult dumped = dump_records_on_threads(plans, &in, out, &settings,
                                                &context, options, bytes_left);
    free_write_buffers(&buffers);
    if (dumped.status != STATUS_OK) ending = ending_run(dumped.status);
    // A line that outgrew its buffer: the record text would be cut, so what
    // the outputs still hold goes unwritten.
    if (dumped.drop_output) {
      out_drop(&standard_output);
      if (text_stream != nullptr) out_drop(&text_file);
    }
  }
  // A dump that ended the run leaves the progress line to its message.
  if (progress && ending == 0) progress_end(&in);
  if (ending != 0) {
    in_close(&in);
    return close_ended_dump(ending, name, file, text_stream, &text_file,
                            output_name, temporary_name);
  }

  if (!formatted_mode && !exporting) {
    // A record dump stopped by its count, before the input ended.
    if (options->format_count > 1 && !in.eof) out_putc(out, '\n');
    if (place.several && !place.last) out_putc(out, '\n');
  }
  int result = check_read(&in, name != nullptr ? name : "stdin");
  if (shown_end != nullptr) *shown_end = in_tell(&in);
  in_close(&in);
  if (name != nullptr) fclose(file);
  if (text_stream != nullptr) {
    int closed = close_output(&text_file, text_stream);
    if (closed != FILE_DONE) result = closed;
  }
  result = settle_text(result, temporary_name, output_name);
  free(output_name);
  out_flush(&standard_output);
  return result;
}

// The name of the binary that a write goes to: the one that the header
// names, or the text's name with ".qjb"; null for standard output. The
// result is malloc'd (the header's name is taken over). *no_room is set
// when the name cannot be had.
static char* binary_output_name(const char* name, const FileHeader* header,
                                int* no_room) {
  *no_room = 0;
  if (header != nullptr) {
    if (strcmp(header->binary_name, "-") == 0) {
      free(header->binary_name);
      return nullptr;
    }
    return header->binary_name;
  }
  if (name == nullptr) return nullptr;
  char* binary_name = make_output_name(name, ".qjb");
  if (binary_name == nullptr) *no_room = 1;
  return binary_name;
}

// Opens the binary of an in-place write for update, creating it when it is
// not there. Only a file that is not there is created: one that exists but
// cannot be opened for update (say it cannot be read) must not be emptied.
// Null after the message.
static FILE* open_binary_in_place(const char* binary_name, FILE* input) {
  // Writing into the file being read would destroy the text first.
  FILE* file = nullptr;
  if (!same_file_as_stream(input, binary_name) &&
      !is_directory(binary_name)) {
    if (!can_patch_name(binary_name)) return nullptr;
    errno = 0;
    file = fopen(binary_name, "rb+");
    if (file == nullptr && errno == ENOENT) file = fopen(binary_name, "wb+");
  }
  if (file == nullptr) complain(msg_unable_to_open_create, binary_name);
  return file;
}

// Opens the new binary of a write beside its text, or standard output when
// `binary_name` is null. A new file is written under *temporary_name
// (malloc'd) and renamed to its name only once it is complete, so that a
// failed write leaves no half-written file. Null after the message.
static FILE* open_binary_output(const char* binary_name, FILE* input,
                                char** temporary_name) {
  *temporary_name = nullptr;
  if (binary_name == nullptr) return stdout;
  FILE* file = nullptr;
  if (!same_file_as_stream(input, binary_name) && !is_directory(binary_name))
    file = create_temporary_beside(binary_name, temporary_name);
  if (file == nullptr) complain(msg_unable_to_open_create, binary_name);
  return file;
}

// A record text checked whole against an empty binary, printing nothing
// but its error: a binary that is not there yet is created only for a text
// without one. Returns the writer's status; the text is back at its start.
static int check_against_nothing(InStream* text, const RunOptions* options,
                                 int64_t start_offset) {
  int64_t body = in_tell(text);
  InStream nothing;
  in_open_memory(&nothing, "", 0);
  WriteTarget check = {SINK_COMPARE, nullptr, &nothing, start_offset,
                       show_value_text, {ignore_change, nullptr, 0}, 0};
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(options->formats, options->format_count, plans);
  int status = write_record_plans_to(plans, options->format_count, text,
                                     &check, &options->settings);
  in_close(&nothing);
  in_seek(text, body);
  return status;
}

// The write of a formatted file into the binary its header names:
// prepared (kind, lock, an interrupted write undone), the offset checked,
// then written through the journal, all or nothing.
static int write_binary_in_place(InStream* in, FILE* input,
                                 const InPlaceWrite* how) {
  out_flush(&standard_output);
  fflush(stdout);
  const RunOptions* options = how->options;
  if (options->format_count > 0 && in->seekable &&
      !is_directory(how->binary_name) && name_kind(how->binary_name) == KIND_MISSING) {
    int status = check_against_nothing(in, options, how->start_offset);
    if (status != STATUS_OK) return ending_run(status);
  }
  FILE* binary = open_binary_in_place(how->binary_name, input);
  if (binary == nullptr) return FILE_FAILED;
  int result = FILE_DONE;
  int text_status = STATUS_OK;
  if (prepare_in_place(binary, how->binary_name) != IN_PLACE_DONE) {
    result = FILE_FAILED;
  } else if (file_seek(binary, how->start_offset, SEEK_SET) != 0 ||
             file_tell(binary) != how->start_offset) {
    complain(msg_unable_to_seek, how->binary_name);
    result = FILE_FAILED;
  } else {
    int progress = progress_wanted(options->progress_option, input, binary);
    if (progress) progress_begin(in, regular_file_size(input) - in_tell(in));
    int outcome = write_in_place(in, how, binary, &text_status, nullptr);
    if (progress) progress_end(in);
    if (outcome == IN_PLACE_TEXT_FAILED)
      result = FILE_TEXT_FAILED;
    else if (outcome != IN_PLACE_DONE)
      result = FILE_WRITE_FAILED;
  }
  fclose(binary);
  // An error in record text ends the run, as it always has; hex text lets
  // the other files be written.
  if (result == FILE_TEXT_FAILED && options->format_count > 0)
    return ending_run(text_status);
  if (result == FILE_DONE) result = check_read(in, how->text_name);
  return result;
}

// Writes the text into a new binary beside it (or onto standard output).
static int write_new_binary(InStream* in, FILE* file, const char* output_name,
                            const RunOptions* options, int64_t start_offset,
                            const char* input_name) {
  char* temporary_name;
  FILE* binary = open_binary_output(output_name, file, &temporary_name);
  if (binary == nullptr) return FILE_FAILED;

  OutStream own_output;
  OutStream* out = &standard_output;
  if (binary == stdout) {
    out_flush(&standard_output);
    fflush(stdout);
    set_binary_mode(stdout);
  } else if (!out_open(&own_output, binary, output_name)) {
    fclose(binary);
    discard_temporary(temporary_name);
    free(temporary_name);
    return no_memory();
  } else {
    out = &own_output;
  }

  // Standard output keeps its rule: the bytes go where it stands (a pipe
  // has no position). A file of our own must get to the offset.
  int seek_failed = out_seek(out, start_offset, SEEK_SET) != 0 ||
                    file_tell(binary) != start_offset;
  int progress = progress_wanted(options->progress_option, file, binary);
  if (progress) progress_begin(in, regular_file_size(file) - in_tell(in));
  int result = FILE_DONE;
  if (seek_failed && out != &standard_output) {
    complain(msg_unable_to_seek, output_name);
    result = FILE_FAILED;
  } else if (options->format_count == 0) {
    // Gaps between the lines of a text with offsets: holes in a new file,
    // zeros on standard output.
    HexReadBack how = {input_name, options->settings.line_width, GAPS_HOLE,
                       options->settings.formatted_mode ? 1 : 0};
    if (binary == stdout) how.gaps = GAPS_ZERO;
    int status = read_hex_dump(in, out, &how);
    if (status == STATUS_MEMORY) result = ending_run(STATUS_MEMORY);
    else if (status != STATUS_OK) result = FILE_TEXT_FAILED;
  } else {
    // An error in the text ends the run; the temporary file goes with it.
    // A binary that refused a move fails like one that refused the offset.
    RecordPlan plans[MAX_RECORDS];
    make_record_plans(options->formats, options->format_count, plans);
    int status = write_record_plans(plans, options->format_count, in, out,
                                    &options->settings);
    if (status == STATUS_FILE) result = FILE_FAILED;
    else if (status != STATUS_OK) result = ending_run(status);
  }
  // A write that ended the run leaves the progress line to its message.
  if (progress && result < FILE_ENDS_RUN) progress_end(in);

  if (result == FILE_DONE) result = check_read(in, input_name);
  if (out == &own_output && result >= FILE_ENDS_RUN) {
    out_close(&own_output);
    fclose(binary);
  } else if (out == &own_output) {
    int closed = close_output(&own_output, binary);
    if (result == FILE_DONE) result = closed;
  } else {
    out_flush(&standard_output);
  }
  if (temporary_name != nullptr) {
    if (result != FILE_DONE) {
      discard_temporary(temporary_name);
    } else if (!replace_with_temporary(temporary_name, output_name)) {
      complain(msg_unable_to_open_create, output_name);
      result = FILE_FAILED;
    }
    free(temporary_name);
  }
  return result;
}

// Writes the text of -f --layout into the binary its headers name, or
// lists its changes for a dry run. Returns the outcome.
static int write_layout_file(InStream* in, FILE* file, const char* input_name,
                             RunOptions* options) {
  // Its sections say where they start, how many records they hold and in
  // which byte order: an option that would say otherwise is refused rather
  // than ignored, as with --layout.
  const char* other = nullptr;
  if (options->start_offset != 0 || options->range_count >= 0)
    other = "+<offset>";
  else if (options->count_given) other = "=<count>";
  else if (options->settings.default_item_flags & F_REVERSE) other = "-~";
  if (other != nullptr) {
    complain(msg_layout_text_with, input_name, other);
    return ending_run(STATUS_COMMAND_LINE);
  }
  out_flush(&standard_output);
  fflush(stdout);
  LayoutWrite how = {input_name, &options->settings, nullptr, nullptr,
                     options->dry_run ? &standard_output : nullptr, file};
  int status = write_layout_text(in, &how, nullptr);
  out_flush(&standard_output);
  if (status == STATUS_RECORD_TEXT || status == STATUS_MEMORY)
    return ending_run(status);
  return status == STATUS_OK ? FILE_DONE : FILE_FAILED;
}

// Writes a text into its binary: a formatted text in place, changing only
// the values that were edited and nothing unless the whole text is good;
// any other into a new binary beside it, or onto standard output.
static int write_file(const char* name, RunOptions* options,
                      unsigned command_line_flags, OutputClaims* claims) {
  const int formatted_mode = options->settings.formatted_mode;
  FILE* file = stdin;
  int64_t size = -1;
  if (name != nullptr) {
    file = open_input(name, "r", &size);
    if (file == nullptr) return FILE_FAILED;
  }
  InStream in;
  if (!open_stream(&in, file, name, size)) {
    if (name != nullptr) fclose(file);
    return no_memory();
  }

  const char* input_name = name != nullptr ? name : "stdin";
  // The text of -f --layout: its sections carry their own headers.
  if (formatted_mode && in_peek(&in) == '#') {
    int result = write_layout_file(&in, file, input_name, options);
    in_close(&in);
    if (name != nullptr) fclose(file);
    return result;
  }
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
  int no_room;
  char* output_name =
      binary_output_name(name, formatted_mode ? &header : nullptr, &no_room);

  int result;
  if (no_room) {
    result = no_memory();
  } else if (options->dry_run) {
    if (options->format_count == 0) {
      complain(msg_dry_run_text, input_name);
      result = FILE_FAILED;
    } else {
      if (output_name != nullptr) warn_about_journal(output_name, 1, nullptr);
      int status = list_changes(&in, input_name, options, output_name,
                                start_offset, &standard_output);
      if (status == STATUS_MEMORY || status == STATUS_RECORD_TEXT)
        result = ending_run(status);
      else
        result = status == STATUS_OK ? FILE_DONE : FILE_FAILED;
    }
  } else if (formatted_mode && output_name != nullptr) {
    RecordPlan plans[MAX_RECORDS];
    make_record_plans(options->formats, options->format_count, plans);
    InPlaceWrite how = {options, plans, input_name, output_name,
                        start_offset, 0, 0};
    result = write_binary_in_place(&in, file, &how);
  } else if (output_name != nullptr &&
             !claim_output(claims, output_name, input_name)) {
    result = FILE_FAILED;
  } else {
    result = write_new_binary(&in, file, output_name, options, start_offset,
                              input_name);
  }

  in_close(&in);
  if (name != nullptr) fclose(file);
  free(output_name);
  return result;
}

int dump_for_edit(const char* name, const char* text_name, int64_t* shown_end,
                  RunOptions* options) {
  if (options->layout != nullptr) {
    *shown_end = 0;
    return dump_layout_for_edit(name, text_name, options);
  }
  FilePlace place = {0, 1};
  int result = dump_file(name, place, options, text_name, nullptr, shown_end,
                         nullptr);
  out_flush(&standard_output);
  if (result >= FILE_ENDS_RUN) return result - FILE_ENDS_RUN;
  return result == FILE_DONE ? STATUS_OK : STATUS_FILE;
}

// qj --recover: each named binary, its interrupted write undone.
static int recover_files(char** argv, int first, int last) {
  int status = STATUS_OK;
  for (int i = first; i <= last; ++i)
    if (recover_file(argv[i]) != STATUS_OK) status = STATUS_FILE;
  return status;
}

int run_files(RunOptions* options, char** argv) {
  if (options->layout_name != nullptr && options->layout == nullptr) {
    // The layout is read whole before any file is opened.
    int status = load_layout(options);
    if (status >= 0) return status;
    if (!options->edit_mode) {
      status = run_layout(options, argv);
      free_layout(options);
      return status;
    }
  }
  if (options->recover_mode)
    return recover_files(argv, options->first_file, options->last_file);
  if (options->compare_mode) return compare_files(options, argv);
  if (!out_open(&standard_output, stdout, "stdout")) {
    no_memory();
    return STATUS_MEMORY;
  }
  if (options->edit_mode) {
    int status = edit_file(argv[options->first_file], options);
    free_layout(options);
    out_close(&standard_output);
    return status;
  }
  out_allow_overlap(&standard_output);
  unsigned command_line_flags = options->settings.default_item_flags;
  FilePlace place = {options->first_file != options->last_file, 1};
  int status = STATUS_OK;
  int ended = 0;  // an error ended the run

  OutputClaims claims = {};
  // The folder of the names dumped, for several: one name is looked up
  // whole, which costs no open of its folder.
  InputFolder folder = {nullptr, 0, -1};
  int first = options->first_file;
  int last = options->first_file == 0 ? 0 : options->last_file;
  for (int i = first; i <= last; ++i) {
    const char* name = first == 0 ? nullptr : argv[i];
    place.last = i == last;
    int result = options->write_mode
                     ? write_file(name, options, command_line_flags, &claims)
                     : dump_file(name, place, options, nullptr, &claims,
                                 nullptr, place.several ? &folder : nullptr);
    if (result >= FILE_ENDS_RUN) {
      status = result - FILE_ENDS_RUN;
      ended = 1;
      break;
    }
    // A file that could not be used fails the run; with several files the
    // others are still taken.
    if (result == FILE_TEXT_FAILED)
      status = STATUS_RECORD_TEXT;
    else if (result != FILE_DONE && status != STATUS_RECORD_TEXT)
      status = STATUS_FILE;
    if (result != FILE_DONE && !place.several) break;
  }

  free_output_claims(&claims);
  close_input_folder(&folder);
  if (!out_close(&standard_output) && !ended) {
    put_message(MSG_STDOUT_WRITE_ERROR);
    status = STATUS_FILE;
  }
  return status;
}

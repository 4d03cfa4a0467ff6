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
#include "driver/in_place_write.h"
#include "driver/output_name.h"
#include "driver/progress.h"
#include "driver/settings.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "platform/file_replace.h"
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
enum {
  FILE_DONE = 0,
  FILE_FAILED = 1,
  FILE_WRITE_FAILED = 2,
  FILE_TEXT_FAILED = 3,  // the text being written back is wrong
};

[[noreturn]] static void no_memory_after_message() { end_run(STATUS_MEMORY); }

[[noreturn]] static void no_memory() {
  fputs("Not enough memory.\n", stderr);
  no_memory_after_message();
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

// Moves the input to the start offset. A file that has a position must get
// there (0 when the system refuses); a pipe reads up to it as far as it
// goes, and the dump starts where it stands.
static int seek_input(InStream* in, int64_t offset) {
  if (!in->seekable) {
    in_seek(in, offset);
    return 1;
  }
  if (offset != in_tell(in) && input_seek(in->file, offset) != 0) return 0;
  return in_seek(in, offset) == 0;
}

// The warning of a dump whose input has an interrupted write to undo.
static void warn_about_journal(const char* name) {
  out_flush(&standard_output);
  fflush(stdout);
  warn_of_journal(name);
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

  if (name != nullptr) warn_about_journal(name);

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
  if (!seek_input(&in, options->start_offset)) {
    complain("%s: unable to seek.\n", name != nullptr ? name : "stdin");
    in_close(&in);
    if (name != nullptr) fclose(file);
    if (text_stream != nullptr) {
      out_close(&text_file);
      fclose(text_stream);
    }
    free(output_name);
    return FILE_FAILED;
  }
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
  // A formatted file's body is bare hex: it is not squeezed.
  if (options->format_count == 0 && options->squeeze && !formatted_mode) {
    if (!dump_hex_squeezed(&in, out, options->display_count)) no_memory();
  } else if (options->format_count == 0) {
    dump_hex(&in, out, options->display_count);
  } else {
    dump_records(options->formats, options->format_count, &in, out,
                 options->display_count);
  }
  if (progress) progress_end(&in);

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

// Opens the binary output of a write. Returns the FILE, or null after the
// message; *output_name becomes the name in use (malloc'd, or null for
// standard output). A new file beside a named text is written under
// *temporary_name (malloc'd, else null) and renamed to its name only once
// it is complete, so that a failed write leaves no half-written file.
static FILE* open_binary_output(const char* name, FILE* input,
                                const FileHeader* header, char** output_name,
                                char** temporary_name) {
  *output_name = nullptr;
  *temporary_name = nullptr;
  char* binary_name;
  if (header != nullptr) {
    binary_name = header->binary_name;
    if (strcmp(binary_name, "-") == 0) {
      free(binary_name);
      return stdout;
    }
  } else if (name != nullptr) {
    binary_name = make_output_name(name, ".qjb");
    if (binary_name == nullptr) no_memory();
  } else {
    return stdout;
  }
  *output_name = binary_name;

  // Writing into the file being read would destroy the text first.
  FILE* file = nullptr;
  if (!same_file_as_stream(input, binary_name)) {
    if (header != nullptr) {
      // Update in place, keeping every byte the text does not cover. Only a
      // file that is not there is created: one that exists but cannot be
      // opened for update (say it cannot be read) must not be emptied.
      if (!is_directory(binary_name) && !can_patch_name(binary_name)) {
        return nullptr;
      } else if (!is_directory(binary_name)) {
        errno = 0;
        file = fopen(binary_name, "rb+");
        // Read too: the in-place write compares with what it holds.
        if (file == nullptr && errno == ENOENT)
          file = fopen(binary_name, "wb+");
      }
    } else if (!is_directory(binary_name)) {
      file = create_temporary_beside(binary_name, temporary_name);
    }
  }
  if (file == nullptr) complain("%s: unable to open/create.\n", binary_name);
  return file;
}

// The write of a formatted file into its binary: prepared (kind, lock, an
// interrupted write undone), the offset checked, then written through the
// journal.
static int write_binary_in_place(InStream* in, const RunOptions* options,
                                 FILE* binary, const char* binary_name,
                                 int64_t start_offset) {
  out_flush(&standard_output);
  fflush(stdout);
  if (prepare_in_place(binary, binary_name) != IN_PLACE_DONE)
    return FILE_FAILED;
  if (file_seek(binary, start_offset, SEEK_SET) != 0 ||
      file_tell(binary) != start_offset) {
    complain("%s: unable to seek.\n", binary_name);
    return FILE_FAILED;
  }
  int result = write_in_place(in, options, binary, binary_name, start_offset);
  return result == IN_PLACE_DONE ? FILE_DONE : FILE_WRITE_FAILED;
}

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

  char* output_name;
  char* temporary_name;
  FILE* binary =
      open_binary_output(name, file, formatted_mode ? &header : nullptr,
                         &output_name, &temporary_name);
  if (binary == nullptr) {
    free(output_name);
    in_close(&in);
    if (name != nullptr) fclose(file);
    return FILE_FAILED;
  }
  if (binary != stdout && formatted_mode) {
    int result = write_binary_in_place(&in, options, binary, output_name,
                                       start_offset);
    int read_result = check_read(&in, input_name);
    in_close(&in);
    if (name != nullptr) fclose(file);
    fclose(binary);
    free(output_name);
    return result != FILE_DONE ? result : read_result;
  }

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

  // Standard output keeps its rule: the bytes go where it stands (a pipe
  // has no position). A file of our own must get to the offset.
  int seek_failed = out_seek(out, start_offset, SEEK_SET) != 0 ||
                    file_tell(binary) != start_offset;
  int progress = progress_wanted(options->progress_option, file, binary);
  if (progress) progress_begin(&in, regular_file_size(file) - in_tell(&in));
  int result = FILE_DONE;
  if (seek_failed && out != &standard_output) {
    complain("%s: unable to seek.\n", output_name);
    result = FILE_FAILED;
  } else if (options->format_count == 0) {
    // Gaps between the lines of a text with offsets: holes in a new file,
    // the binary's own bytes in an update, zeros on standard output.
    HexReadBack how = {input_name, line_width, GAPS_HOLE};
    if (binary == stdout)
      how.gaps = GAPS_ZERO;
    else if (formatted_mode)
      how.gaps = GAPS_KEEP;
    int status = read_hex_dump(&in, out, &how);
    if (status == STATUS_MEMORY) no_memory_after_message();
    if (status != STATUS_OK) result = FILE_TEXT_FAILED;
  } else {
    write_records(options->formats, options->format_count, &in, out);
  }
  if (progress) progress_end(&in);

  if (result == FILE_DONE) result = check_read(&in, input_name);
  in_close(&in);
  if (name != nullptr) fclose(file);
  if (out == &own_output) {
    int closed = close_output(&own_output, binary);
    if (result == FILE_DONE) result = closed;
  } else {
    out_flush(&standard_output);
  }
  if (temporary_name != nullptr) {
    if (result != FILE_DONE) {
      discard_temporary(temporary_name);
    } else if (!replace_with_temporary(temporary_name, output_name)) {
      complain("%s: unable to open/create.\n", output_name);
      result = FILE_FAILED;
    }
    free(temporary_name);
  }
  free(output_name);
  return result;
}

// qj --recover: each named binary, its interrupted write undone.
static int recover_files(char** argv, int first, int last) {
  int status = STATUS_OK;
  for (int i = first; i <= last; ++i)
    if (recover_file(argv[i]) != STATUS_OK) status = STATUS_FILE;
  return status;
}

int run_files(RunOptions* options, char** argv) {
  if (options->recover_mode)
    return recover_files(argv, options->first_file, options->last_file);
  if (!out_open(&standard_output, stdout, "stdout")) no_memory();
  out_allow_overlap(&standard_output);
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
    // A file that could not be used fails the run; with several files the
    // others are still taken.
    if (result == FILE_TEXT_FAILED)
      status = STATUS_RECORD_TEXT;
    else if (result != FILE_DONE && status != STATUS_RECORD_TEXT)
      status = STATUS_FILE;
    if (result != FILE_DONE && !place.several) break;
  }

  if (!out_close(&standard_output)) {
    fputs("stdout: write error.\n", stderr);
    status = STATUS_FILE;
  }
  return status;
}

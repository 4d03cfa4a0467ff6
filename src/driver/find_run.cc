// find_run.cc - qj --find: the search of each input, its lines, and the
// dump from each occurrence.
//
// A count =N means what the output counts: without a dump the occurrences
// shown of each input, with -r the record groups dumped from each
// occurrence (1 when not given), with -x or -c the bytes of hex dumped from
// each (one line when not given). The range +A-B bounds where occurrences
// are looked for: each lies whole within it; a dump from one reads on past
// it.
#include "driver/find_run.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "find/find_input.h"
#include "find/find_pattern.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "platform/platform.h"

// What every input of the run shares.
struct FindRun {
  const RunOptions* options;
  FindPattern pattern;
  OutStream out;       // standard output
  int several;         // several files are named: lines start with the name
  int dumps;           // each occurrence is followed by a dump
  int64_t most_hits;   // occurrences shown of each input; negative: all
  int64_t dump_count;  // display_count of each dump
  FindInput input;     // the search of the input being read
  HexContext* hex;     // the hex dumps' room for a line (the options')
  RecordPlan plans[MAX_RECORDS];  // the formats of the dumps, compiled
};

// The outcome of one input.
enum {
  INPUT_FOUND,
  INPUT_NOT_FOUND,
  INPUT_FAILED,
  INPUT_ENDS_RUN,  // memory ran out: the run ends (status in *status)
};

int check_find_options(const RunOptions* options) {
  if (options->find_text == nullptr) {
    const char* alone = options->count_only         ? "--count"
                        : options->find_ignore_case ? "--find-ignore-case"
                                                    : nullptr;
    if (alone == nullptr) return -1;
    fprintf(stderr, msg_find_alone, alone);
    return STATUS_COMMAND_LINE;
  }
  const char* other = nullptr;
  if (options->write_mode)
    other = "-w";
  else if (options->settings.formatted_mode)
    other = "-f";
  else if (options->edit_mode)
    other = "--edit";
  else if (options->recover_mode)
    other = "--recover";
  else if (options->compare_mode)
    other = "--compare";
  else if (options->dry_run)
    other = "--dry-run";
  else if (options->squeeze)
    other = "--squeeze";
  else if (options->progress_option == 1)
    other = "--progress";
  else if (options->record_export == RECORD_EXPORT_JSON)
    other = "--json";
  else if (options->record_export == RECORD_EXPORT_CSV)
    other = "--csv";
  if (other != nullptr) {
    fprintf(stderr, msg_find_with, other);
    return STATUS_COMMAND_LINE;
  }
  if (options->count_only &&
      (options->format_count > 0 || options->x_given || options->c_given)) {
    put_message(MSG_COUNT_WITH_DUMP);
    return STATUS_COMMAND_LINE;
  }
  return -1;
}

// Prints a message about an input on stderr, after what standard output
// holds.
__attribute__((format(printf, 2, 3))) static void complain(FindRun* run,
                                                           const char* format,
                                                           ...) {
  out_flush(&run->out);
  fflush(stdout);
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
}

// "NAME:" before a line, when several files are named.
static void put_name(FindRun* run, const char* name) {
  if (!run->several) return;
  out_write(&run->out, name, strlen(name));
  out_putc(&run->out, ':');
}

// The line of an occurrence: its offset as the dump shows offsets.
static void put_hit(FindRun* run, const char* name, int64_t at) {
  put_name(run, name);
  char text[32];
  int n = snprintf(text, sizeof text, "%06llx\n", (unsigned long long)at);
  out_write(&run->out, text, (size_t)n);
}

// The input position where the search of an input that starts at `start`
// stops.
static int64_t search_limit(const RunOptions* options, int64_t start) {
  if (options->range_count < 0 || options->range_count >= INT64_MAX - start)
    return INT64_MAX;
  return start + options->range_count;
}

// Dumps from the occurrence at `at`; with `back`, the stream is the one
// searched, and is put back just after the occurrence. Returns INPUT_FOUND,
// INPUT_FAILED when the stream cannot get back (a pipe keeps only the last
// bytes read), or INPUT_ENDS_RUN.
static int dump_from(FindRun* run, InStream* in, int64_t at, int back,
                     const char* input_name, int* status) {
  const RunOptions* options = run->options;
  if (in_seek(in, at) != 0) {
    complain(run, msg_unable_to_seek, input_name);
    return INPUT_FAILED;
  }
  if (options->format_count > 0) {
    const RecordDumpContext context = {nullptr, run->hex, 0, 0};
    DumpResult dumped =
        dump_record_plans(run->plans, options->format_count, in, &run->out,
                          run->dump_count, &options->settings, &context);
    if (dumped.drop_output) out_drop(&run->out);
    if (dumped.status != STATUS_OK) {
      *status = dumped.status;
      return INPUT_ENDS_RUN;
    }
    // The blank line that ends a group of several formats.
    if (options->format_count > 1 && !in->eof) out_putc(&run->out, '\n');
  } else {
    dump_hex(in, &run->out, run->dump_count, &options->settings, run->hex);
  }
  if (back && in_seek(in, at + 1) != 0) {
    // A pipe keeps only the last bytes read.
    complain(run, msg_dump_past_pipe, input_name, (unsigned long long)at);
    return INPUT_FAILED;
  }
  return INPUT_FOUND;
}

// The occurrences of an input whose search has started; `in` is the stream
// searched, or null, and `dump` the stream dumped from each occurrence
// (`in`, or another over the same file), or null.
static int search(FindRun* run, FindInput* input, InStream* in, InStream* dump,
                  const char* input_name, int* status) {
  const RunOptions* options = run->options;
  int64_t hits = 0;
  int64_t at;
  int result = INPUT_NOT_FOUND;
  while ((run->most_hits < 0 || hits < run->most_hits) &&
         find_next(input, &at)) {
    ++hits;
    result = INPUT_FOUND;
    if (options->count_only) continue;
    put_hit(run, input_name, at);
    if (dump == nullptr) continue;
    int dumped = dump_from(run, dump, at, dump == in, input_name, status);
    if (dumped != INPUT_FOUND) return dumped;
    if (dump == in) find_restart_stream(input);
  }
  if (input->error || (dump != nullptr && dump->error)) {
    complain(run, msg_read_error, input_name);
    return INPUT_FAILED;
  }
  if (options->count_only) {
    put_name(run, input_name);
    char text[32];
    int n = snprintf(text, sizeof text, "%" PRId64 "\n", hits);
    out_write(&run->out, text, (size_t)n);
  }
  return result;
}

// Searches an open input through a stream, to dump from each occurrence.
static int search_stream(FindRun* run, FILE* file, int64_t size,
                         const char* name, FindInput* input, int* status) {
  const char* input_name = name != nullptr ? name : "stdin";
  InStream in;
  int opened =
      name != nullptr ? in_open_file(&in, file, size) : in_open(&in, file);
  if (!opened) {
    complain(run, "%s", message_texts[MSG_NO_MEMORY]);
    *status = STATUS_MEMORY;
    return INPUT_ENDS_RUN;
  }
  int result;
  if (!in_seek_start(&in, run->options->start_offset)) {
    complain(run, msg_unable_to_seek, input_name);
    result = INPUT_FAILED;
  } else {
    find_open_stream(input, &run->pattern, &in,
                     search_limit(run->options, in_tell(&in)));
    result = search(run, input, &in, &in, input_name, status);
  }
  in_close(&in);
  return result;
}

// Searches an open input read straight, in chunks of its own; `dump` is
// a stream over the same file, opened apart, to dump from each occurrence,
// or null.
static int search_file(FindRun* run, FILE* file, const char* name,
                       InStream* dump, FindInput* input, int* status) {
  const char* input_name = name != nullptr ? name : "stdin";
  const int64_t start = run->options->start_offset;
  // A file that has a position must get to the start; a pipe reads up to
  // it as far as it goes.
  int64_t here = file_tell(file);
  int64_t skip = 0;
  if (here < 0) {
    skip = start;
  } else if (start != here && input_seek(file, start) != 0) {
    complain(run, msg_unable_to_seek, input_name);
    return INPUT_FAILED;
  }
  int64_t position = here < 0 ? 0 : start;
  if (!find_open_file(input, &run->pattern, file, position, skip,
                      search_limit(run->options, start))) {
    complain(run, "%s", message_texts[MSG_NO_MEMORY]);
    *status = STATUS_MEMORY;
    return INPUT_ENDS_RUN;
  }
  int result = search(run, input, nullptr, dump, input_name, status);
  find_close(input);
  return result;
}

// Searches a named regular file read straight, and dumps from each
// occurrence through a stream over the file opened a second time, so that
// neither moves the other's place in it.
static int search_file_to_dump(FindRun* run, FILE* file, const char* name,
                               FindInput* input, int* status) {
  int64_t size;
  FILE* again = open_input_file(name, "rb", &size);
  if (again == nullptr) {
    complain(run, msg_unable_to_open, name);
    return INPUT_FAILED;
  }
  InStream dump;
  int result;
  if (!in_open_file(&dump, again, size)) {
    complain(run, "%s", message_texts[MSG_NO_MEMORY]);
    *status = STATUS_MEMORY;
    result = INPUT_ENDS_RUN;
  } else {
    result = search_file(run, file, name, &dump, input, status);
    in_close(&dump);
  }
  fclose(again);
  return result;
}

// Opens and searches one named input, or standard input.
static int search_input(FindRun* run, const char* name, int* status) {
  FILE* file = stdin;
  int64_t size = -1;
  if (name != nullptr) {
    file = open_input_file(name, "rb", &size);
    if (file == nullptr) {
      complain(run, msg_unable_to_open, name);
      return INPUT_FAILED;
    }
  } else if (!is_terminal(stdin)) {
    set_binary_mode(stdin);
  }
  // Only a pipe (or another input without a size) is searched through the
  // stream that it dumps from: it can be read only once.
  int result;
  if (!run->dumps)
    result = search_file(run, file, name, nullptr, &run->input, status);
  else if (name != nullptr && size >= 0)
    result = search_file_to_dump(run, file, name, &run->input, status);
  else
    result = search_stream(run, file, size, name, &run->input, status);
  if (name != nullptr) fclose(file);
  out_flush(&run->out);
  return result;
}

int run_find(RunOptions* options, char** argv) {
  FindRun* run = (FindRun*)malloc(sizeof(FindRun));
  if (run == nullptr) {
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  run->options = options;
  run->hex = &options->hex;
  make_record_plans(options->formats, options->format_count, run->plans);
  int status =
      parse_find_pattern(&run->pattern, options->find_text,
                         options->find_ignore_case, options->find_item_flags);
  if (status != STATUS_OK) {
    free(run);
    return status;
  }
  if (!out_open(&run->out, stdout, "stdout")) {
    put_message(MSG_NO_MEMORY);
    free(run);
    return STATUS_MEMORY;
  }
  run->several = options->first_file != options->last_file;
  run->dumps =
      options->format_count > 0 || options->x_given || options->c_given;
  run->most_hits = -1;
  if (!run->dumps && options->count_given)
    run->most_hits = options->count_value;
  run->dump_count =
      options->format_count > 0 ? 1 : (int64_t)options->settings.line_width;
  if (run->dumps && options->count_given)
    run->dump_count = options->count_value;

  int found = 0;
  int failed = 0;
  int ended = 0;
  int first = options->first_file;
  int last = first == 0 ? 0 : options->last_file;
  for (int i = first; i <= last && !ended; ++i) {
    const char* name = first == 0 ? nullptr : argv[i];
    int result = search_input(run, name, &status);
    if (result == INPUT_FOUND) found = 1;
    if (result == INPUT_FAILED) failed = 1;
    if (result == INPUT_ENDS_RUN) ended = 1;
  }

  if (!out_close(&run->out) && !ended) {
    put_message(MSG_STDOUT_WRITE_ERROR);
    failed = 1;
  }
  free(run);
  if (ended) return status;
  if (failed) return STATUS_FILE;
  return found ? STATUS_OK : STATUS_NOT_FOUND;
}

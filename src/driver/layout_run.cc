// layout_run.cc - qj --layout: the layout read once, then each file dumped
// through it onto standard output, or into its -f text beside it.
#include "driver/layout_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/formatted_file.h"
#include "driver/in_place_write.h"
#include "driver/layout_dump.h"
#include "driver/output_name.h"
#include "driver/progress.h"
#include "format/format_parser.h"
#include "format/record_plan.h"
#include "platform/file_replace.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "platform/platform.h"

// The most bytes of a layout file: far more than its text may hold, so that
// parse_layout is the one to say it is too large.
enum { LAYOUT_FILE_MOST = 4 << 20 };

// Reads the whole file `name` into a malloc'd *text. Returns 1, or 0 after
// the message.
static int read_whole(const char* name, char** text, size_t* length) {
  int64_t size;
  FILE* file = open_input_file(name, "rb", &size);
  if (file == nullptr) {
    fprintf(stderr, msg_unable_to_open, name);
    return 0;
  }
  char* bytes = (char*)malloc(LAYOUT_FILE_MOST + 1);
  if (bytes == nullptr) {
    fclose(file);
    put_message(MSG_NO_MEMORY);
    return 0;
  }
  size_t got = fread(bytes, 1, LAYOUT_FILE_MOST + 1, file);
  int failed = ferror(file);
  fclose(file);
  if (failed) {
    fprintf(stderr, msg_read_error, name);
    free(bytes);
    return 0;
  }
  *text = bytes;
  *length = got;
  return 1;
}

int make_loaded_layout(LoadedLayout* loaded, const char* name, const char* text,
                       size_t length, const char* section_name,
                       int keeps_lines) {
  LayoutStatus status = parse_layout(&loaded->layout, name, text, length);
  if (!status.ok) {
    fprintf(stderr, "%s\n", status.message);
    return 0;
  }
  const Layout* layout = &loaded->layout;
  for (int k = 0; k < layout->section_count; ++k) {
    const LayoutSection& section = layout->sections[k];
    char format[MAX_LAYOUT_TEXT + 1];
    memcpy(format, layout->text + section.format_at,
           (size_t)section.format_length);
    format[section.format_length] = '\0';
    // The layout has checked each format whole: this parse is the dump's.
    if (!parse_record_format_items(&loaded->formats[k], format,
                                   section.reverse ? (unsigned)F_REVERSE : 0u,
                                   MAX_FORMAT_ITEMS)) {
      fprintf(stderr, msg_section_not_dumpable, name, section.line,
              section.name);
      return 0;
    }
    // A section is dumped alone, with one line buffer.
    if (keeps_lines && loaded->formats[k].text_size > DUMP_TEXT_MOST) {
      fprintf(stderr, msg_section_lines_too_wide, name, section.line,
              section.name, (int)(DUMP_TEXT_MOST >> 20));
      return 0;
    }
  }
  loaded->only_section = -1;
  if (section_name != nullptr) {
    loaded->only_section = find_section(layout, section_name);
    if (loaded->only_section < 0) {
      fprintf(stderr, msg_no_section, name, section_name);
      return 0;
    }
  }
  return 1;
}

int load_layout(RunOptions* options) {
  const char* name = options->layout_name;
  char* text;
  size_t length;
  if (!read_whole(name, &text, &length)) return STATUS_FILE;
  LoadedLayout* loaded = (LoadedLayout*)calloc(1, sizeof(LoadedLayout));
  if (loaded == nullptr) {
    free(text);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  int made =
      make_loaded_layout(loaded, name, text, length, options->section_name,
                         options->record_export == 0);
  free(text);
  if (!made) {
    free(loaded);
    return STATUS_COMMAND_LINE;
  }
  options->layout = loaded;
  return -1;
}

void free_layout(RunOptions* options) {
  free(options->layout);
  options->layout = nullptr;
}

// The style that the options ask for.
static int layout_style(const RunOptions* options) {
  if (options->settings.formatted_mode) return LAYOUT_FORMATTED;
  if (options->record_export == RECORD_EXPORT_JSON) return LAYOUT_JSON;
  if (options->record_export == RECORD_EXPORT_CSV) return LAYOUT_CSV;
  return LAYOUT_TEXT;
}

// Dumps the open file `file` (named `name`) onto `out`. Returns the status.
static int dump_open_file(FILE* file, const char* name, int64_t size,
                          RunOptions* options, OutStream* out) {
  if (size < 0) size = regular_file_size(file);
  if (size < 0) {
    out_flush(out);
    fprintf(stderr, msg_layout_regular_only, name);
    return STATUS_FILE;
  }
  // An interrupted write of this file is worth knowing of before its
  // values are read.
  out_flush(out);
  warn_of_journal(name);
  InStream in;
  if (!in_open_file(&in, file, size)) {
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  LayoutDumpHow how = {options->layout, name, layout_style(options),
                       &options->settings, &options->hex};
  // One line for the file, as its sections are read from its start on.
  const int progress =
      progress_wanted(options->progress_option, file, out->file);
  if (progress) progress_begin(&in, size);
  int status = dump_through_layout(&how, &in, size, out);
  if (progress) progress_end(&in);
  in_close(&in);
  return status;
}

// The -f text of the file `name` into `text_name`: written under a
// temporary name beside it first and put in its place once complete, unless
// `in_place` (the edit's own file). Returns the status.
static int dump_to_text(const char* name, const char* text_name, int in_place,
                        RunOptions* options) {
  int64_t size;
  FILE* file = open_input_file(name, "rb", &size);
  if (file == nullptr) {
    fprintf(stderr, msg_unable_to_open, name);
    return STATUS_FILE;
  }
  if (!header_can_name(name)) {
    fprintf(stderr, msg_name_unquotable, name);
    fclose(file);
    return STATUS_FILE;
  }
  char* temporary_name = nullptr;
  FILE* text = in_place
                   ? fopen(text_name, "w")
                   : create_temporary_text_beside(text_name, &temporary_name);
  if (text == nullptr) {
    fprintf(stderr, msg_unable_to_create, text_name);
    fclose(file);
    return STATUS_FILE;
  }
  OutStream out;
  int status;
  if (!out_open(&out, text, text_name)) {
    put_message(MSG_NO_MEMORY);
    status = STATUS_MEMORY;
  } else {
    status = dump_open_file(file, name, size, options, &out);
    if (!out_close(&out) && status == STATUS_OK) {
      fprintf(stderr, msg_write_error, text_name);
      status = STATUS_FILE;
    }
  }
  if (fclose(text) != 0 && status == STATUS_OK) {
    fprintf(stderr, msg_write_error, text_name);
    status = STATUS_FILE;
  }
  fclose(file);
  if (temporary_name != nullptr) {
    if (status != STATUS_OK) {
      discard_temporary(temporary_name);
    } else if (!replace_with_temporary(temporary_name, text_name)) {
      fprintf(stderr, msg_unable_to_create, text_name);
      status = STATUS_FILE;
    }
    free(temporary_name);
  }
  return status;
}

int dump_layout_for_edit(const char* name, const char* text_name,
                         RunOptions* options) {
  return dump_to_text(name, text_name, 1, options);
}

int run_layout(RunOptions* options, char** argv) {
  if (options->first_file == 0) {
    put_message(MSG_LAYOUT_NEEDS_FILE);
    return STATUS_COMMAND_LINE;
  }
  OutStream out;
  if (!out_open(&out, stdout, "stdout")) {
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  const int style = layout_style(options);
  if (style == LAYOUT_JSON || style == LAYOUT_CSV) set_binary_mode(stdout);
  const int several = options->first_file != options->last_file;
  OutputClaims claims = {};
  int status = STATUS_OK;
  for (int i = options->first_file; i <= options->last_file; ++i) {
    const char* name = argv[i];
    int result;
    if (style == LAYOUT_FORMATTED) {
      char* text_name = make_output_name(name, ".qjt");
      if (text_name == nullptr) {
        put_message(MSG_NO_MEMORY);
        result = STATUS_MEMORY;
      } else if (!claim_output(&claims, text_name, name)) {
        result = STATUS_FILE;
      } else {
        result = dump_to_text(name, text_name, 0, options);
      }
      free(text_name);
    } else {
      if (several && style == LAYOUT_TEXT) {
        out_write(&out, name, strlen(name));
        out_write(&out, ":\n\n", 3);
      }
      int64_t size;
      FILE* file = open_input_file(name, "rb", &size);
      if (file == nullptr) {
        out_flush(&out);
        fprintf(stderr, msg_unable_to_open, name);
        result = STATUS_FILE;
      } else {
        result = dump_open_file(file, name, size, options, &out);
        fclose(file);
      }
      if (several && style == LAYOUT_TEXT && i < options->last_file)
        out_putc(&out, '\n');
      out_flush(&out);
    }
    if (result == STATUS_MEMORY) {
      status = STATUS_MEMORY;
      break;
    }
    if (result != STATUS_OK) status = STATUS_FILE;
  }
  free_output_claims(&claims);
  if (!out_close(&out) && status == STATUS_OK) {
    put_message(MSG_STDOUT_WRITE_ERROR);
    status = STATUS_FILE;
  }
  return status;
}

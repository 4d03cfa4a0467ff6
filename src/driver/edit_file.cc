// edit_file.cc - the loop of an edit: dump, editor, check, write or ask.
#include "driver/edit_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/editor_command.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/file_loop.h"
#include "driver/formatted_file.h"
#include "driver/in_place_write.h"
#include "driver/layout_write.h"
#include "platform/edit_session.h"
#include "platform/in_stream.h"
#include "platform/platform.h"

// What the text held when the editor was first opened: an editor that
// saves the same text has changed nothing.
struct TextSum {
  int64_t size;
  uint64_t hash;
};

// FNV-1a over the file's bytes; a size of -1 when it cannot be read.
static TextSum sum_of_file(const char* name) {
  TextSum sum = {-1, 14695981039346656037ull};
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return sum;
  sum.size = 0;
  unsigned char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      sum.hash ^= block[i];
      sum.hash *= 1099511628211ull;
    }
    sum.size += (int64_t)got;
  }
  if (ferror(file)) sum.size = -1;
  fclose(file);
  return sum;
}

static int same_stamp(const FileStamp* a, const FileStamp* b) {
  return a->size == b->size && a->seconds == b->seconds &&
         a->nanoseconds == b->nanoseconds;
}

// On a terminal: "Edit again? [Y/n] ", yes unless the answer starts with n.
// 0 when standard input is no terminal or ends.
static int asks_to_edit_again() {
  if (!is_terminal(stdin)) return 0;
  fputs("Edit again? [Y/n] ", stderr);
  fflush(stderr);
  char answer[80];
  if (fgets(answer, sizeof answer, stdin) == nullptr) {
    fputc('\n', stderr);
    return 0;
  }
  // The rest of a long answer is not the next one.
  if (strchr(answer, '\n') == nullptr) {
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  const char* p = answer;
  while (*p == ' ' || *p == '\t') ++p;
  return *p != 'n' && *p != 'N';
}

// Writes the edited text of a layout into the open binary. Returns the exit
// status after the messages.
static int write_layout_edit(InStream* in, const char* text_name,
                             const char* name, FILE* binary,
                             RunOptions* options) {
  LayoutWrite how = {text_name, &options->settings, name, binary, nullptr,
                     nullptr};
  InPlaceCounts counts;
  int status = write_layout_text(in, &how, &counts);
  if (status != STATUS_OK) return status;
  if (counts.values == 0)
    fprintf(stderr, msg_unchanged, name);
  else
    fprintf(stderr, msg_values_changed, (long long)counts.values,
            (long long)counts.records, name);
  return STATUS_OK;
}

// Reads the edited text and writes what it changes into the open binary.
// Returns the exit status after the messages.
static int write_edited_text(const char* text_name, const char* name,
                             FILE* binary, RunOptions* options,
                             int64_t shown_end) {
  FILE* file = fopen(text_name, "r");
  if (file == nullptr) {
    fprintf(stderr, msg_unable_to_open, text_name);
    return STATUS_FILE;
  }
  InStream in;
  if (!in_open(&in, file)) {
    fclose(file);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  if (options->layout != nullptr) {
    int status = write_layout_edit(&in, text_name, name, binary, options);
    in_close(&in);
    fclose(file);
    return status;
  }
  int64_t start_offset = options->start_offset;
  FileHeader header;
  int status = STATUS_OK;
  // The header holds every -~ of the command line: it starts from none.
  if (!read_header(&in, text_name, 0, options, &header)) {
    status = STATUS_RECORD_TEXT;
  } else {
    if ((strcmp(header.binary_name, name) != 0 &&
         !same_file(header.binary_name, name)) ||
        header.start_offset != start_offset) {
      fprintf(stderr, msg_edit_header, text_name, name,
              (long long)start_offset);
      status = STATUS_RECORD_TEXT;
    }
    free(header.binary_name);
  }
  if (status == STATUS_OK && (file_seek(binary, start_offset, SEEK_SET) != 0 ||
                              file_tell(binary) != start_offset)) {
    fprintf(stderr, msg_unable_to_seek, name);
    status = STATUS_FILE;
  }
  if (status == STATUS_OK) {
    // With a count, the text shows a range, and changes only that.
    RecordPlan plans[MAX_RECORDS];
    make_record_plans(options->formats, options->format_count, plans);
    InPlaceWrite how = {options, plans, text_name, name, start_offset,
                        options->display_count >= 0, shown_end};
    InPlaceCounts counts;
    int text_status;
    int outcome = write_in_place(&in, &how, binary, &text_status, &counts);
    if (outcome == IN_PLACE_TEXT_FAILED) {
      status = text_status == STATUS_FILE ? STATUS_FILE : STATUS_RECORD_TEXT;
      if (text_status == STATUS_MEMORY) status = STATUS_MEMORY;
    } else if (outcome != IN_PLACE_DONE) {
      status = STATUS_FILE;
    } else if (counts.values == 0) {
      fprintf(stderr, msg_unchanged, name);
    } else {
      fprintf(stderr, msg_values_changed, (long long)counts.values,
              (long long)counts.records, name);
    }
  }
  in_close(&in);
  fclose(file);
  return status;
}

// The editor on the text until it is written, given up or unchanged.
static int edit_loop(const char* text_name, const char* name, FILE* binary,
                     RunOptions* options, int64_t shown_end) {
  TextSum dumped = sum_of_file(text_name);
  FileStamp before;
  if (dumped.size < 0 || !file_stamp(name, &before)) {
    fprintf(stderr, msg_unable_to_read, dumped.size < 0 ? text_name : name);
    return STATUS_FILE;
  }
  char** editor = editor_command(text_name);
  if (editor == nullptr) return STATUS_COMMAND_LINE;
  int status;
  for (;;) {
    if (run_editor(editor) != 0) {
      fprintf(stderr, msg_editor_failed, name);
      status = STATUS_COMMAND_LINE;
      break;
    }
    // A FIFO in the text's place would hang the read.
    if (!is_regular_file(text_name)) {
      fprintf(stderr, msg_not_regular_unchanged, text_name, name);
      status = STATUS_FILE;
      break;
    }
    TextSum edited = sum_of_file(text_name);
    if (edited.size == dumped.size && edited.hash == dumped.hash) {
      fprintf(stderr, msg_unchanged, name);
      status = STATUS_OK;
      break;
    }
    FileStamp after;
    if (!file_stamp(name, &after) || !same_stamp(&before, &after)) {
      fprintf(stderr, msg_changed_while_edited, name);
      status = STATUS_FILE;
      break;
    }
    status = write_edited_text(text_name, name, binary, options, shown_end);
    if (status != STATUS_RECORD_TEXT) break;
    if (!asks_to_edit_again()) {
      fprintf(stderr, msg_unchanged, name);
      break;
    }
  }
  free(editor);
  return status;
}

int edit_file(const char* name, RunOptions* options) {
  if (!header_can_name(name)) {
    fprintf(stderr, msg_name_unquotable, name);
    return STATUS_FILE;
  }
  if (!is_directory(name) && !can_patch_name(name)) return STATUS_FILE;
  FILE* binary = is_directory(name) ? nullptr : fopen(name, "rb+");
  if (binary == nullptr) {
    fprintf(stderr, msg_unable_to_open, name);
    return STATUS_FILE;
  }
  // Locked from the dump to the write: no other qj writes between them.
  if (prepare_in_place(binary, name) != IN_PLACE_DONE) {
    fclose(binary);
    return STATUS_FILE;
  }
  int status = STATUS_FILE;
  const char* text_name = make_edit_temporary();
  if (text_name == nullptr) {
    put_message(MSG_NO_TEMPORARY_FILE);
  } else {
    int64_t shown_end = 0;
    status = dump_for_edit(name, text_name, &shown_end, options);
    if (status == STATUS_OK)
      status = edit_loop(text_name, name, binary, options, shown_end);
  }
  remove_edit_temporary();
  fclose(binary);
  return status;
}

// dry_run.cc - the listing of the changes a record text would make.
#include "driver/dry_run.h"

#include <cstdio>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "dump/record_dump.h"
#include "platform/platform.h"
#include "write/record_writer.h"

// The changes as they come: printed, and counted by values and records.
struct ChangeList {
  OutStream* out;
  int64_t values;
  int64_t records;
  // Starts at -1, so a first change in record 0 still counts. Only neighbouring changes are
  // compared: records 4, 4, 7 count as two, but 4, 7, 4 would count as three.
  int64_t last_record;
};

// Prints "OFFSET  line L item M: OLD -> NEW", the offset as the record dump
// prints offsets, with " (NAME)" after M for an item with a name.
static void print_change(void* context, const ValueChange* change) {
  ChangeList* list = (ChangeList*)context;
  ++list->values;
  if (change->record != list->last_record) {
    ++list->records;
    list->last_record = change->record;
  }
  char head[256];
  char item[MAX_ITEM_NAME + 24];
  if (change->name != nullptr && change->name[0] != '\0') {
    snprintf(item, sizeof item, "%d (%s)", change->item, change->name);
  } else {
    snprintf(item, sizeof item, "%d", change->item);
  }
  int n;
  if (change->item == 0) {
    n = snprintf(head, sizeof head, "%06llx  line %lld cut record: ",
                 (unsigned long long)change->offset, (long long)change->line);
  } else if (change->number > 0) {
    n = snprintf(head, sizeof head, "%06llx  line %lld item %s (number %d): ",
                 (unsigned long long)change->offset, (long long)change->line,
                 item, change->number);
  } else {
    n = snprintf(head, sizeof head, "%06llx  line %lld item %s: ",
                 (unsigned long long)change->offset, (long long)change->line,
                 item);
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

int list_changes(InStream* text, const char* text_name,
                 const RunOptions* options, const char* binary_name,
                 int64_t start_offset, OutStream* out) {
  FILE* file = nullptr;
  if (binary_name != nullptr && !is_directory(binary_name))
    file = fopen(binary_name, "rb");
  InStream current;
  if (file == nullptr) {
    in_open_memory(&current, "", 0);
  } else if (!in_open(&current, file)) {
    fclose(file);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }

  ChangeList list = {out, 0, 0, -1};
  WriteTarget check = {SINK_COMPARE, nullptr, &current, start_offset,
                       show_value_text, {print_change, &list, 1}, 0};
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(options->formats, options->format_count, plans);
  int status = write_record_plans_to(plans, options->format_count, text,
                                     &check, &options->settings);
  if (status == STATUS_OK && (text->error || current.error)) {
    out_flush(out);
    fprintf(stderr, msg_read_error, text->error ? text_name : binary_name);
    status = STATUS_FILE;
  }
  if (status == STATUS_OK) {
    char summary[96];
    int n = snprintf(summary, sizeof summary,
                     "%lld values change in %lld records.\n",
                     (long long)list.values, (long long)list.records);
    out_write(out, summary, (size_t)n);
  }
  in_close(&current);
  if (file != nullptr) fclose(file);
  return status;
}

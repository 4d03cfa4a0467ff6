// compare_run.cc - qj --compare: two files read a block at a time side by
// side, their differences printed as hex runs or as record values.
#include "driver/compare_run.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "compare/byte_compare.h"
#include "compare/record_compare.h"
#include "dump/record_dump.h"
#include "platform/block_reader.h"
#include "platform/platform.h"

// One of the two files being read, a block at a time.
struct CompareInput {
  const char* name;
  BlockReader reader;
  int failed;  // a read failed
};

// Moves the file to `offset` from its start: a regular file by a seek, any
// other by reading and dropping bytes until there or its end (*failed set
// when a read fails). Returns 0 when a file that can seek refused.
static int skip_to(FILE* file, int64_t offset, int* failed) {
  if (offset == 0) return 1;
  if (regular_file_size(file) >= 0) return input_seek(file, offset) == 0;
  unsigned char scratch[16384];
  for (int64_t left = offset; left > 0;) {
    size_t n = left < (int64_t)sizeof scratch ? (size_t)left : sizeof scratch;
    size_t got = read_some(file, scratch, n, failed);
    if (got == 0) break;
    left -= (int64_t)got;
  }
  return 1;
}

// Room for the text of one value, grown when a value needs more (a large
// double shows some 300 digits at any width).
struct TextRoom {
  char* text;
  int64_t capacity;
};

// What the printers share.
struct ComparePrint {
  OutStream* out;
  const CompareSetup* setup;
  int differ;           // something differs (set even when quiet)
  int64_t values;       // record form: values (and cut records) that differ
  int64_t records;      // records that hold them
  int64_t last_record;  // the record counted last, or 0
  TextRoom texts[2];    // the old value's text and the new one's
  int no_memory;        // a text's room could not be had
};

// Writes what printf("%06llx", offset) prints, and two spaces after it
// with `gap`.
static void put_offset(OutStream* out, int64_t offset, int gap) {
  uint64_t value = (uint64_t)offset;
  int digits = hex_digit_count(value);
  if (digits < 6) digits = 6;
  char* p = out_space(out, 20);
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    p[i] = hex_digits[value & 0x0f];
  p[digits] = ' ';
  p[digits + 1] = ' ';
  out_commit(out, (size_t)digits + (gap ? 2 : 0));
}

// Writes what printf("%llu", value) prints, two digits at a time.
static void put_decimal(OutStream* out, uint64_t value) {
  int digits = decimal_digits(value);
  char* p = out_space(out, 20) + digits;
  while (value >= 100) {
    p -= 2;
    memcpy(p, digit_pairs.decimal + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    memcpy(p, digit_pairs.decimal + 2 * value, 2);
  } else {
    *--p = (char)('0' + value);
  }
  out_commit(out, (size_t)digits);
}

// Writes n bytes as "%02x" pairs with a space between two, a piece at a
// time.
static void put_hex(OutStream* out, const unsigned char* bytes, int64_t n) {
  for (int64_t i = 0; i < n;) {
    int64_t piece = n - i < 1024 ? n - i : 1024;
    char* start = out_space(out, 3 * 1024);
    char* p = start;
    for (int64_t end = i + piece; i < end; ++i) {
      if (i > 0) *p++ = ' ';
      memcpy(p, digit_pairs.hex + 2 * bytes[i], 2);
      p += 2;
    }
    out_commit(out, (size_t)(p - start));
  }
}

// Writes "OLD-HEX -> NEW-HEX" for `length` bytes of which `shown` are at
// hand, with " ..." after each side and " (N bytes)" when some are not.
static void put_hex_change(OutStream* out, const unsigned char* old_bytes,
                           const unsigned char* new_bytes, int64_t shown,
                           int64_t length) {
  put_hex(out, old_bytes, shown);
  if (shown < length) out_write(out, " ...", 4);
  out_write(out, " -> ", 4);
  put_hex(out, new_bytes, shown);
  if (shown < length) {
    char tail[48];
    int n = snprintf(tail, sizeof tail, " ... (%lld bytes)", (long long)length);
    out_write(out, tail, (size_t)n);
  }
}

// The hex form's line for one run of differing bytes. A run shown whole
// (as most are: a byte or a few) is written straight into the output's
// buffer.
static void print_run(void* context, const ByteRun* run) {
  ComparePrint* print = (ComparePrint*)context;
  print->differ = 1;
  if (print->setup->quiet) return;
  OutStream* out = print->out;
  if (run->shown == run->length && run->length <= 64) {
    size_t n = (size_t)run->length;
    char* p = out_space(out, 24 + 6 * n);
    uint64_t value = (uint64_t)run->offset;
    int digits = hex_digit_count(value);
    if (digits < 6) digits = 6;
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
      p[i] = hex_digits[value & 0x0f];
    p += digits;
    *p++ = ' ';
    const unsigned char* sides[2] = {run->old_bytes, run->new_bytes};
    for (int side = 0; side < 2; ++side) {
      if (side == 1) {
        memcpy(p, " ->", 3);
        p += 3;
      }
      for (size_t i = 0; i < n; ++i, p += 3) {
        p[0] = ' ';
        memcpy(p + 1, digit_pairs.hex + 2 * sides[side][i], 2);
      }
    }
    *p++ = '\n';
    out_commit_to(out, p);
    return;
  }
  put_offset(out, run->offset, 1);
  put_hex_change(out, run->old_bytes, run->new_bytes, run->shown, run->length);
  out_putc(out, '\n');
}

// The text the dump shows for a value, without the blanks that pad it to
// its width (a text of blanks alone, such as a space character, is kept),
// in `room`. Returns its length; *start is where it begins. Sets
// *no_memory, and keeps the text cut, when the room cannot grow.
static int64_t value_text(const FormatItem* item, const unsigned char* bytes,
                          int64_t length, TextRoom* room, int64_t* start,
                          int* no_memory) {
  int64_t n = show_value_text(item, bytes, length, room->text, room->capacity);
  if (n >= room->capacity) {
    char* grown = (char*)realloc(room->text, (size_t)n + 1);
    if (grown != nullptr) {
      room->text = grown;
      room->capacity = n + 1;
      n = show_value_text(item, bytes, length, room->text, room->capacity);
    } else {
      *no_memory = 1;
    }
  }
  *start = 0;
  if (n < 0) n = 0;
  if (n > room->capacity - 1) n = room->capacity - 1;
  const char* text = room->text;
  int64_t first = 0;
  int64_t last = n;
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
    --last;
  if (first == last) return n;
  *start = first;
  return last - first;
}

// The record form's line for one value (or cut record) that differs.
static void print_value(void* context, const ValueDifference* difference) {
  ComparePrint* print = (ComparePrint*)context;
  print->differ = 1;
  ++print->values;
  if (difference->record != print->last_record) {
    ++print->records;
    print->last_record = difference->record;
  }
  if (print->setup->quiet) return;
  OutStream* out = print->out;
  put_offset(out, difference->offset, 1);
  out_write(out, "record ", 7);
  put_decimal(out, (uint64_t)difference->record);
  if (difference->item == 0) {
    out_write(out, " cut record: ", 13);
    int64_t shown = difference->length < print->setup->show_limit
                        ? difference->length
                        : print->setup->show_limit;
    put_hex_change(out, difference->old_bytes, difference->new_bytes, shown,
                   difference->length);
    out_putc(out, '\n');
    return;
  }
  // " item M: ", or " item M (number N): " for a value of a counted item;
  // " (NAME)" follows M for an item with a name.
  out_write(out, " item ", 6);
  put_decimal(out, (uint64_t)difference->item);
  const char* name = difference->format_item->name;
  if (name[0] != '\0') {
    out_write(out, " (", 2);
    out_write(out, name, strlen(name));
    out_putc(out, ')');
  }
  if (difference->number > 0) {
    out_write(out, " (number ", 9);
    put_decimal(out, (uint64_t)difference->number);
    out_putc(out, ')');
  }
  out_write(out, ": ", 2);

  int64_t old_start, new_start;
  int64_t old_length = value_text(
      difference->format_item, difference->old_bytes, difference->length,
      &print->texts[0], &old_start, &print->no_memory);
  int64_t new_length = value_text(
      difference->format_item, difference->new_bytes, difference->length,
      &print->texts[1], &new_start, &print->no_memory);
  const char* old_text = print->texts[0].text + old_start;
  const char* new_text = print->texts[1].text + new_start;
  out_write(out, old_text, (size_t)old_length);
  out_write(out, " -> ", 4);
  out_write(out, new_text, (size_t)new_length);
  // Bytes that differ yet show alike (a float at its decimals, the sign of
  // a zero's NaN): their hex says how.
  if (old_length == new_length &&
      memcmp(old_text, new_text, (size_t)old_length) == 0) {
    out_write(out, " (", 2);
    put_hex_change(out, difference->old_bytes, difference->new_bytes,
                   difference->length, difference->length);
    out_putc(out, ')');
  }
  out_putc(out, '\n');
}

// The record form over n bytes of both files at a[] and b[], which stand
// at `position`, the first byte of a record: each record that holds a
// difference is compared value by value. A record that goes past the n
// bytes is left for the next block (the bytes taken end at its start)
// unless `final`, when the files end there: its bytes at hand are then a
// cut record. Returns the bytes taken, or stops after the first difference
// when quiet.
static size_t compare_records_in(const RecordLayout* layout, int64_t origin,
                                 const unsigned char* a, const unsigned char* b,
                                 size_t n, int64_t position, int final,
                                 ComparePrint* print) {
  size_t i = 0;
  while (i < n) {
    i += first_difference(a + i, b + i, n - i);
    if (i == n) break;
    RecordPlace place = record_at(layout, origin, position + (int64_t)i);
    size_t from = (size_t)(place.start - position);
    if (place.start + place.bytes > position + (int64_t)n) {
      if (!final) return from;
      ValueDifference cut = {
          place.start, place.record, 0,        0,
          nullptr,     a + from,     b + from, (int64_t)(n - from)};
      print_value(print, &cut);
      return n;
    }
    compare_record(layout, &place, a + from, b + from, print_value, print);
    if (print->differ && print->setup->quiet) return n;
    i = from + (size_t)place.bytes;
  }
  // The record that the bytes end inside waits for the rest of its bytes,
  // all of it: a difference there may come in the next block. (The first
  // byte held is always a record's first.)
  if (final) return n;
  return (size_t)(record_at(layout, origin, position + (int64_t)n).start -
                  position);
}

// Reads the rest of a file up to `limit` more bytes (negative: no limit) and
// returns how many there were.
static int64_t count_rest(CompareInput* input, int64_t limit) {
  int64_t total = 0;
  for (;;) {
    if (limit >= 0 && total >= limit) return limit;
    const unsigned char* bytes;
    size_t n = block_reader_next(&input->reader, &bytes, &input->failed);
    total += (int64_t)n;
    if (n < input->reader.block_size || input->failed)
      return limit >= 0 && total > limit ? limit : total;
  }
}

// The end of a compare after a message about a file on stderr: what was
// printed is written first.
__attribute__((format(printf, 2, 3))) static int failed_file(
    OutStream* out, const char* message, ...) {
  out_flush(out);
  va_list arguments;
  va_start(arguments, message);
  vfprintf(stderr, message, arguments);
  va_end(arguments);
  return STATUS_FILE;
}

int compare_streams(const CompareSetup* setup, OutStream* out) {
  const int records = setup->format_count > 0;
  RecordLayout layout = {};
  if (records && plan_record_layout(setup->formats, setup->format_count,
                                    &layout) != LAYOUT_DONE)
    return STATUS_COMMAND_LINE;  // compare_files refuses these first

  const size_t block = setup->block_size;
  int64_t limit = setup->count;  // bytes to compare; negative: all
  if (records && limit >= 0) {
    limit = limit > INT64_MAX / layout.group_bytes ? -1
                                                   : limit * layout.group_bytes;
  }
  CompareInput inputs[2] = {{setup->names[0], {}, 0}, {setup->names[1], {}, 0}};
  for (int k = 0; k < 2; ++k) {
    if (!skip_to(setup->files[k], setup->start_offset, &inputs[k].failed))
      return failed_file(out, msg_unable_to_seek, inputs[k].name);
    if (inputs[k].failed)
      return failed_file(out, msg_read_error, inputs[k].name);
  }

  // The record form keeps, in buffers of its own, the bytes of a record that
  // the last block ended inside, and the next block after them.
  const size_t carry = records ? (size_t)layout.largest_record : 0;
  const int64_t text_capacity = 512;
  unsigned char* a = records ? (unsigned char*)malloc(block + carry) : nullptr;
  unsigned char* b = records ? (unsigned char*)malloc(block + carry) : nullptr;
  unsigned char* kept = (unsigned char*)malloc(2 * (size_t)setup->show_limit);
  char* old_text = (char*)malloc((size_t)text_capacity);
  char* new_text = (char*)malloc((size_t)text_capacity);
  int opened = 0;
  while (opened < 2 &&
         block_reader_open(&inputs[opened].reader, setup->files[opened], block))
    ++opened;
  if ((records && (a == nullptr || b == nullptr)) || kept == nullptr ||
      old_text == nullptr || new_text == nullptr || opened < 2) {
    free(a);
    free(b);
    free(kept);
    free(old_text);
    free(new_text);
    for (int k = 0; k < opened; ++k) block_reader_close(&inputs[k].reader);
    out_flush(out);
    put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }

  ComparePrint print = {out,
                        setup,
                        0,
                        0,
                        0,
                        0,
                        {{old_text, text_capacity}, {new_text, text_capacity}},
                        0};
  RunScan scan;
  run_scan_begin(&scan, setup->start_offset, setup->show_limit, kept,
                 kept + setup->show_limit, print_run, &print);
  int status = STATUS_OK;
  int64_t position = setup->start_offset;  // record form: offset of a[0]
  int64_t taken = 0;                       // bytes of each file compared so far
  size_t held = 0;  // record form: bytes of a cut record in a[] and b[]
  size_t got[2] = {0, 0};
  while (limit < 0 || taken < limit) {
    const unsigned char* blocks[2];
    for (int k = 0; k < 2; ++k)
      got[k] =
          block_reader_next(&inputs[k].reader, &blocks[k], &inputs[k].failed);
    for (int k = 0; k < 2 && status == STATUS_OK; ++k)
      if (inputs[k].failed)
        status = failed_file(out, msg_read_error, inputs[k].name);
    if (status != STATUS_OK) break;
    // The last block: a file ended, or the range ends in it.
    int final = got[0] < block || got[1] < block;
    for (int k = 0; k < 2; ++k) {
      if (limit >= 0 && (int64_t)got[k] >= limit - taken) {
        got[k] = (size_t)(limit - taken);
        final = 1;
      }
    }
    size_t common = got[0] < got[1] ? got[0] : got[1];
    if (!records) {
      run_scan_block(&scan, blocks[0], blocks[1], common);
      // A run closed, or one open at the block's end, is a difference.
      if (scan.runs > 0 || scan.run_offset >= 0) print.differ = 1;
    } else {
      memcpy(a + held, blocks[0], common);
      memcpy(b + held, blocks[1], common);
      size_t n = held + common;
      size_t used = compare_records_in(&layout, setup->start_offset, a, b, n,
                                       position, final, &print);
      held = n - used;
      memmove(a, a + used, held);
      memmove(b, b + used, held);
      position += (int64_t)used;
    }
    taken += (int64_t)common;
    if (final || (print.differ && setup->quiet) || print.no_memory) break;
  }
  if (!records) run_scan_end(&scan);
  if (status == STATUS_OK && print.no_memory) {
    out_flush(out);
    put_message(MSG_NO_MEMORY);
    status = STATUS_MEMORY;
  }

  // A file that ends before the other, within the range.
  if (status == STATUS_OK && got[0] != got[1] &&
      !(print.differ && setup->quiet)) {
    print.differ = 1;
    int longer = got[1] > got[0];
    int64_t more = (int64_t)(got[longer] - got[1 - longer]);
    if (!setup->quiet) {
      // A full block may be followed by more.
      if (got[longer] == block)
        more +=
            count_rest(&inputs[longer], limit < 0 ? -1 : limit - taken - more);
      if (inputs[longer].failed) {
        status = failed_file(out, msg_read_error, inputs[longer].name);
      } else {
        out_write(out, inputs[1 - longer].name,
                  strlen(inputs[1 - longer].name));
        out_write(out, " ends at ", 9);
        put_offset(out, setup->start_offset + taken, 0);
        out_write(out, "; ", 2);
        out_write(out, inputs[longer].name, strlen(inputs[longer].name));
        char tail[64];
        int n = snprintf(tail, sizeof tail,
                         " has %lld more bytes from there.\n", (long long)more);
        out_write(out, tail, (size_t)n);
      }
    }
  }
  if (status == STATUS_OK && !setup->quiet) {
    char summary[96];
    int n = records
                ? snprintf(summary, sizeof summary,
                           "%lld values differ in %lld records.\n",
                           (long long)print.values, (long long)print.records)
                : snprintf(summary, sizeof summary,
                           "%lld bytes differ in %lld runs.\n",
                           (long long)scan.bytes_differ, (long long)scan.runs);
    out_write(out, summary, (size_t)n);
  }
  if (status == STATUS_OK && print.differ) status = STATUS_DIFFERENT;
  for (int k = 0; k < 2; ++k) block_reader_close(&inputs[k].reader);
  free(a);
  free(b);
  free(kept);
  free(print.texts[0].text);
  free(print.texts[1].text);
  return status;
}

int compare_files(const RunOptions* options, char** argv) {
  if (options->format_count > 0) {
    RecordLayout layout;
    int planned =
        plan_record_layout(options->formats, options->format_count, &layout);
    if (planned == LAYOUT_STRING) {
      put_message(MSG_COMPARE_STRINGS);
      return STATUS_COMMAND_LINE;
    }
    if (planned == LAYOUT_COUNTED) {
      put_message(MSG_COMPARE_COUNTED);
      return STATUS_COMMAND_LINE;
    }
    if (planned != LAYOUT_DONE) {
      put_message(MSG_COMPARE_GROUP);
      return STATUS_COMMAND_LINE;
    }
  }

  // With --compare=- standard input is the first file, the named one the
  // second.
  CompareSetup setup = {};
  int from_stdin = options->compare_mode == COMPARE_STDIN;
  int next = options->first_file;
  for (int k = 0; k < 2; ++k) {
    if (k == 0 && from_stdin) {
      set_binary_mode(stdin);
      setup.files[0] = stdin;
      setup.names[0] = "stdin";
      continue;
    }
    const char* name = argv[next++];
    int64_t size;
    setup.files[k] = open_input_file(name, "rb", &size);
    setup.names[k] = name;
    if (setup.files[k] == nullptr) {
      fprintf(stderr, msg_unable_to_open, name);
      if (k == 1 && !from_stdin) fclose(setup.files[0]);
      return STATUS_FILE;
    }
  }
  setup.start_offset = options->start_offset;
  setup.count = options->display_count;
  setup.formats = options->formats;
  setup.format_count = options->format_count;
  setup.show_limit = options->settings.line_width;
  setup.quiet = options->quiet;
  setup.block_size = COMPARE_BLOCK_SIZE;

  OutStream out;
  int status;
  if (!out_open(&out, stdout, "stdout")) {
    put_message(MSG_NO_MEMORY);
    status = STATUS_MEMORY;
  } else {
    // A long listing is written by a thread of its own while the compare
    // goes on.
    out_allow_overlap(&out);
    status = compare_streams(&setup, &out);
    if (!out_close(&out) && status != STATUS_FILE && status != STATUS_MEMORY) {
      put_message(MSG_STDOUT_WRITE_ERROR);
      status = STATUS_FILE;
    }
  }
  for (int k = 0; k < 2; ++k)
    if (setup.files[k] != stdin) fclose(setup.files[k]);
  return status;
}

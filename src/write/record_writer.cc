// record_writer.cc - the record writer: reads record text value by value and
// hands the bytes that each value stands for to the target's sink.
//
// The text is read value by value with value_scan.h, over the scanners of
// text_scan.h, which take and refuse exactly what the C library's
// conversions do, so line ends are plain white space here and the text line
// of a message is reckoned from the records read, not counted.
// Their common cases are read straight from the text window first
// (window_scan.h), with the very same results, and before them a whole pass
// of a plain format from one line of the window (record_line.h).
// The writer keeps no state of its own: a write's buffers are its own, and
// those of the line checks of a dump belong to the caller, which hands them
// to each check in turn.
//
// Each value is scanned once, into the bytes it stands for and the span of
// its text, and goes to the target's sink (value_sinks.cc): nowhere for a
// check, the output for a write, the comparison with the binary for a
// compare. The route a value takes is chosen from the plan and the sink:
// a pass a line at a time for a format that the line pass reads, blocks of
// integers or floats when nothing is compared, else value by value. The
// bytes of cut records are read back by cut_record.cc.
#include "write/record_writer.h"

#include <cinttypes>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "format/field_count.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "write/char_classes.h"
#include "write/hex_read_back.h"
#include "write/integer_range.h"
#include "write/item_by_item.h"
#include "write/record_line.h"
#include "write/value_scan.h"
#include "write/writer_state.h"
#include "write/text_scan.h"
#include "write/window_scan.h"

// The values of a counted item shown apart (with separators) must be read
// apart: one whose text runs into the next would let a line that lost a
// value borrow the next item's text to make up its count.
static const char* const RUN_TOGETHER =
    "values must stand apart, as many as its count field says.\n";

// 1 when the text after a value is white space or its end.
static int value_ends(InStream* text) {
  if (in_count(text) == 0) in_fill(text);
  if (in_count(text) == 0) return 1;
  unsigned char c = in_bytes(text)[0];
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Scans the values of an integer item with no binary to compare, each as
// scan_value does, and writes them out a block at a time; the values before
// a failed one are written all the same.
// The base is a constant of each copy, so that the digit loop shifts or
// multiplies by a constant.
template <int base>
static int write_integers_in(Writer* w, const FormatItem& item,
                             Failure* failure) {
  InStream* text = w->text;
  const int type = item.type;
  const int size = type_sizes[type];
  const int width = item.width > 0 ? item.width : INT_MAX;
  const char letter = scan_letter(type);
  const int reverse = (item.flags & F_REVERSE) != 0;
  const IntegerRange range = integer_range(type);
  const int apart = item.count_from != 0 && item.separators > 0;
  OutStream* binary = w->target->binary;
  // Each value is stored as eight bytes, of which `size` count.
  unsigned char block[512 + 8];
  int held = 0;
  int result = STEP_DONE;
  uint64_t last = 0;  // the last value scanned

  int k = 0;
  for (; k < item.count; ++k) {
    if (base == 16) skip_hex_prefix(text);
    ScannedInteger scanned;
    int scan = scan_integer_in_window(text, width, base, &scanned);
    if (scan == SCAN_UNDECIDED)
      scan = scan_integer(text, width, letter, &scanned);
    if (scan != 1) {
      if (k > 0) failure->yielded = 1;
      result = STEP_FAILED;
      break;
    }
    uint64_t value;
    if (!in_range(range, scanned, &value)) {
      failure->yielded = 1;
      result = STEP_FAILED;
      break;
    }
    if (apart && !value_ends(text)) {
      failure->yielded = 1;
      failure->cause = RUN_TOGETHER;
      result = STEP_FAILED;
      break;
    }
    if (held + size > 512) {
      if (w->writes) out_write(binary, block, (size_t)held);
      held = 0;
    }
    unsigned char* at = block + held;
    if (reverse) {
      for (int i = 0; i < size; ++i)
        at[size - 1 - i] = (unsigned char)(value >> (8 * i));
    } else {
      for (int i = 0; i < 8; ++i) at[i] = (unsigned char)(value >> (8 * i));
    }
    held += size;
    last = value;
  }
  w->last_value = last;
  // The value that failed, or the last one.
  failure->number = k < item.count ? k + 1 : item.count;
  if (k > 0 && result == STEP_DONE) failure->yielded = 1;
  w->position = moved_on(w->position, (int64_t)k * size);
  if (w->writes && held > 0) out_write(binary, block, (size_t)held);
  return result;
}

static int write_integers(Writer* w, const FormatItem& item,
                          Failure* failure) {
  return integer_forms[item.type].hex ? write_integers_in<16>(w, item, failure)
                                      : write_integers_in<10>(w, item, failure);
}

// Scans the values of a float or double item with no binary to compare and
// writes them out a block at a time: plain decimal texts straight from the
// window, the rest through scan_value.
template <typename T>
static int write_floats(Writer* w, const FormatItem& item, Failure* failure) {
  InStream* text = w->text;
  const int size = (int)sizeof(T);
  const int reverse = (item.flags & F_REVERSE) != 0;
  OutStream* binary = w->target->binary;
  const int apart = item.count_from != 0 && item.separators > 0;
  unsigned char block[512];
  int held = 0;
  int result = STEP_DONE;
  int k = 0;
  for (; k < item.count; ++k) {
    if (held + size > (int)sizeof block) {
      if (w->writes) out_write(binary, block, (size_t)held);
      held = 0;
    }
    unsigned char* at = block + held;
    T value;
    if (scan_floating_in_window(text, &value) == 1) {
      if (size == 4) {
        float_to_bytes((float)value, at);
      } else {
        double_to_bytes((double)value, at);
      }
      to_file_order(at, size, reverse);
      failure->yielded = 1;
    } else if (scan_value(item, size, text, at, failure) != STEP_DONE) {
      result = STEP_FAILED;
      break;
    }
    if (apart && !value_ends(text)) {
      failure->yielded = 1;
      failure->cause = RUN_TOGETHER;
      result = STEP_FAILED;
      break;
    }
    held += size;
  }
  failure->number = k < item.count ? k + 1 : item.count;
  w->position = moved_on(w->position, (int64_t)k * size);
  if (w->writes && held > 0) out_write(binary, block, (size_t)held);
  return result;
}

// The value of an integer whose bytes[0..size) are in the item's byte
// order, as field_count reads it.
static uint64_t value_of_bytes(const FormatItem& item,
                               const unsigned char* bytes, int size) {
  unsigned char normal[8];
  if (size > 8) size = 8;
  memcpy(normal, bytes, (size_t)size);
  to_file_order(normal, size, (item.flags & F_REVERSE) != 0);
  return bytes_to_u64(normal, size);
}

// Scans and puts the `count` values of an item of the codes T_S8 to T_CHAR
// that write_values_of does not give to a loop of its own. `counted`: the
// item is counted or a count field, so its values are checked and kept for
// that; a copy without it keeps the loop of every other item as lean as
// before.
template <int counted>
[[gnu::always_inline]] static inline int write_values_in(
    Writer* w, const FormatItem& item, int item_index, Failure* failure) {
  // Held in locals: the writer is read again after every call in the loop.
  const int compares = w->compares;
  const int writes = w->writes;
  InStream* text = w->text;
  const int size = item_value_size(item);
  const int step = size + item_pad_size(item);
  OutStream* binary = w->target->binary;
  // Values whose shown text always reads back (see takes_as_shown).
  const int floating = is_kind(item.type, KIND_FLOATING) &&
                       type_kinds[item.type].reads_back;
  const int apart = counted && item.count_from != 0 && item.separators > 0;
  const int wants_value = counted && w->wants_value;
  // A counted item's values are numbered whatever the count, as a run's.
  const int numbered = item.count > 1 || (counted && item.count_from != 0);
  unsigned char bytes[16];

  for (int k = 0; k < item.count; ++k) {
    failure->number = k + 1;
    int64_t from = 0;
    if (compares) {
      skip_space(text);
      from = in_tell(text);
      line_at(w, from);
    }
    if (floating && compares && takes_as_shown(w, item, step)) {
      failure->yielded = 1;
      continue;
    }
    int step_result = scan_value(item, size, text, bytes, failure);
    if (step_result != STEP_DONE) return step_result;
    if (apart && !value_ends(text)) {
      failure->yielded = 1;
      failure->cause = RUN_TOGETHER;
      return STEP_FAILED;
    }
    if (wants_value) w->last_value = value_of_bytes(item, bytes, size);
    if (!compares) {  // every value is written, as it comes
      if (writes) out_write(binary, bytes, (size_t)step);
      w->position = moved_on(w->position, step);
      continue;
    }
    put_value(w, item, item_index, numbered ? k + 1 : 0, bytes, step,
              from, in_tell(text));
  }
  return STEP_DONE;
}

// Scans and puts the `count` values of an item of the codes T_S8 to T_CHAR:
// integers, floats and doubles with no binary to compare by loops of their
// own, the rest by write_values_in.
template <int counted>
[[gnu::always_inline]] static inline int write_values_of(Writer* w,
                                                         const FormatItem& item,
                                                         int item_index,
                                                         Failure* failure) {
  const int compares = w->compares;
  if (is_kind(item.type, KIND_INTEGER) && !compares)
    return write_integers(w, item, failure);
  if (item.type == T_F32 && !compares)
    return write_floats<float>(w, item, failure);
  if (item.type == T_F64 && !compares)
    return write_floats<double>(w, item, failure);
  return write_values_in<counted>(w, item, item_index, failure);
}

// write_values_of for the items of a format without counted items; inline,
// as where it had one caller, so that its loop stays in the pass.
[[gnu::always_inline]] static inline int write_values(Writer* w,
                                                      const FormatItem& item,
                                                      int item_index,
                                                      Failure* failure) {
  return write_values_of<0>(w, item, item_index, failure);
}

// write_values_of for the items of a format with counted items.
[[gnu::noinline]] static int write_counted_values(Writer* w,
                                                  const FormatItem& item,
                                                  int item_index,
                                                  Failure* failure) {
  return write_values_of<1>(w, item, item_index, failure);
}

// Scans the quoted string of an item of the codes T_STRZ to T_STR32 and
// puts its field.
static int write_string(Writer* w, const FormatItem& item, int item_index,
                        Failure* failure) {
  InStream* text = w->text;
  int64_t from = 0;
  if (w->compares) {
    skip_space(text);
    from = in_tell(text);
    line_at(w, from);
  }
  int64_t size = 0;
  int result = scan_field(item, text, w->buffers->chars, w->buffers->field,
                          &size, failure);
  if (result != STEP_DONE) return result;
  put_value(w, item, item_index, 0, w->buffers->field, size, from,
            w->compares ? in_tell(text) : 0);
  return STEP_DONE;
}

// Prints the error line of a failed item (unless the target is quiet) and
// returns STATUS_RECORD_TEXT.
static int report_error(const Writer* w, const RecordFormat& format,
                        int item_index, int repetition,
                        const Failure& failure) {
  if (w->target->quiet) return STATUS_RECORD_TEXT;
  const FormatItem& item = format.items[item_index];
  char line[256];
  int length = snprintf(line, sizeof line, msg_error_at_item, item_index + 1);
  if (item.name[0] != '\0')
    length += snprintf(line + length, sizeof line - length, msg_error_name,
                       item.name);
  if (!is_kind(item.type, KIND_STRING) &&
      (item.count > 1 || (item.count_from != 0 && failure.number > 0))) {
    length += snprintf(line + length, sizeof line - length, msg_error_number,
                       failure.number);
  }
  if (format.repeat > 1) {
    length += snprintf(line + length, sizeof line - length, msg_error_repeat,
                       repetition + 1);
  }
  length += snprintf(line + length, sizeof line - length, msg_error_line,
                     w->text_line);
  if (failure.cause != nullptr) {
    snprintf(line + length, sizeof line - length, "%s", failure.cause);
  } else {
    snprintf(line + length, sizeof line - length, msg_expecting,
             type_names[item.type]);
  }
  fputs(line, stderr);
  return STATUS_RECORD_TEXT;
}

// How one pass of a format ended.
enum {
  PASS_DONE = -1,  // all its items were read
  PASS_OVER = -2,  // the text ended cleanly, or a cut record was copied
};

// A count field's value as the dump showed it, read before the field is put:
// where a binary is compared, the bytes it holds there, which the dump
// counted by (so that an edited count field changes only itself). Read
// first, since a write may reach the binary before the field is looked at
// again.
struct CountField {
  unsigned char old[8];
  int held;  // the binary holds the whole field
};

static CountField read_count_field(Writer* w, const FormatItem& item) {
  CountField field = {{0}, 0};
  if (w->compares) {
    const int size = type_sizes[item.type];
    field.held = read_current(w, field.old, size) == size;
  }
  return field;
}

// The count that field `item` gives: the binary's value read before it was
// put, or else the value the text gave.
static uint64_t count_field_value(const Writer* w, const FormatItem& item,
                                  const CountField& field) {
  if (field.held) return value_of_bytes(item, field.old, type_sizes[item.type]);
  return w->last_value;
}

// For a format of counted items: 1 when nothing but blanks is left on the
// line after a pass, as the dump shows one record a line; so a line with
// more or fewer values than its counts is refused rather than read on into
// the next record.
static int line_ends(InStream* text) {
  for (;;) {
    int c = in_getc(text);
    if (c == EOF) return 1;
    if (c == ' ' || c == '\t' || c == '\r') continue;
    in_ungetc(text, c);
    return c == '\n';
  }
}

// Ends a pass whose item `i` did not read all its values: a cut record, or
// the text's end where a record would begin, ends it (PASS_OVER); anything
// else is the text's error. `read_text` says whether an item before it
// read text, `skipped` the bytes T_IGNORE items passed until then.
static int end_of_values(Writer* w, const RecordFormat& format, int i,
                         int repetition, int step, const Failure& failure,
                         int read_text, int64_t skipped) {
  InStream* text = w->text;
  // A marker found as the record's first value stands for the whole
  // record, the bytes that leading T_IGNORE items passed included.
  int64_t back = !read_text && failure.number <= 1 ? skipped : 0;
  if (step == STEP_CUT) {
    copy_cut_record(w, back);
    return PASS_OVER;
  }
  // The text ended where a record would begin: the normal end. That
  // holds at the start of any repetition, since the dump of an input
  // that ends between two repetitions stops there too.
  if (text->eof && !read_text && !failure.yielded) return PASS_OVER;
  if (in_getc(text) == '\b') {
    copy_cut_record(w, back);
    return PASS_OVER;
  }
  return report_error(w, format, i, repetition, failure);
}

// write_pass for a format of counted items: each takes its count from the
// count field's value in this record, and nothing but blanks may follow the
// pass on its line. Apart from write_pass, so that the passes of every other
// format run as lean as before.
[[gnu::noinline]] static int write_counted_pass(Writer* w,
                                                const RecordFormat& format,
                                                int repetition) {
  InStream* text = w->text;
  // Whether an item before this one read text (and wrote its bytes), and
  // the bytes that T_IGNORE items have skipped; until the first such item
  // that is how far the output stands past the record's start.
  int read_text = 0;
  int64_t skipped = 0;
  ++w->record;
  // The value of each count field.
  uint64_t values[MAX_FORMAT_ITEMS];
  int last_counted = 0;

  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem* listed = &format.items[i];
    FormatItem with_field_count;
    if (listed->count_from != 0) {
      const FormatItem& source = format.items[listed->count_from - 1];
      FieldCount count =
          field_count(source, values[listed->count_from - 1], *listed);
      if (count.status != COUNT_OK) {
        Failure failure = {0, 1,
                           count.status == COUNT_NEGATIVE
                               ? "its count field is negative.\n"
                               : "its count field is too large.\n"};
        return report_error(w, format, i, repetition, failure);
      }
      with_field_count = with_count(*listed, count.count);
      listed = &with_field_count;
      last_counted = i;
    }
    // The scans keep the value of a count field (see count_field_value).
    const int count_source =
        is_kind(listed->type, KIND_INTEGER) && listed->count == 1;
    CountField field = {{0}, 0};
    if (count_source) field = read_count_field(w, *listed);
    w->wants_value = count_source;
    const FormatItem& item = *listed;
    if (item.type == T_IGNORE) {
      skip_bytes(w, item.count);
      skipped += item.count;
      continue;
    }

    Failure failure = {0, 0, nullptr};
    int step = !is_kind(item.type, KIND_STRING)
                   ? write_counted_values(w, item, i, &failure)
                   : write_string(w, item, i, &failure);
    if (step != STEP_DONE)
      return end_of_values(w, format, i, repetition, step, failure,
                           read_text, skipped);
    read_text = 1;
    if (count_source) values[i] = count_field_value(w, item, field);
  }
  if (!line_ends(text)) {
    Failure failure = {0, 1, "the line holds other values than its counts "
                             "say.\n"};
    return report_error(w, format, last_counted, repetition, failure);
  }
  return PASS_DONE;
}

// Reads one pass of the item list of `format` and puts its bytes. Returns
// PASS_DONE, PASS_OVER, or the status of an error in the text.
static int write_pass(Writer* w, const RecordFormat& format, int repetition) {
  if (w->fitted != nullptr && w->fitted->counted) {
    int result = write_counted_pass(w, format, repetition);
    w->wants_value = 0;
    return result;
  }
  // Whether an item before this one read text (and wrote its bytes), and
  // the bytes that T_IGNORE items have skipped; until the first such item
  // that is how far the output stands past the record's start.
  int read_text = 0;
  int64_t skipped = 0;
  ++w->record;

  for (int i = 0; i < format.item_count; ++i) {
    const FormatItem& item = format.items[i];
    if (item.type == T_IGNORE) {
      skip_bytes(w, item.count);
      skipped += item.count;
      continue;
    }

    Failure failure = {0, 0, nullptr};
    int step = !is_kind(item.type, KIND_STRING)
                   ? write_values(w, item, i, &failure)
                   : write_string(w, item, i, &failure);
    if (step != STEP_DONE)
      return end_of_values(w, format, i, repetition, step, failure,
                           read_text, skipped);
    read_text = 1;
  }
  return PASS_DONE;
}

// 1 when the fitted format is read a line at a time.
static int lines_fit(const Writer* w) {
  return w->by_lines && w->fitted->line_bytes > 0;
}

// Reads one pass of the fitted format a line at a time (see record_line.h)
// and writes its bytes; returns 1 then, or 0 with nothing taken or written
// when the per-item scans must read it.
static int write_line(Writer* w) {
  const RecordPlan& plan = *w->fitted;
  unsigned char bytes[LINE_RECORD_BYTES + 8];
  InStream* text = w->text;
  // A stream that has handed out all it holds (as at its start) is filled
  // first, as the scans' first read would fill it.
  if (in_count(text) == 0) in_fill(text);
  const unsigned char* line = in_bytes(text);
  const int64_t n = plan.line_bytes;
  // A record past those the binary holds goes value by value, each value
  // finding no bytes (read_current).
  if (w->compares && w->record >= w->target->records_most) return 0;
  if (!w->compares) {
    const unsigned char* end =
        read_record_line(plan, line, in_limit(text), bytes);
    if (end == nullptr) return 0;
    ++w->record;
    in_consume_to(text, end);
    if (w->writes) out_write(w->target->binary, bytes, (size_t)n);
    w->position = moved_on(w->position, n);
    return 1;
  }

  // With a binary to compare, each value's text is wanted too, for the
  // values that differ from the binary's bytes, and the decimal of each
  // floating value's text, to tell without printing whether it shows so.
  const unsigned char* spans[2 * LINE_RECORD_BYTES];
  TextDecimal decimals[LINE_RECORD_BYTES / 2];
  const unsigned char* end = read_record_line_spans(plan, line, in_limit(text),
                                                    bytes, spans, decimals);
  if (end == nullptr) return 0;
  unsigned char copy[LINE_RECORD_BYTES];
  const unsigned char* old = copy;
  const int64_t got = current_bytes(w, copy, n, &old);
  // Past the binary's end the per-item scans put the values, as far as the
  // binary goes: the passes after this one are not tried a line at a time
  // either (the format fitted next tries again).
  if (got != n) {
    w->by_lines = 0;
    return 0;
  }
  ++w->record;
  // The line ends before the pass stand in the white space before its first
  // value, and all its values stand on one line: they are counted up to
  // there while the text still holds them, and the rest of the pass has
  // none.
  // Counted before the values are put, and marked counted to the pass's
  // end, the line of each change is known without a look at the text.
  const int64_t first_at = in_tell(text) + (spans[0] - line);
  const int64_t from = w->counted_to;
  if (from < first_at) {
    // Mostly the end of the line before and a little white space, at hand
    // in the text: counted here, without line_at's general case.
    if (from >= in_held_from(text) && first_at - from <= 16) {
      const unsigned char* p = in_held_at(text, from);
      int lines = 0;
      for (int64_t i = 0; i < first_at - from; ++i) lines += p[i] == '\n';
      w->line += lines;
      w->counted_to = first_at;
    } else {
      line_at(w, first_at);
    }
  }
  const int64_t end_at = in_tell(text) + (end - line);
  if (w->counted_to < end_at) w->counted_to = end_at;
  if (same_bytes(old, bytes, n)) {
    w->position = moved_on(w->position, n);
  } else {
    put_line_values(w, bytes, old, line, spans, decimals);
  }
  in_consume_to(text, end);
  w->counted_to = in_tell(text);
  return 1;
}

// For a run of one format of one pass a use: reads as many uses as follow
// a line at a time, each as write_record would (a line of text, a record,
// no end of the text met), and stops before the first that the per-item
// scans must read, or after a failed write. Returns how many it read.
static int64_t write_lines(Writer* w) {
  int64_t done = 0;
  while (!output_failed(w) && write_line(w)) {
    ++w->text_line;
    ++done;
  }
  return done;
}

// Reads one use of `format`, all its repetitions, and puts the bytes.
// Returns STATUS_OK after the last repetition, at a clean end of the text
// and after the bytes of a cut-record marker; else the status of the error.
static int write_record(Writer* w, const RecordPlan& plan, int by_lines) {
  const RecordFormat& format = *plan.format;
  if (w->fitted != &plan) {
    w->fitted = nullptr;
    if (!make_room(format, w->compares, w->buffers)) {
      if (!w->target->quiet)
        put_message(MSG_NO_MEMORY_FOR_RECORD);
      return STATUS_MEMORY;
    }
    w->fitted = &plan;
    w->by_lines = by_lines;
  }

  // A format of nothing but T_IGNORE items reads no text: all its passes
  // together move the output once.
  const int64_t ignored = plan.ignored_bytes;
  if (!plan.reads_text) {
    // The product saturates: a move that far fails as a seek.
    int64_t skip = ignored > INT64_MAX / format.repeat
                       ? INT64_MAX
                       : ignored * format.repeat;
    if (ignored > 0) skip_bytes(w, skip);
    w->text_line = moved_on(w->text_line, format.repeat);
    return STATUS_OK;
  }

  // The first failed write ends the work: the rest would be lost too.
  for (int repetition = 0; repetition < format.repeat && !output_failed(w);
       ++repetition) {
    if (lines_fit(w) && write_line(w)) {
      ++w->text_line;
      continue;
    }
    int result = write_pass(w, format, repetition);
    if (result == PASS_OVER) return STATUS_OK;
    if (result != PASS_DONE) return result;
    ++w->text_line;
  }
  return STATUS_OK;
}

// write_records_to, with passes read a line at a time where `by_lines`.
static int write_records_with(const RecordPlan* plans, int format_count,
                              InStream* text, const WriteTarget* target,
                              const Settings* settings, int by_lines) {
  const int formatted = settings->formatted_mode == 1;
  // The text stands after the header line, at the empty line below it.
  WriteBuffers buffers = {};
  Writer w = {};
  aim_writer(&w, target);
  w.buffers = &buffers;
  w.text = text;
  w.position = target->start;
  w.out_at = target->start;
  w.counted_to = in_tell(text);
  w.line = (formatted ? 2 : 1) + target->lines_before;
  w.text_line = (formatted ? 3 : 1) + target->lines_before;
  int status = STATUS_OK;
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  if (!formatted && settings->hex_mode == 1 &&
      char_column(settings) != CHARS_NONE && settings->show_offsets != 1)
    w.column_width = settings->line_width;

  // One format of one pass: its uses follow one another with nothing
  // between them.
  const int single = format_count == 1 && plans[0].format->repeat == 1;

  while (!text->eof && status == STATUS_OK && !output_failed(&w)) {
    if (single && w.fitted == &plans[0] && lines_fit(&w) &&
        write_lines(&w) > 0)
      continue;
    int64_t group_start = in_tell(text);
    for (int f = 0; f < format_count && !text->eof && status == STATUS_OK;
         ++f) {
      status = write_record(&w, plans[f], by_lines);
    }
    // The blank line that the record dump writes between record groups.
    if (format_count > 1) ++w.text_line;

    // Formats that read no text (only T_IGNORE items, or none) would never
    // meet the end of the text.
    if (!text->eof && in_tell(text) == group_start) break;
  }

  free_write_buffers(&buffers);
  if (status == STATUS_OK && w.seek_refused) status = STATUS_FILE;
  return status;
}

int write_record_plans_to(const RecordPlan* plans, int plan_count,
                          InStream* text, const WriteTarget* target,
                          const Settings* settings) {
  return write_records_with(plans, plan_count, text, target, settings, 1);
}

int write_records_to(const RecordFormat* formats, int format_count,
                     InStream* text, const WriteTarget* target,
                     const Settings* settings) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  return write_records_with(plans, format_count, text, target, settings, 1);
}

int write_records_item_by_item(const RecordFormat* formats, int format_count,
                               InStream* text, const WriteTarget* target,
                               const Settings* settings) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  return write_records_with(plans, format_count, text, target, settings, 0);
}

int write_records(const RecordFormat* formats, int format_count,
                  InStream* text, OutStream* binary, const Settings* settings) {
  WriteTarget target = {SINK_WRITE, binary, nullptr, 0, nullptr, {}, 0};
  return write_records_to(formats, format_count, text, &target, settings);
}

int write_record_plans(const RecordPlan* plans, int plan_count,
                       InStream* text, OutStream* binary,
                       const Settings* settings) {
  WriteTarget target = {SINK_WRITE, binary, nullptr, 0, nullptr, {}, 0};
  return write_record_plans_to(plans, plan_count, text, &target, settings);
}

int record_line_reads_back(WriteBuffers* buffers, const RecordPlan* plan,
                           const char* text, int64_t length, InStream* binary,
                           int64_t start, ValueTextFunction value_text) {
  const RecordFormat* format = plan->format;
  if (!plan->reads_text) return 1;
  if (!make_room(*format, 1, buffers)) return 0;

  InStream line;
  in_open_memory(&line, text, (size_t)length);
  WriteTarget target = {SINK_COMPARE, nullptr, binary, start, value_text,
                        {ignore_change, nullptr, 0}, 1};
  Writer w = {};
  aim_writer(&w, &target);
  w.buffers = buffers;
  w.text = &line;
  w.position = start;
  w.out_at = start;
  w.line = 1;
  w.fitted = plan;
  w.text_line = 1;
  int result = write_pass(&w, *format, 0);
  if (result != PASS_DONE || w.changes != 0) return 0;

  // Nothing but white space may be left.
  skip_space(&line);
  return in_getc(&line) == EOF;
}

// value_sinks.cc - where the writer puts the bytes of each value that it
// has scanned: its sinks. The check puts them nowhere; the write puts them
// in the output, where the text places them; the compare reads the bytes
// that the binary holds there, keeps those that the value's text reads as
// (its bytes, or the dump's text of them), and hands every other value to
// the target's change sink as a change (and to the output when the target
// also patches). A value comes with the span of its text, from which the
// change's line and texts are told. The scans (record_writer.cc, the line
// pass of record_line.h and the cut records of cut_record.cc) feed these.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/digits.h"
#include "base/messages.h"
#include "format/item_tables.h"
#include "format/value_codec.h"
#include "write/shown_decimal.h"
#include "write/value_scan.h"
#include "write/writer_state.h"

// The text line at text position `at`: the line ends before it that the
// text stream still holds are counted.
int64_t line_at(Writer* w, int64_t at) {
  const InStream* text = w->text;
  int64_t from = w->counted_to;
  if (from < in_held_from(text)) from = in_held_from(text);
  int64_t to = at;
  int64_t held = in_held_to(text);
  if (to > held) to = held;
  if (to > from) {
    // Most spans are the white space between two values of one line, or
    // the end of one line and the start of the next: short, looked at a
    // byte at a time.
    const unsigned char* p = in_held_at(text, from);
    const unsigned char* end = p + (to - from);
    if (to - from <= 64) {
      int lines = 0;
      for (; p < end; ++p) lines += *p == '\n';
      w->line += lines;
    } else {
      while ((p = (const unsigned char*)memchr(p, '\n',
                                               (size_t)(end - p))) != nullptr) {
        ++w->line;
        ++p;
      }
    }
  }
  if (at > w->counted_to) w->counted_to = at;
  return w->line;
}

// Text as "%02x" pairs separated by spaces, for the bytes of a cut record.
void hex_text(const unsigned char* bytes, int64_t n, char* text,
              int64_t capacity) {
  int64_t length = 0;
  for (int64_t i = 0; i < n && length + 4 <= capacity; ++i) {
    if (i > 0) text[length++] = ' ';
    text[length++] = hex_digits[bytes[i] >> 4];
    text[length++] = hex_digits[bytes[i] & 0x0f];
  }
  text[length] = '\0';
}

// Copies text[from..to) of the text stream, as far as it is still held and
// fits, with white space at its ends removed.
static void copy_text(const InStream* text, int64_t from, int64_t to,
                      char* dest, int64_t capacity) {
  if (from < in_held_from(text)) from = in_held_from(text);
  int64_t held = in_held_to(text);
  if (to > held) to = held;
  int64_t length = to > from ? to - from : 0;
  if (length > capacity - 1) length = capacity - 1;
  if (length > 0) memcpy(dest, in_held_at(text, from), (size_t)length);
  while (length > 0 && (dest[length - 1] == ' ' || dest[length - 1] == '\t' ||
                        dest[length - 1] == '\n' || dest[length - 1] == '\r'))
    --length;
  dest[length] = '\0';
}

// The dump's text of an old value, its white space at the ends removed;
// "" when the dump shows no value there.
static void old_value_text(const Writer* w, const FormatItem& item,
                           const unsigned char* old, int64_t n, char* dest) {
  int64_t capacity = w->buffers->text_capacity;
  int64_t length = w->target->value_text(&item, old, n, dest, capacity);
  if (length < 0 || length >= capacity) length = 0;
  dest[length] = '\0';
  int64_t first = 0;
  while (first < length && (dest[first] == ' ' || dest[first] == '\t'))
    ++first;
  while (length > first &&
         (dest[length - 1] == ' ' || dest[length - 1] == '\t'))
    --length;
  memmove(dest, dest + first, (size_t)(length - first));
  dest[length - first] = '\0';
}

// 1 when the text that the dump shows for the old bytes of a value reads back
// as the same bytes as the new ones: when it is the value's own text in the
// text stream (text_from to text_to), or else when it scans to those bytes.
static int shows_as(const Writer* w, const FormatItem& item,
                    const unsigned char* old, int64_t n,
                    const unsigned char* bytes, int64_t text_from,
                    int64_t text_to) {
  char* text = w->buffers->old_text;
  int64_t capacity = w->buffers->text_capacity;
  int64_t length = w->target->value_text(&item, old, n, text, capacity);
  if (length < 0 || length >= capacity) return 0;

  const InStream* stream = w->text;
  int64_t first = 0;
  int64_t last = length;
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
    --last;
  if (text_from >= in_held_from(stream) &&
      text_to - text_from == last - first && text_to <= in_held_to(stream) &&
      memcmp(in_held_at(stream, text_from), text + first,
             (size_t)(last - first)) == 0)
    return 1;

  InStream again;
  in_open_memory(&again, text, (size_t)length);
  Failure failure = {0, 0, nullptr};
  if (is_kind(item.type, KIND_STRING)) {
    int64_t size = 0;
    return scan_field(item, &again, w->buffers->old_chars,
                      w->buffers->again_field, &size, &failure) == STEP_DONE &&
           size == n && memcmp(w->buffers->again_field, bytes, (size_t)n) == 0;
  }
  unsigned char value[16];
  return scan_value(item, item_value_size(item), &again, value, &failure) ==
             STEP_DONE &&
         memcmp(value, bytes, (size_t)n) == 0;
}

// Reads what the binary holds at the writer's position, up to n bytes, into
// `old`; returns how many it holds.
int64_t read_current(Writer* w, unsigned char* old, int64_t n) {
  if (w->record > w->target->records_most) return 0;
  InStream* current = w->target->current;
  if (in_tell(current) != w->position && in_seek(current, w->position) != 0)
    return 0;
  return (int64_t)in_read(current, old, (size_t)n);
}

// Writes bytes[0..n) at the writer's position, moving the output there first.
// A short step forward over bytes that the binary's stream still holds
// writes those same bytes again, rather than a seek, which would write out
// the output's buffer each time: so a text with many small edits is still
// written in large blocks. Bytes of T_IGNORE items are never written.
static int move_binary(Writer* w, int64_t offset, int whence);
static void refuse_move(Writer* w);

void put_bytes(Writer* w, const unsigned char* bytes, int64_t n) {
  if (!w->writes) return;
  OutStream* binary = w->target->binary;
  const InStream* current = w->target->current;
  if (w->compares && w->out_at != w->position) {
    int64_t gap = w->position - w->out_at;
    int64_t held_end = in_held_to(current);
    // A short gap between two changes is written through with the bytes the
    // binary holds there, rather than seeked over; before the first change
    // the output is moved.
    if (w->written && gap > 0 && gap <= 4096 &&
        w->out_at >= in_held_from(current) &&
        w->position <= held_end && w->out_at >= w->ignored_end) {
      out_write(binary, in_held_at(current, w->out_at), (size_t)gap);
    } else {
      if (!move_binary(w, w->position, SEEK_SET)) {
        refuse_move(w);
        return;
      }
    }
    w->out_at = w->position;
  }
  out_write(binary, bytes, (size_t)n);
  w->out_at = moved_on(w->out_at, n);
  w->written = 1;
}

void ignore_change(void*, const ValueChange*) {}

// Tells the sink of a change.
void report_change(Writer* w, int64_t n, const unsigned char* old,
                   int64_t old_length, const unsigned char* bytes,
                   int item, int number, int type, const char* old_text,
                   const char* new_text, int64_t text_at) {
  ++w->changes;
  const ChangeSink* sink = &w->target->changes;
  ValueChange change = {w->position, n,        old,      old_length,
                        bytes,       line_at(w, text_at), w->record,
                        item,        number,   type,     text_at,
                        old_text,    new_text, ""};
  if (item > 0 && w->fitted != nullptr)
    change.name = w->fitted->items[item - 1].name;
  sink->take(sink->context, &change);
}

// Puts one value (bytes[0..n), a string's whole field) where it goes. With
// the binary's bytes to compare, a value that reads as the dump's text of the
// bytes there leaves them as they are; the others are changes. text_from and
// text_to bound the value's text in the text stream.
void put_value(Writer* w, const FormatItem& item, int item_index, int number,
               const unsigned char* bytes, int64_t n, int64_t text_from,
               int64_t text_to) {
  if (!w->compares) {
    put_bytes(w, bytes, n);
    w->position = moved_on(w->position, n);
    return;
  }
  unsigned char small[16];
  unsigned char* old =
      is_kind(item.type, KIND_STRING) ? w->buffers->old_field : small;
  int64_t got = read_current(w, old, n);
  if (got == n &&
      (memcmp(old, bytes, (size_t)n) == 0 ||
       shows_as(w, item, old, n, bytes, text_from, text_to))) {
    w->position = moved_on(w->position, n);
    return;
  }
  if (w->texts) {
    if (got == n) {
      old_value_text(w, item, old, n, w->buffers->old_text);
    } else {
      w->buffers->old_text[0] = '\0';
    }
    copy_text(w->text, text_from, text_to, w->buffers->new_text,
              w->buffers->text_capacity);
  }
  report_change(w, n, old, got, bytes, item_index + 1, number, item.type,
                w->buffers->old_text, w->buffers->new_text, text_from);
  put_bytes(w, bytes, n);
  w->position = moved_on(w->position, n);
}

// Moves the binary's output; returns 0 when a file with positions refuses
// the move (past what its file system allows, or past 64 bits). An output
// without positions (a pipe) cannot move: the skipped bytes are left out of
// it, as they always were.
static int move_binary(Writer* w, int64_t offset, int whence) {
  OutStream* binary = w->target->binary;
  return out_seek(binary, offset, whence) == 0 || !out_has_positions(binary);
}

// The bytes after a refused move would go to the wrong place: the write
// stops there, after the message.
static void refuse_move(Writer* w) {
  if (!w->target->quiet)
    fprintf(stderr, msg_unable_to_seek, w->target->binary->name);
  w->seek_refused = 1;
}


// Moves the writer by n bytes (back when negative) without writing.
void skip_bytes(Writer* w, int64_t n) {
  w->position = n < 0 ? w->position + n : moved_on(w->position, n);
  if (n > 0) w->ignored_end = w->position;
  if (w->kind == SINK_WRITE &&
      !w->seek_refused && !move_binary(w, n, SEEK_CUR))
    refuse_move(w);
}

// For a float, a double or a ten-byte value whose text starts where the text
// stands, after its white space: when that text is exactly the dump's text of
// the bytes that the binary holds there, followed by white space, it reads
// as those bytes, so they are kept and the text is passed without the cost
// of scanning it. Returns 1 then; else 0, and nothing has moved. (Six-byte
// reals are left to the scan, which refuses values out of their range.)
int takes_as_shown(Writer* w, const FormatItem& item, int step) {
  unsigned char old[16];
  if (read_current(w, old, step) != step) return 0;
  char* shown = w->buffers->old_text;
  int64_t capacity = w->buffers->text_capacity;
  int64_t length = w->target->value_text(&item, old, step, shown, capacity);
  if (length <= 0 || length >= capacity) return 0;
  int64_t first = 0;
  while (first < length && shown[first] == ' ') ++first;
  while (length > first && shown[length - 1] == ' ') --length;
  size_t n = (size_t)(length - first);

  InStream* text = w->text;
  if (n == 0 || in_count(text) <= n ||
      memcmp(in_bytes(text), shown + first, n) != 0)
    return 0;
  unsigned char after = in_bytes(text)[n];
  if (after != ' ' && (after < '\t' || after > '\r')) return 0;
  in_consume(text, n);
  w->position = moved_on(w->position, step);
  return 1;
}

// 1 when the dump's text of any value of `item` reads back as exactly its
// bytes: an integer within its width (or of no width limit). A value of it
// whose bytes differ from the binary's is a change, with no need to look at
// the dump's text of the old bytes.
static int shown_as_bytes(const PlanItem& item) {
  return is_kind(item.type, KIND_INTEGER) && type_kinds[item.type].reads_back &&
         (item.width <= 0 || item.width >= type_widths[item.type]);
}

// How a value of a line pass whose bytes differ from the binary's may
// still read as the dump's text of them.
enum {
  KEPT_NEVER,    // an integer within its width: its text is its bytes
  KEPT_DECIMAL,  // a float or a double shown "%.*f": shown_decimal.h
  KEPT_SHOWN,    // any other: the dump's text of the old bytes, read again
};

static int kept_by(const PlanItem& item) {
  if (shown_as_bytes(item)) return KEPT_NEVER;
  if (!item.exp &&
      (item.line_path == LINE_F32 || item.line_path == LINE_F64))
    return KEPT_DECIMAL;
  return KEPT_SHOWN;
}

// The old value of a float or a double of `item`, its bytes in file order.
static double old_floating(const PlanItem& item, const unsigned char* old) {
  if (item.line_path == LINE_F32) {
    uint32_t bits;
    memcpy(&bits, old, 4);
    if (item.reverse) bits = __builtin_bswap32(bits);
    float value;
    memcpy(&value, &bits, 4);
    return value;
  }
  uint64_t bits;
  memcpy(&bits, old, 8);
  if (item.reverse) bits = __builtin_bswap64(bits);
  double value;
  memcpy(&value, &bits, 8);
  return value;
}

// The changed values of a line pass gathered for a sink that takes runs:
// `values` of them from `from` to `to` in the pass's bytes, the first one's
// text at text_at.
struct LineRun {
  int64_t from;
  int64_t to;
  int64_t values;
  int64_t text_at;
};

// Tells the sink of the run gathered, and puts its bytes.
static void put_run(Writer* w, LineRun* run, const unsigned char* bytes,
                    const unsigned char* old, int64_t start) {
  if (run->values == 0) return;
  w->position = moved_on(start, run->from);
  const int64_t n = run->to - run->from;
  w->changes += run->values;
  const ChangeSink* sink = &w->target->changes;
  ValueRun told = {w->position,           n,
                   old + run->from,       bytes + run->from,
                   run->values,           line_at(w, run->text_at),
                   w->record};
  sink->take_run(sink->context, &told);
  put_bytes(w, bytes + run->from, n);
  run->values = 0;
}

// Value k of item i of a line pass, at `at` in the pass's bytes, whose text
// is spans[0..1) in the window that starts at `line`, whose bytes differ
// from the binary's: unless its text reads as the dump's text of the old
// bytes, it is a change, told to the sink, or gathered into *run when that
// is not null.
static void put_line_value(Writer* w, const PlanItem& item, int i, int k,
                           int kept, const unsigned char* bytes,
                           const unsigned char* old, const unsigned char* line,
                           const unsigned char* const* spans, int64_t start,
                           int64_t at, LineRun* run) {
  const int n = item.size;
  const int64_t line_at_text = in_tell(w->text);
  const int64_t from = line_at_text + (spans[0] - line);
  const int64_t to = line_at_text + (spans[1] - line);
  if (kept != KEPT_NEVER &&
      shows_as(w, *item.item, old + at, n, bytes + at, from, to))
    return;
  if (run != nullptr) {
    if (run->values > 0 && run->to != at) put_run(w, run, bytes, old, start);
    if (run->values == 0) {
      run->from = at;
      run->text_at = from;
    }
    run->to = at + n;
    ++run->values;
    return;
  }
  w->position = moved_on(start, at);
  if (w->texts) {
    old_value_text(w, *item.item, old + at, n, w->buffers->old_text);
    copy_text(w->text, from, to, w->buffers->new_text,
              w->buffers->text_capacity);
  }
  report_change(w, n, old + at, n, bytes + at, i + 1,
                item.count > 1 ? k + 1 : 0, item.type, w->buffers->old_text,
                w->buffers->new_text, from);
  put_bytes(w, bytes + at, n);
}

// Puts the values of a pass read a line at a time (see record_line.h) over
// the binary's bytes `old`, as put_value would put each: a value whose bytes
// are the binary's, or whose text reads as the dump's text of them, is
// kept, and each other one is a change. spans holds each value's text in
// the text window, where `line` stands for the stream's position; decimals
// the decimal of each floating value's text. The values of an item whose
// bytes are all the binary's are passed at once; a sink that takes runs
// gets the changes that follow each other as one.
void put_line_values(Writer* w, const unsigned char* bytes,
                     const unsigned char* old, const unsigned char* line,
                     const unsigned char* const* spans,
                     const TextDecimal* decimals) {
  const RecordPlan& plan = *w->fitted;
  const int64_t start = w->position;
  LineRun gathered = {0, 0, 0, 0};
  LineRun* run =
      w->target->changes.take_run != nullptr && !w->texts ? &gathered : nullptr;
  // The floating values that differ from the binary's bytes and do not show
  // as their text are noted, to be told after those before them, so that
  // their loop makes no call; any other value is told as it comes.
  struct Differing {
    int item;
    int k;
    int value;   // of the pass, in item order
    int64_t at;  // in the pass's bytes
  };
  Differing differing[LINE_RECORD_BYTES / 2];
  int noted = 0;
  int value = 0;
  int64_t at = 0;  // of the item's first value in the pass's bytes
  for (int i = 0; i < plan.item_count; ++i) {
    const PlanItem& item = plan.items[i];
    const int n = item.size;
    const int count = item.count;
    const int path = item.line_path;
    const int floating =
        path == LINE_F16 || path == LINE_F32 || path == LINE_F64;
    const int64_t end = at + (int64_t)n * count;
    if (same_bytes(old + at, bytes + at, end - at)) {
      at = end;
      value += count;
      if (floating) decimals += count;
      continue;
    }
    const int kept = kept_by(item);
    if (kept == KEPT_DECIMAL) {
      const int bits = n == 4 ? 24 : 53;
      const int precision = item.precision;
      for (int k = 0; k < count; ++k, at += n, ++value, ++decimals) {
        // A float or a double: its bits, in the machine's order.
        uint64_t a, b;
        if (n == 4) {
          uint32_t x, y;
          memcpy(&x, old + at, 4);
          memcpy(&y, bytes + at, 4);
          a = x;
          b = y;
        } else {
          memcpy(&a, old + at, 8);
          memcpy(&b, bytes + at, 8);
        }
        if (a == b || shows_as_scaled(old_floating(item, old + at), bits,
                                      precision, decimals->digits,
                                      decimals->power, decimals->negative))
          continue;
        differing[noted++] = {i, k, value, at};
      }
      continue;
    }
    for (int k = 0; k < count; ++k, at += n, ++value) {
      if (floating) ++decimals;
      if (same_bytes(old + at, bytes + at, n)) continue;
      for (int j = 0; j < noted; ++j) {
        const Differing& d = differing[j];
        put_line_value(w, plan.items[d.item], d.item, d.k, KEPT_DECIMAL,
                       bytes, old, line, spans + 2 * d.value, start, d.at,
                       run);
      }
      noted = 0;
      put_line_value(w, item, i, k, kept, bytes, old, line,
                     spans + 2 * value, start, at, run);
    }
  }
  for (int j = 0; j < noted; ++j) {
    const Differing& d = differing[j];
    put_line_value(w, plan.items[d.item], d.item, d.k, KEPT_DECIMAL, bytes,
                   old, line, spans + 2 * d.value, start, d.at, run);
  }
  if (run != nullptr) put_run(w, run, bytes, old, start);
  w->position = moved_on(start, at);
}

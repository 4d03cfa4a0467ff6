// record_dump.cc - the record dump: binary input as lines of record text.
//
// Each pass of a format reads one record and builds its line in text_size
// bytes, in the output's buffer or the format's own; nothing is stored past
// that bound. A record without strings is shown from its bytes: straight
// from the input's buffer when it holds them all, else (as when the record
// straddles the buffer's end) read into a buffer of its own first. A record
// with strings, one larger than that buffer, or one that the input ends
// inside is read value by value through the codec, and shown by the
// general way here, each value by its row of dump_kinds; records at hand
// take the fast paths of records_at_hand, chosen from the format's plan.
// (The records of a lone format with strings go to string_records first,
// which shows those at hand.)
//
// A record that the input ends inside, or whose string does not fit its
// item, is shown instead as a line holding a single backspace (the
// cut-record marker) and a hex dump of its bytes, so that the writer can
// copy those bytes back unchanged; after a mismatch a line of two
// backspaces closes those bytes, since more records follow.
#include "dump/record_dump.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "dump/counted_item.h"
#include "dump/dump_kinds.h"
#include "dump/hex_colour.h"
#include "dump/hex_dump.h"
#include "dump/integer_text.h"
#include "dump/line_text.h"
#include "dump/offset_text.h"
#include "dump/records_at_hand.h"
#include "dump/string_records.h"
#include "format/field_count.h"
#include "format/item_tables.h"
#include "format/record_plan.h"
#include "format/value_codec.h"
#include "platform/cpu_features.h"

// Puts the offset column for `position` at `dest`; returns its length, at
// most OFFSET_TEXT.
static inline int format_offset(char* dest, int64_t position) {
  return (int)(put_offset_text(dest, (uint64_t)position) - dest);
}

// Appends the text of one value of a value item, read into `holder`: its
// row's reference conversion (an integer's called straight).
static inline void append_value(LineText* line, const FormatItem& item,
                                int size, const unsigned char* holder) {
  if (is_kind(item.type, KIND_INTEGER)) {
    text_integer(line, item, size, holder);
  } else {
    dump_kinds[item.type].text(line, item, size, holder);
  }
}

// Shows an item of the codes T_IGNORE to T_CHAR: up to `count` values, as
// long as the input has not ended, each followed by the separators. *last
// is the last value read, as the codec loads it (for a count field).
static void dump_value_item(const FormatItem& item, InStream* in,
                            LineText* line, uint64_t* last) {
  char separator = item_separator(item);
  int size = item_value_size(item);
  int reverse = (item.flags & F_REVERSE) != 0;
  int pad = item_pad_size(item) != 0;
  unsigned char holder[16];
  for (int i = 0; i < item.count && !in->eof; ++i) {
    int ok = read_value(holder, size, reverse, in);
    if (ok && pad) {
      // The two pad bytes of a "G" value follow it, outside its byte order.
      unsigned char pad_bytes[2];
      ok = read_value(pad_bytes, 2, 0, in);
    }
    if (ok) {
      if (item.type != T_IGNORE) {
        *last = size == 8 ? load_quad(holder) : load_unsigned(holder, size);
        append_value(line, item, size, holder);
      } else if (i == item.count - 1 && item.width != 0) {
        append_padded_char(line, ' ', item.width);
      }
    }
    append_separators(line, separator, item.separators);
  }
}

// Bytes of one value of a value item, with the pad bytes of a "G" value.
static int value_step(const FormatItem& item) {
  return item_value_size(item) + item_pad_size(item);
}

// show_values_at for the items that have no loop of their own there, value
// by value through append_value; out of line, as the rarer case.
[[gnu::noinline]] const unsigned char* show_other_values_at(
    const FormatItem& item, int size, int step, int reverse,
    const unsigned char* bytes, LineText* line) {
  char separator = item_separator(item);
  unsigned char holder[16];
  for (int i = 0; i < item.count; ++i, bytes += step) {
    if (item.type == T_IGNORE) {
      if (i == item.count - 1 && item.width != 0) {
        append_padded_char(line, ' ', item.width);
      }
    } else if (reverse) {
      for (int j = 0; j < size; ++j) holder[j] = bytes[size - 1 - j];
      append_value(line, item, size, holder);
    } else {
      append_value(line, item, size, bytes);
    }
    append_separators(line, separator, item.separators);
  }
  return bytes;
}

// Bytes of the largest fixed-size record that is read into a buffer of
// dump_record's own when the stream does not hold it whole; a larger one is
// read value by value.
static const size_t RECORD_HOLD = 4096;

// Reads one character unit of a string: a byte, or a two-byte unit in the
// item's byte order. Returns 0 at the end of the input.
static int read_unit(InStream* in, int unicode, int reverse, uint32_t* unit) {
  if (!unicode) {
    int c = in_getc(in);
    *unit = c < 0 ? 0 : (uint32_t)c;
    return c >= 0;
  }
  unsigned char bytes[2];
  if (!read_value(bytes, 2, reverse, in)) return 0;
  *unit = bytes_to_unsigned(bytes, 2);
  return 1;
}

// Reads and discards `units` units of unit_size bytes, stopping at the end
// of the input. Fill units are never looked at, so their byte order does
// not matter and they are read in blocks.
static void skip_units(InStream* in, int64_t units, int unit_size) {
  unsigned char scrap[4096];
  int64_t bytes = units * unit_size;
  while (bytes > 0 && !in->eof) {
    size_t take = bytes < (int64_t)sizeof scrap ? (size_t)bytes : sizeof scrap;
    in_read(in, scrap, take);
    bytes -= (int64_t)take;
  }
}

// Shows a string item between quotation marks. Returns 1 when the string
// does not fit its item (a mismatch), else 0; at the end of the input the
// item stops where it is, and the record is then shown as cut.
static int dump_string_item(const FormatItem& item, InStream* in,
                            LineText* line) {
  int unicode = (item.flags & F_UNICODE) != 0;
  int reverse = (item.flags & F_REVERSE) != 0;
  int unit_size = unicode ? 2 : 1;
  line_append_char(line, '"');

  // The characters to read: the field's length for a zero-terminated
  // string, else the length before the string. A length that cannot be read
  // ends the item like any other read at the end of the input.
  uint32_t to_read =
      item.count == 1 ? (uint32_t)MAX_VAR_STRING : (uint32_t)item.count;
  const int length_size = type_kinds[item.type].length_size;
  if (length_size > 0) {
    unsigned char bytes[4];
    if (in->eof || !read_value(bytes, length_size, reverse, in)) return 0;
    to_read = bytes_to_unsigned(bytes, length_size);
    if (item.count != 1 && to_read > (uint32_t)item.count) return 1;
  }

  uint32_t shown = 0;
  int ended = in->eof;  // no unit is read once the input has ended
  int met_zero = 0;
  while (shown < to_read && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit)) {
      ended = 1;
    } else if (unit == 0 && length_size == 0) {
      met_zero = 1;
      break;
    } else {
      line_append_char(line, unit_char(unit));
      ++shown;
    }
  }

  // A zero-terminated string that filled its field must be followed by its
  // zero unit; a read at the end of the input counts as a missing one.
  if (length_size == 0 && !met_zero && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit) || unit != 0) return 1;
  }
  if (ended) return 0;

  line_append_char(line, '"');
  line_append_repeat(line, ' ', (int64_t)item.width - shown);
  if (item.count != 1) skip_units(in, (int64_t)item.count - shown, unit_size);
  char separator = item_separator(item);
  line_append_repeat(line, separator, item.separators);
  return 0;
}

int64_t show_value_text(const FormatItem* item, const unsigned char* bytes,
                        int64_t size, char* text, int64_t capacity) {
  LineText line = {text, capacity, 0};
  if (is_kind(item->type, KIND_STRING)) {
    InStream in;
    in_open_memory(&in, bytes, (size_t)size);
    if (dump_string_item(*item, &in, &line) || in.eof) return -1;
    return line.length;
  }
  if (is_kind(item->type, KIND_IGNORE) || size < value_step(*item)) return -1;
  // The value in the normal layout, as read_value gives it.
  int n = item_value_size(*item);
  unsigned char holder[16];
  int reverse = (item->flags & F_REVERSE) != 0;
  for (int i = 0; i < n; ++i) holder[i] = bytes[reverse ? n - 1 - i : i];
  append_value(&line, *item, n, holder);
  return line.length;
}

// The end of a dump whose line outgrew its buffer by `excess` bytes past the
// last one it may use, where the record cannot be read again (a pipe that no
// longer holds its bytes): the record text would be cut, so the caller drops
// what the output still holds.
static DumpResult stop_overflow(int64_t excess) {
  out_settle_all();  // the lines written so far go before the message
  fprintf(stderr, msg_buffer_overflow, (long long)excess);
  return {STATUS_MEMORY, 1};
}

// Shows a record that could not be shown as values: the cut-record marker,
// then a hex dump of its bytes from `start` to where reading stopped. A
// record that read nothing shows nothing. A record cut by a mismatch gets a
// closing line of two backspaces after its bytes; one cut by the end of the
// input needs none, since nothing follows it.
static void show_cut_record(InStream* in, OutStream* out, int64_t start,
                            const Settings* settings, HexContext* hex) {
  int64_t stop = in_tell(in);
  if (stop == start) return;
  int at_end = in->eof;
  // A short record whose bytes the stream still holds, as a mismatch on
  // bytes at hand mostly is, is one line shown from where they stand; the
  // stream is already where the record stopped. (Coloured hex takes the
  // general way.)
  if (!settings->hex_colour && start >= in_held_from(in) &&
      stop - start <= settings->line_width) {
    put_cut_marker(out, 1, settings);
    dump_hex_line(out, in_held_at(in, start), (size_t)(stop - start), start,
                  settings);
    if (!at_end) put_cut_marker(out, 2, settings);
    return;
  }
  // A pipe keeps only so much for seeking back; bytes it no longer holds
  // cannot be shown.
  if (in_seek(in, start) != 0) return;
  put_cut_marker(out, 1, settings);
  dump_hex(in, out, stop - start, settings, hex);
  if (at_end) {
    // The seek cleared the end-of-file indicator and the hex dump read no
    // further than the record's bytes: repeat the read that met the end, so
    // that the caller sees the input as ended.
    int c = in_getc(in);
    if (c >= 0) in_ungetc(in, c);
  } else {
    put_cut_marker(out, 2, settings);
  }
}

// What dump_records keeps for each format: its plan, and its text buffer
// (text_size bytes and LINE_SLACK, more once a line has outgrown it).
struct FormatText {
  const RecordPlan* plan;
  char* text;
  int64_t size;   // bytes of text, text_size until a line grows it
  int quiet;      // a failure to get memory is not told (context->quiet)
  int64_t* held;  // the bytes of text of all the dump's buffers together,
                  // at most DUMP_TEXT_MOST
};

// The message of a line that would take the dump's text past
// DUMP_TEXT_MOST; returns 0.
static int too_wide(const FormatText* buffer) {
  if (!buffer->quiet)
    fprintf(stderr, msg_record_line_too_wide, (int)(DUMP_TEXT_MOST >> 20));
  return 0;
}

// Makes the format's own buffer hold at least `needed` bytes of text, for a
// line that outgrew it: twice what it held, where the dump's text allows.
// Returns 0 after the message when the dump's text would pass
// DUMP_TEXT_MOST or the memory cannot be had; the buffer is then as it was.
static int grow_text(FormatText* buffer, int64_t needed) {
  const int64_t room = DUMP_TEXT_MOST - (*buffer->held - buffer->size);
  if (needed > room) return too_wide(buffer);
  int64_t size = buffer->size > room / 2 ? room : buffer->size * 2;
  if (size < needed) size = needed;
  char* text = nullptr;
  if ((uint64_t)size <= SIZE_MAX - LINE_SLACK)
    text = (char*)realloc(buffer->text, (size_t)size + LINE_SLACK);
  if (text == nullptr) {
    if (!buffer->quiet) put_message(MSG_NO_MEMORY_FOR_RECORD);
    return 0;
  }
  *buffer->held += size - buffer->size;
  buffer->text = text;
  buffer->size = size;
  return 1;
}

// Bytes of line text that `count` values of `item` take at least: its width
// or its type's, and its separators, for each.
static int64_t counted_text_size(const FormatItem& item) {
  int64_t width = item.width < 0 ? -(int64_t)item.width : item.width;
  if (width < type_widths[item.type]) width = type_widths[item.type];
  int64_t separators = item.separators > 0 ? item.separators : 0;
  return (width + separators) * item.count;
}

// 1 when a line of a buffer of `size` bytes is built straight in the
// output's buffer, behind room for its offset.
static int builds_in_place(int64_t size) {
  return size <= (int64_t)OUT_BUFFER_SIZE - OFFSET_TEXT - 1 - LINE_SLACK;
}

// Applies one format for `passes` passes (a negative count never runs out),
// a line per pass. Returns the passes made: it stops after the last one, or
// after the first record that is cut; the input has ended unless a record's
// line failed the line check. A line that outgrows its buffer grows it and
// is made again; only where the input cannot go back to the record, or
// memory cannot be had, does it stop, with *failed set after the message.
//
// A line is built straight in the output's buffer when its text_size fits
// there, behind room for its offset; it counts as written only when it is
// complete, so a cut record leaves nothing of it. Other lines are built in
// the format's own buffer and then copied out.
static int64_t dump_record(const RecordFormat& format, FormatText* buffer,
                           int64_t passes, InStream* in, OutStream* out,
                           const Settings* settings,
                           const RecordDumpContext* context,
                           DumpResult* failed) {
  const RecordLineCheck* line_check = context->check;
  HexContext* hex = context->hex;
  const int formatted_mode = settings->formatted_mode;
  const int show_offsets = settings->show_offsets;
  int in_place = builds_in_place(buffer->size);
  int item_count = format.item_count;
  if (item_count > MAX_FORMAT_ITEMS) item_count = MAX_FORMAT_ITEMS;
  int check = formatted_mode == 1 && line_check != nullptr &&
              buffer->plan->reads_text && buffer->plan->needs_check;

  // A line that outgrows its buffer is made again from the record's bytes,
  // which a pipe may no longer hold when the record is long or holds a
  // string: there the buffer takes the longest line at once, where that
  // can be had.
  // (Where the dump's text has no room for that, lines grow as they come.)
  if (!in->seekable && buffer->plan->line_bound > buffer->size &&
      (buffer->plan->record_bytes < 0 ||
       buffer->plan->record_bytes > (int64_t)RECORD_HOLD) &&
      buffer->plan->line_bound + 1 <=
          DUMP_TEXT_MOST - (*buffer->held - buffer->size)) {
    if (!grow_text(buffer, buffer->plan->line_bound + 1)) {
      *failed = {STATUS_MEMORY, 0};
      return 0;
    }
    in_place = builds_in_place(buffer->size);
  }

  // The first failed write ends the dump: the rest would be lost too.
  for (int64_t pass = 0; pass != passes && !out->error; ++pass) {
    // Runs of records at hand go through the lean loop; the record that
    // straddles the end of what the input holds, one at a time below.
    // (Formatted lines are checked and may grow: they take the general way.)
    if (in_place && formatted_mode != 1 && buffer->plan->record_bytes > 0 &&
        !in->eof && (int64_t)in_count(in) >= buffer->plan->record_bytes) {
      int64_t excess = 0;
      int64_t shown = show_records_at_hand(*buffer->plan, buffer->size,
                                           passes < 0 ? -1 : passes - pass,
                                           in, out, settings, &excess);
      if (excess > 0) {
        // The record that outgrew the line is not taken: it is shown again
        // in a buffer large enough, as printf would widen its line.
        if (!grow_text(buffer, buffer->size + excess)) {
          *failed = {STATUS_MEMORY, 0};
          return pass + shown;
        }
        in_place = builds_in_place(buffer->size);
        pass += shown - 1;
        continue;
      }
      if (shown > 0) {
        pass += shown - 1;
        continue;
      }
    }
    int64_t start = in_tell(in);
    char offset[OFFSET_TEXT];
    int offset_length = 0;
    LineText line = {buffer->text, buffer->size, 0};
    // A line of counted items leaves the output's buffer for the format's
    // own when a count asks for more room than it has.
    int line_in_place = in_place;
    if (in_place) {
      char* space =
          out_space(out, (size_t)buffer->size + OFFSET_TEXT + 1 + LINE_SLACK);
      if (show_offsets == 1) offset_length = format_offset(space, start);
      line.text = space + offset_length;
    } else if (show_offsets == 1) {
      offset_length = format_offset(offset, start);
    }

    // A record of fixed size is shown from its bytes: where the stream holds
    // them all, where they stand (no read can meet the end then); else, as
    // when it straddles the end of what the stream holds, read into `held`
    // first. A record that the input ends inside is gone through value by
    // value from the bytes it has, just as from the input, so that the
    // buffer check sees what it would, and is then shown cut.
    int outgrown = 0;
    const unsigned char* bytes = nullptr;
    unsigned char held[RECORD_HOLD];
    InStream cut;
    InStream* values_from = in;
    if (buffer->plan->record_bytes >= 0 && !in->eof) {
      size_t record_bytes = (size_t)buffer->plan->record_bytes;
      if (in_count(in) >= record_bytes) {
        bytes = in_bytes(in);
        in_consume(in, record_bytes);
      } else if (record_bytes <= sizeof held) {
        size_t got = in_read(in, held, record_bytes);
        if (got == record_bytes) {
          bytes = held;
        } else {
          in_open_memory(&cut, held, got);
          values_from = &cut;
        }
      }
    }
    if (bytes != nullptr) {
      for (int i = 0; i < item_count && !outgrown; ++i) {
        int64_t kept = 0;  // the trailing blanks are scanned for below
        bytes =
            show_planned_values(buffer->plan->items[i], bytes, &line, &kept);
        outgrown = check_buffer(&line);
      }
    } else {
      int mismatch = 0;
      uint64_t values[MAX_FORMAT_ITEMS];  // the last value of each item
      for (int i = 0; i < item_count && !mismatch && !outgrown; ++i) {
        const FormatItem* shown = &format.items[i];
        FormatItem counted;
        // A count field that the input ended before counts no values.
        if (shown->count_from != 0 && !values_from->eof) {
          if (!take_field_count(format, *shown, values, start, &counted)) {
            *failed = {STATUS_FILE, 0};
            return pass;
          }
          shown = &counted;
          int64_t need = line.length + counted_text_size(counted) + 1;
          if (need > line.size) {
            if (line_in_place) {
              // The line so far, all of it stored, moves to the format's
              // own buffer; its offset is put apart.
              if (!grow_text(buffer, need)) {
                *failed = {STATUS_MEMORY, 0};
                return pass;
              }
              memcpy(buffer->text, line.text, (size_t)line.length);
              if (show_offsets == 1) format_offset(offset, start);
              line_in_place = 0;
              in_place = builds_in_place(buffer->size);
            } else if (!grow_text(buffer, need)) {
              *failed = {STATUS_MEMORY, 0};
              return pass;
            }
            line.text = buffer->text;
            line.size = buffer->size;
          }
        }
        const FormatItem& item = *shown;
        values[i] = 0;
        if (!is_kind(item.type, KIND_STRING)) {
          dump_value_item(item, values_from, &line, &values[i]);
        } else {
          mismatch = dump_string_item(item, in, &line);
        }
        if (!mismatch) outgrown = check_buffer(&line);
      }
      // A format that reads no text leaves nothing for the writer to read
      // back: in formatted mode the bytes it takes stay as they are, and an
      // incomplete record of it is not shown.
      if (in->eof && formatted_mode == 1 && !buffer->plan->reads_text) {
        return pass + 1;
      }
      // A record that the input ended in is cut whatever its line: one
      // that outgrew its buffer is not made again.
      if (in->eof || (!outgrown && mismatch)) {
        show_cut_record(in, out, start, settings, hex);
        return pass + 1;
      }
    }

    // A line that outgrew its buffer is made again in one large enough, as
    // printf would widen it; only a pipe that no longer holds the record's
    // bytes ends the dump there.
    if (outgrown) {
      if (in_seek(in, start) != 0) {
        *failed = stop_overflow(line.length - line.size + 1);
        return pass;
      }
      if (!grow_text(buffer, line.length + 1)) {
        *failed = {STATUS_MEMORY, 0};
        return pass;
      }
      in_place = builds_in_place(buffer->size);
      --pass;
      continue;
    }

    // In formatted mode a line that would not read back as the record's
    // values is shown as a cut record.
    if (check) {
      int64_t stop = in_tell(in);
      if (in_seek(in, start) == 0) {
        int good = line_check->reads_back(line_check->context, buffer->plan,
                                          line.text, line.length, in, start);
        in_seek(in, stop);
        if (!good) {
          show_cut_record(in, out, start, settings, hex);
          return pass + 1;
        }
      }
    }

    // The line passed the buffer check, so all its text is stored. Its
    // trailing spaces and tabs go; then it ends with a line end.
    int64_t length = line.length;
    const char* text = line.text;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
      --length;
    if (line_in_place) {
      line.text[length] = '\n';
      out_commit(out, (size_t)(offset_length + length + 1));
    } else {
      out_write(out, offset, (size_t)offset_length);
      out_write(out, text, (size_t)length);
      out_putc(out, '\n');
    }
  }
  return passes;
}

// The text buffer of a format, text_size bytes, counted in *held. Its text
// is null after the message when the dump's text would pass DUMP_TEXT_MOST
// or the memory cannot be had.
static FormatText allocate_text(const RecordPlan* plan, int quiet,
                                int64_t* held) {
  FormatText buffer = {plan, nullptr, 0, quiet, held};
  int64_t size = plan->text_size;
  if (size > DUMP_TEXT_MOST - *held) {
    too_wide(&buffer);
    return buffer;
  }
  char* text = nullptr;
  if ((uint64_t)size <= SIZE_MAX - LINE_SLACK) {
    text = (char*)malloc((size_t)size + LINE_SLACK);
  }
  if (text == nullptr) {
    if (!quiet) put_message(MSG_NO_MEMORY_FOR_RECORD);
    return buffer;
  }
  *held += size;
  buffer.text = text;
  buffer.size = size;
  return buffer;
}

// dump_records with the buffers of the formats, `buffers[f].text` null until
// the format's first use, their bytes of text counted in *held; the caller
// frees them. `first_group` is 0 when the groups shown go on from others
// already shown, so that the first of them is set apart by a blank line too.
static DumpResult dump_formats(const RecordPlan* plans, int format_count,
                               FormatText* buffers, int64_t* held,
                               InStream* in, OutStream* out,
                               int64_t display_count,
                               const Settings* settings,
                               const RecordDumpContext* context,
                               int first_group) {
  const DumpResult done = {STATUS_OK, 0};
  const DumpResult no_memory = {STATUS_MEMORY, 0};
  DumpResult failed = done;
  int64_t groups_left = display_count;

  // A lone format whose records take bytes shows its groups as one run of
  // passes, ended by the count or by the record that the input cuts.
  if (format_count == 1 && plans[0].format->repeat > 0 && !in->eof &&
      groups_left != 0) {
    buffers[0] = allocate_text(&plans[0], context->quiet, held);
    if (buffers[0].text == nullptr) return no_memory;
    // Records with strings too, where a cut record (which ends a group)
    // cannot change what the groups count: groups of one pass, or no count.
    const int strings = plans[0].record_bytes < 0 && !plans[0].counted &&
                        (plans[0].format->repeat == 1 || groups_left < 0) &&
                        !context->general_only;
    if (plans[0].record_bytes > 0 || strings) {
      int64_t repeat = plans[0].format->repeat;
      int64_t passes = groups_left < 0                  ? -1
                       : groups_left > INT64_MAX / repeat ? INT64_MAX
                                                         : groups_left * repeat;
      // A line that fails the line check is shown cut, and the passes go on.
      while (passes != 0 && !in->eof && !out->error) {
        if (strings) {
          // Those at hand first; the record that stopped them, one pass of
          // the general way.
          int64_t shown = show_string_records(plans[0], buffers[0].size,
                                              passes, in, out, settings);
          if (passes > 0) passes -= shown;
          if (shown > 0) continue;
        }
        int64_t done_passes = dump_record(*plans[0].format, &buffers[0],
                                          strings ? 1 : passes, in, out,
                                          settings, context, &failed);
        if (failed.status != STATUS_OK) return failed;
        if (passes > 0) passes -= done_passes;
      }
      return done;
    }
  }

  while (!in->eof && groups_left != 0 && !out->error) {
    if (format_count > 1 && !first_group) out_putc(out, '\n');
    first_group = 0;
    int64_t group_start = in_tell(in);
    for (int f = 0; f < format_count && !in->eof; ++f) {
      if (buffers[f].text == nullptr) {
        buffers[f] = allocate_text(&plans[f], context->quiet, held);
        if (buffers[f].text == nullptr) return no_memory;
      }
      dump_record(*plans[f].format, &buffers[f],
                  plans[f].format->repeat > 0 ? plans[f].format->repeat : 0,
                  in, out, settings, context, &failed);
      if (failed.status != STATUS_OK) return failed;
    }
    if (groups_left > 0) --groups_left;  // a negative count never runs out

    // A group that read nothing (formats without items) would do the same
    // for ever.
    if (in_tell(in) == group_start) break;
  }
  return done;
}

DumpResult dump_record_groups(const RecordPlan* plans, int plan_count,
                              InStream* in, OutStream* out,
                              int64_t display_count, const Settings* settings,
                              const RecordDumpContext* context,
                              int first_group) {
  if (plan_count > MAX_RECORDS) plan_count = MAX_RECORDS;
  // Each format's buffer is allocated on its first use, where a failure
  // would first show, and kept for the rest of the dump.
  FormatText buffers[MAX_RECORDS];
  for (FormatText& buffer : buffers) buffer.text = nullptr;
  int64_t held = 0;
  DumpResult result = dump_formats(plans, plan_count, buffers, &held, in, out,
                                   display_count, settings, context,
                                   first_group);
  for (FormatText& buffer : buffers) free(buffer.text);
  return result;
}

DumpResult dump_record_plans(const RecordPlan* plans, int plan_count,
                             InStream* in, OutStream* out,
                             int64_t display_count, const Settings* settings,
                             const RecordDumpContext* context) {
  return dump_record_groups(plans, plan_count, in, out, display_count,
                            settings, context, 1);
}

int record_lines_fit(const RecordFormat* formats, int format_count) {
  int64_t text = 0;
  for (int f = 0; f < format_count; ++f) {
    text += formats[f].text_size < 1 ? 1 : formats[f].text_size;
    if (text > DUMP_TEXT_MOST) {
      fprintf(stderr, msg_record_lines_too_wide, (int)(DUMP_TEXT_MOST >> 20));
      return 0;
    }
  }
  return 1;
}

DumpResult dump_records(const RecordFormat* formats, int format_count,
                        InStream* in, OutStream* out, int64_t display_count,
                        const Settings* settings) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  HexContext hex = {};
  const RecordDumpContext context = {nullptr, &hex, 0, 0};
  DumpResult result = dump_record_plans(plans, format_count, in, out,
                                        display_count, settings, &context);
  free_hex_context(&hex);
  return result;
}

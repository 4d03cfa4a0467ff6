// string_records.cc - records that hold strings, shown straight from the
// bytes the input holds at hand.
//
// Every read of such a record finds its bytes at hand, so none meets the end
// of the input: the values, the strings and where a string stops fitting
// come out as the general way's reads give them, and the end-of-file
// indicator stays as it is. A record that would need a byte past those at
// hand is left to the general way, whole, before anything of it is shown.
#include "dump/string_records.h"

#include <bit>
#include <cstring>

#include "base/digits.h"
#include "dump/hex_tables.h"
#include "dump/line_text.h"
#include "dump/offset_text.h"
#include "dump/record_dump.h"
#include "format/item_tables.h"
#include "format/record_plan.h"

namespace {

// How one item of a record came out.
enum ItemOutcome {
  ITEM_SHOWN,     // shown, its bytes taken
  ITEM_MISMATCH,  // a string that does not fit: the record is shown cut
  ITEM_GENERAL,   // left to the general way
};

// The character a string shows for each byte unit: control characters are
// dots, every other byte stands for itself.
struct UnitChars {
  char text[256];
};

constexpr UnitChars make_unit_chars() {
  UnitChars chars = {};
  for (int b = 0; b < 256; ++b) chars.text[b] = b < 32 ? '.' : (char)b;
  return chars;
}

constexpr UnitChars unit_chars = make_unit_chars();

constexpr char sixteen_spaces[17] = "                ";

// The layout of a cut record's hex lines, as the hex dump lays them out
// with the same settings.
struct CutLayout {
  int offsets;
  int hex;
  const char* chars;  // the character column's table, or null for none
  int64_t width;      // line_width: bytes a line
  int64_t line_text;  // the most text a line takes, with room to spare
};

// Room that the text writers may store past the end of their text.
const int64_t SPARE = 32;


// Cut records whose text would be longer are left to the general way.
const int64_t MAX_CUT_TEXT = OUT_BUFFER_SIZE / 4;

CutLayout cut_layout(const Settings* settings) {
  CutLayout layout;
  layout.offsets = settings->show_offsets == 1;
  layout.hex = settings->hex_mode == 1;
  const int mode = char_column(settings);
  layout.chars = mode != CHARS_NONE ? char_tables.text[mode] : nullptr;
  layout.width = settings->line_width;
  layout.line_text = OFFSET_TEXT + 4 * layout.width + 4 + SPARE;
  return layout;
}

// Writes n spaces, in stores of sixteen that may reach 15 bytes past them.
inline char* put_spaces(char* p, int64_t n) {
  for (int64_t i = 0; i < n; i += 16) memcpy(p + i, sixteen_spaces, 16);
  return p + n;
}

// Writes the hex line of the n bytes at `bytes` (1 to width of them), read
// at `position`, as the hex dump shows it; returns the end.
char* put_hex_line(char* p, const unsigned char* bytes, int64_t n,
                   uint64_t position, const CutLayout& layout) {
  if (layout.offsets) p = put_offset_text(p, position);
  if (layout.hex) {
    for (int64_t i = 0; i < n; ++i, p += 3)
      memcpy(p, hex_groups.text[bytes[i]], 4);
    if (layout.chars != nullptr)
      p = put_spaces(p, 3 * (layout.width - n) + 3);
  }
  if (layout.chars != nullptr) {
    for (int64_t i = 0; i < n; ++i) p[i] = layout.chars[bytes[i]];
    p += n;
  }
  *p++ = '\n';
  return p;
}

// The text a cut record of n bytes can take, with room to spare.
inline int64_t cut_text(const CutLayout& layout, int64_t n) {
  if (n <= layout.width) return 5 + layout.line_text;  // mostly: no divide
  return 5 + (n + layout.width - 1) / layout.width * layout.line_text;
}

// Writes a record cut by a mismatch: the marker line of one backspace, hex
// lines of its n bytes read at `position`, a line of two backspaces, as the
// record dump's cut records are shown. The caller has made room for
// cut_text(layout, n) bytes.
char* put_cut_record(char* p, const unsigned char* bytes, int64_t n,
                     uint64_t position, const CutLayout& layout) {
  p[0] = '\b';
  p[1] = '\n';
  p += 2;
  for (int64_t done = 0; done < n; done += layout.width) {
    int64_t take = n - done < layout.width ? n - done : layout.width;
    p = put_hex_line(p, bytes + done, take, position + (uint64_t)done,
                     layout);
  }
  memcpy(p, "\b\b\n", 3);
  return p + 3;
}

// The characters of eight byte units of a string, as unit_chars gives
// them: each byte below 32 becomes a dot. (No sum carries from one byte to
// the next: each adds 0x60 to at most 0x7f.)
inline uint64_t show_units8(uint64_t word) {
  const uint64_t highs = 0x8080808080808080ull;
  uint64_t shown = (word & highs) |
                   (((word & ~highs) + 0x6060606060606060ull) & highs);
  uint64_t keep = (shown >> 7) * 0xff;
  return (word & keep) | (0x2e2e2e2e2e2e2e2eull & ~keep);
}

constexpr char sixteen_tabs[17] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// Appends n copies of the blank of `sixteen` (sixteen spaces or tabs), as
// line_append_repeat does; a run of up to sixteen that the line stores
// whole in one copy of sixteen bytes, which may reach 15 bytes past the
// line's room, into its slack.
inline void append_blanks(LineText* line, const char* sixteen, int64_t n) {
  if (n <= 0) return;
  if (n <= 16 && n <= line_room(line)) {
    memcpy(line->text + line->length, sixteen, 16);
    line->length += n;
    return;
  }
  line_append_repeat(line, sixteen[0], n);
}

// A unit of two bytes in the item's byte order, or a length of n bytes.
inline uint32_t load_value(const unsigned char* p, int n, int reverse) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i)
    value |= (uint32_t)p[reverse ? n - 1 - i : i] << (8 * i);
  return value;
}

// Shows a string item from the bytes at *from, as the general way shows
// it from the stream, and moves *from past the bytes it takes (on a
// mismatch, up to where the general way stops reading). Between quotation
// marks come the characters up to the zero unit or the length, then
// spaces up to the width; a field longer than its string is passed over.
// *solid is set to the length of the line up to the closing quotation mark,
// after which the item appends only blanks.
ItemOutcome show_string(const PlanItem& plan, const unsigned char** from,
                        const unsigned char* limit, LineText* line,
                        int64_t* solid) {
  const FormatItem& item = *plan.item;
  const unsigned char* p = *from;
  const int unicode = plan.unicode;
  const int reverse = plan.reverse;
  const size_t unit_size = unicode ? 2 : 1;
  const int length_size = plan.length_size;
  line_append_char(line, '"');

  // The units to read: the field's for a zero-terminated string, else the
  // length before the string.
  uint32_t to_read =
      item.count == 1 ? (uint32_t)MAX_VAR_STRING : (uint32_t)item.count;
  if (length_size > 0) {
    if (limit - p < length_size) return ITEM_GENERAL;
    to_read = load_value(p, length_size, reverse);
    p += length_size;
    if (item.count != 1 && to_read > (uint32_t)item.count) {
      *from = p;
      return ITEM_MISMATCH;
    }
  }

  uint32_t shown = 0;
  int met_zero = 0;
  if (!unicode) {
    size_t at_hand = (size_t)(limit - p);
    size_t take = to_read < at_hand ? to_read : at_hand;
    if (length_size == 0) {
      const void* zero = memchr(p, 0, take);
      if (zero != nullptr) {
        take = (size_t)((const unsigned char*)zero - p);
        met_zero = 1;
      }
    }
    if (!met_zero && take < to_read) return ITEM_GENERAL;
    // A line that cannot store them all outgrows its buffer.
    if ((int64_t)take > line_room(line)) return ITEM_GENERAL;
    char* at = line->text + line->length;
    if ((size_t)(limit - p) >= take + 7) {
      // Eight at a time: the eight-byte stores reach at most 7 bytes past
      // the line's room, into its slack.
      for (size_t i = 0; i < take; i += 8) {
        uint64_t word;
        memcpy(&word, p + i, 8);
        word = show_units8(word);
        memcpy(at + i, &word, 8);
      }
    } else {
      for (size_t i = 0; i < take; ++i) at[i] = unit_chars.text[p[i]];
    }
    line->length += (int64_t)take;
    p += take + (size_t)met_zero;
    shown = (uint32_t)take;
  } else {
    while (shown < to_read) {
      if (limit - p < 2) return ITEM_GENERAL;
      uint32_t unit = load_value(p, 2, reverse);
      p += 2;
      if (unit == 0 && length_size == 0) {
        met_zero = 1;
        break;
      }
      if (line->length >= line->size - 1) return ITEM_GENERAL;
      line->text[line->length++] = unit > 255 ? '.' : unit_chars.text[unit];
      ++shown;
    }
  }

  // A zero-terminated string that filled its field must be followed by its
  // zero unit.
  if (length_size == 0 && !met_zero) {
    if ((size_t)(limit - p) < unit_size) return ITEM_GENERAL;
    uint32_t unit = unicode ? load_value(p, 2, reverse) : p[0];
    p += unit_size;
    if (unit != 0) {
      *from = p;
      return ITEM_MISMATCH;
    }
  }

  line_append_char(line, '"');
  *solid = line->length;
  append_blanks(line, sixteen_spaces, (int64_t)item.width - shown);
  if (item.count != 1) {
    size_t fill = ((size_t)item.count - shown) * unit_size;
    if ((size_t)(limit - p) < fill) return ITEM_GENERAL;
    p += fill;
  }
  append_blanks(line, plan.separator == '\t' ? sixteen_tabs : sixteen_spaces,
                plan.separators);
  *from = p;
  return ITEM_SHOWN;
}

// Shows a value item (T_IGNORE to T_CHAR) from the bytes at *from, each
// value as show_value_text gives it, each followed by the separators.
ItemOutcome show_values(const PlanItem& plan, const unsigned char** from,
                        const unsigned char* limit, LineText* line) {
  const FormatItem& item = *plan.item;
  const unsigned char* p = *from;
  const int64_t step = plan.step;
  if ((limit - p) / step < item.count) return ITEM_GENERAL;
  const char separator = plan.separator;
  for (int i = 0; i < item.count; ++i, p += step) {
    if (line->length >= line->size) return ITEM_GENERAL;
    if (item.type != T_IGNORE) {
      line->length += show_value_text(&item, p, step,
                                       line->text + line->length,
                                       line->size - line->length);
    } else if (i == item.count - 1 && item.width != 0) {
      // What printf("%*c", width, ' ') prints.
      line_append_repeat(line, ' ',
                         item.width < 0 ? -(int64_t)item.width : item.width);
    }
    line_append_repeat(line, separator, item.separators);
  }
  *from = p;
  return ITEM_SHOWN;
}

// A record whose first item is a string of a length field and a fixed
// count is cut by that length alone when it exceeds the count: its bytes
// are the length's, its text always the same but for their digits and
// characters. That text is made once a dump, here, from the plan's first
// item and the layout; then each such record is a copy of it with those
// put in.
struct CutByLength {
  const PlanItem* item;  // the string item; null: records are not cut so
  int64_t size;       // bytes of the text after the offset
  int chars_at;       // where the characters go in it, or -1
  char text[160];     // that text, with stores of 16 to spare
  // Its first 64 bytes, after the marker when no offset comes between: one
  // copy of a record cut by one length byte, in the text's first 62 bytes.
  char short_text[64];
};

CutByLength cut_by_length(const RecordPlan& plan, const CutLayout& layout) {
  CutByLength cut = {};
  if (plan.item_count < 1) return cut;
  const PlanItem& item = plan.items[0];
  // A length field of 1 to `width` bytes: the room worked out for `line`
  // below counts on both bounds.
  const int length_size = item.length_size;
  if (item.value_kind != KIND_STRING || length_size <= 0 || item.count == 1 ||
      length_size > layout.width)
    return cut;
  // The line of the length bytes, with zeros for them.
  const unsigned char zeros[4] = {};
  char line[sizeof cut.text];
  CutLayout plain = layout;
  plain.offsets = 0;
  if (4 * layout.width + 4 + SPARE + 3 > (int64_t)sizeof line - 16)
    return cut;
  char* end = put_hex_line(line, zeros, length_size, 0, plain);
  memcpy(end, "\b\b\n", 3);
  end += 3;
  cut.item = &item;
  cut.size = end - line;
  cut.chars_at = -1;
  if (layout.chars != nullptr)
    cut.chars_at = (int)(layout.hex ? 3 * layout.width + 3 : 0);
  memset(cut.text, 0, sizeof cut.text);
  memcpy(cut.text, line, (size_t)cut.size);
  const int lead = layout.offsets ? 0 : 2;
  memcpy(cut.short_text, "\b\n", 2);
  memcpy(cut.short_text + lead, cut.text, (size_t)(64 - lead));
  return cut;
}

// Writes the cut records of the length bytes at *from, read at *position
// on, as long as their length exceeds the count, from the text made by
// cut_by_length, up to `records` of them and the bytes before `limit`; returns
// how many, with *from and *position moved past them.
int64_t put_length_cuts(const CutByLength& cut, const CutLayout& layout,
                        int64_t records, const unsigned char** from,
                        const unsigned char* limit, uint64_t* position,
                        OutStream* out) {
  // The settings in registers, for a loop of a few stores a record.
  const int size = cut.item->length_size;
  const int reverse = cut.item->reverse;
  const uint32_t count = (uint32_t)cut.item->count;
  const int64_t text_size = cut.size;
  const int hex = layout.hex;
  const int offsets = layout.offsets;
  const int chars_at = cut.chars_at;
  const char* const chars = layout.chars;
  // The marker, the offset, the text in stores of 64 or of 16.
  const size_t space =
      (size_t)(2 + OFFSET_TEXT + (text_size < 64 ? 64 : text_size) + 16);
  const unsigned char* bytes = *from;
  uint64_t at_position = *position;
  char* at = out_cursor(out);
  const char* out_end = at + out_room(out);
  int64_t done = 0;
  if (size == 1 && text_size <= 62) {
    // "p", the commonest: the marker, the offset, and the text as one copy
    // of 64 bytes from short_text (the marker in it when no offset comes
    // between), then a digit pair and a character stored into it; room is
    // looked for once per batch.
    const char* const text = cut.short_text;
    // The stores of a record reach `most` bytes, and the next starts at
    // most `advance` bytes after it.
    const int64_t most = offsets ? 2 + OFFSET_TEXT + 64 : 64;
    const int64_t advance = offsets ? most : 2 + text_size;
    while (done != records && bytes < limit && *bytes > count) {
      if (out_end - at < most) {
        out_commit_to(out, at);
        at = out_space(out, (size_t)most);
        out_end = at + out_room(out);
        if (out->error) break;
      }
      // Records that fit the room left, and that the caller wants.
      int64_t batch = (out_end - at - most) / advance + 1;
      if (limit - bytes < batch) batch = limit - bytes;
      if (records >= 0 && records - done < batch) batch = records - done;
      const unsigned char* stop = bytes + batch;
      const unsigned char* first = bytes;
      if (offsets) {
        for (; bytes < stop && *bytes > count; ++bytes) {
          unsigned b = *bytes;
          at[0] = '\b';
          at[1] = '\n';
          at = put_offset_text(at + 2, at_position + (uint64_t)(bytes - first));
          memcpy(at, text, 64);
          if (hex) memcpy(at, digit_pairs.hex + 2 * b, 2);
          if (chars_at >= 0) at[chars_at] = chars[b];
          at += text_size;
        }
      } else {
        for (; bytes < stop && *bytes > count; ++bytes, at += advance) {
          unsigned b = *bytes;
          memcpy(at, text, 64);
          if (hex) memcpy(at + 2, digit_pairs.hex + 2 * b, 2);
          if (chars_at >= 0) at[2 + chars_at] = chars[b];
        }
      }
      done += bytes - first;
      at_position += (uint64_t)(bytes - first);
      if (bytes < stop) break;  // a length within the count
    }
    out_commit_to(out, at);
    *from = bytes;
    *position = at_position;
    return done;
  }
  for (; done != records && limit - bytes >= size &&
         load_value(bytes, size, reverse) > count;
       ++done, bytes += size, at_position += (uint64_t)size) {
    if ((size_t)(out_end - at) < space) {
      out_commit_to(out, at);
      at = out_space(out, space);
      out_end = at + out_room(out);
      if (out->error) break;
    }
    at[0] = '\b';
    at[1] = '\n';
    at += 2;
    if (offsets) at = put_offset_text(at, at_position);
    if (text_size <= 64) {
      memcpy(at, cut.text, 64);
    } else {
      for (int64_t i = 0; i < text_size; i += 16)
        memcpy(at + i, cut.text + i, 16);
    }
    for (int i = 0; i < size; ++i) {
      if (hex) memcpy(at + 3 * i, digit_pairs.hex + 2 * bytes[i], 2);
      if (chars_at >= 0) at[chars_at + i] = chars[bytes[i]];
    }
    at += text_size;
  }
  out_commit_to(out, at);
  *from = bytes;
  *position = at_position;
  return done;
}

}  // namespace

int64_t show_string_records(const RecordPlan& plan, int64_t text_size,
                            int64_t passes, InStream* in, OutStream* out,
                            const Settings* settings) {
  if (settings->hex_colour || in->eof) return 0;
  // The line is built in the output's buffer, behind its offset.
  const int64_t line_space = OFFSET_TEXT + text_size + 1 + LINE_SLACK;
  if (text_size < 1 || line_space > (int64_t)OUT_BUFFER_SIZE / 2) return 0;
  const CutLayout layout = cut_layout(settings);
  const int formatted = settings->formatted_mode == 1;
  const int item_count = plan.item_count;

  const unsigned char* bytes = in_bytes(in);
  const unsigned char* const limit = in_limit(in);
  uint64_t position = (uint64_t)in_tell(in);
  int64_t shown = 0;
  const CutByLength cut = cut_by_length(plan, layout);
  while (shown != passes && !out->error) {
    // A run of records cut by their length, each written whole at once.
    if (cut.item != nullptr) {
      shown += put_length_cuts(cut, layout, passes < 0 ? -1 : passes - shown,
                               &bytes, limit, &position, out);
      if (shown == passes || out->error) break;
    }

    char* at = out_space(out, (size_t)line_space);
    int offset_length =
        layout.offsets ? (int)(put_offset_text(at, position) - at) : 0;
    LineText line = {at + offset_length, text_size, 0};
    const unsigned char* p = bytes;
    ItemOutcome outcome = ITEM_SHOWN;
    // Where the blanks at the end of the line begin, when a string's closing
    // quotation mark is followed by blanks alone; else -1.
    int64_t solid = -1;
    for (int i = 0; i < item_count; ++i) {
      const PlanItem& item = plan.items[i];
      if (item.value_kind == KIND_STRING) {
        outcome = show_string(item, &p, limit, &line, &solid);
      } else {
        outcome = show_values(item, &p, limit, &line);
        solid = -1;
      }
      if (outcome != ITEM_SHOWN) break;
      if (line.length >= line.size) {
        outcome = ITEM_GENERAL;
        break;
      }
    }
    if (outcome == ITEM_GENERAL) break;

    int64_t n = p - bytes;
    if (outcome == ITEM_MISMATCH) {
      int64_t need = cut_text(layout, n);
      if (need > MAX_CUT_TEXT) break;
      if (out_room(out) < (size_t)need) at = out_space(out, (size_t)need);
      out_commit_to(out, put_cut_record(at, bytes, n, position, layout));
    } else {
      if (formatted) break;
      // The line loses its trailing spaces and tabs, and ends.
      int64_t length = solid;
      if (length < 0) {
        length = line.length;
        while (length > 0 && (line.text[length - 1] == ' ' ||
                              line.text[length - 1] == '\t'))
          --length;
      }
      line.text[length] = '\n';
      out_commit(out, (size_t)(offset_length + length + 1));
    }
    bytes = p;
    position += (uint64_t)n;
    ++shown;
  }
  in_consume_to(in, bytes);
  return shown;
}

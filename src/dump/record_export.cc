// record_export.cc - records as JSON Lines or CSV rows, for other programs.
//
// Values are read through the codec exactly as the record dump reads them,
// so a record ends, or is cut, where the dump's would. A record's text is
// built in a buffer of this module and written out only when the record is
// complete: a cut record shows none of its values, only its bytes. Formats
// of integers and floats whose records the input already holds take a fast
// path that writes straight into the output's buffer, as the dump does.
#include "dump/record_export.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digits.h"
#include "base/exit_status.h"
#include "base/messages.h"
#include "dump/counted_item.h"
#include "dump/dump_kinds.h"
#include "dump/export_units.h"
#include "dump/export_values.h"
#include "dump/float_shortest.h"
#include "dump/integer_text.h"
#include "dump/utf8_text.h"
#include "format/field_count.h"
#include "format/item_tables.h"
#include "format/record_plan.h"
#include "format/value_codec.h"

namespace {

// The bytes of an 8-bit string not yet written: the start of what may be
// a UTF-8 sequence, held until it is whole or cannot be.
struct HeldBytes {
  unsigned char bytes[4];
  int n;     // bytes held
  int need;  // bytes of the sequence that the first one leads
};

// Appends one byte of an 8-bit string: a valid UTF-8 sequence is written as
// the character it encodes (its own bytes), any other byte as the character
// of its value, as a unit. A byte that leads no sequence, with none held,
// is written at once; the others go out of line.
[[gnu::noinline]] void put_string_byte_held(ExportLine* line, HeldBytes* held,
                                           unsigned char byte, int style);

inline void put_string_byte(ExportLine* line, HeldBytes* held,
                            unsigned char byte, int style) {
  if (held->n == 0 && utf8_lead_length(byte) <= 1) {
    uint32_t pending = 0;  // a byte is never half of a surrogate pair
    put_unit(line, byte, style, &pending);
    return;
  }
  put_string_byte_held(line, held, byte, style);
}

void put_string_byte_held(ExportLine* line, HeldBytes* held, unsigned char byte,
                          int style) {
  if (held->n == 0) {  // a lead byte: put_string_byte took any other
    held->bytes[0] = byte;
    held->n = 1;
    held->need = utf8_lead_length(byte);
    return;
  }
  uint32_t pending = 0;
  if ((byte & 0xc0) != 0x80) {
    // The sequence stops short: its bytes stand for themselves, and this
    // byte begins anew.
    for (int i = 0; i < held->n; ++i)
      put_unit(line, held->bytes[i], style, &pending);
    held->n = 0;
    put_string_byte(line, held, byte, style);
    return;
  }
  held->bytes[held->n++] = byte;
  if (held->n < held->need) return;
  if (utf8_sequence_length(held->bytes, (size_t)held->n) == held->n) {
    put_text(line, (const char*)held->bytes, (size_t)held->n);
  } else {
    // An overlong form, a surrogate or past U+10FFFF: the lead byte stands
    // for itself, and so does each continuation byte after it.
    for (int i = 0; i < held->n; ++i)
      put_unit(line, held->bytes[i], style, &pending);
  }
  held->n = 0;
}

// The text of each byte of an 8-bit string that stands for itself, as
// put_unit writes it, for each style; length 0 for a byte that may lead a
// UTF-8 sequence (C2 to F4), which put_string_byte settles. Every text is
// stored as eight bytes, so that one fixed-size copy writes it.
struct ByteTexts {
  char text[2][256][8];
  unsigned char length[2][256];
};

constexpr ByteTexts make_byte_texts() {
  ByteTexts t = {};
  for (int b = 0; b < 256; ++b) {
    if (utf8_lead_length((unsigned char)b) > 1) continue;
    char* json = t.text[EXPORT_JSON][b];
    int n = 0;
    if (b < 0x20 || b >= 0x7f) {
      const char digits[] = "0123456789abcdef";
      json[0] = '\\';
      json[1] = 'u';
      json[2] = '0';
      json[3] = '0';
      json[4] = digits[b >> 4];
      json[5] = digits[b & 0x0f];
      n = 6;
    } else {
      if (b == '"' || b == '\\') json[n++] = '\\';
      json[n++] = (char)b;
    }
    t.length[EXPORT_JSON][b] = (unsigned char)n;
    char* csv = t.text[EXPORT_CSV][b];
    n = 0;
    if (b < 0x80) {
      if (b == '"') csv[n++] = '"';
      csv[n++] = (char)b;
    } else {
      csv[n++] = (char)(0xc0 | b >> 6);
      csv[n++] = (char)(0x80 | (b & 0x3f));
    }
    t.length[EXPORT_CSV][b] = (unsigned char)n;
  }
  return t;
}

constexpr ByteTexts byte_texts = make_byte_texts();

// A byte of 128 or more just read from an 8-bit string, which may lead a
// UTF-8 sequence, with the `left` characters the string may still take.
// Returns 1 when the sequence's other bytes stand at hand and make a valid
// sequence: it is written, its bytes taken and counted in *shown. Returns 0
// when the byte is settled as no part of one (it leads none, the bytes at
// hand are no valid sequence, or the string ends first), -1 when the bytes
// it needs are not yet at hand. (A continuation byte is never zero, so a
// sequence holds no terminator of a T_STRZ string.)
inline int put_sequence_at_hand(ExportLine* line, InStream* in,
                                unsigned char lead, uint32_t left,
                                uint32_t* shown) {
  size_t length = (size_t)utf8_lead_length(lead);
  if (length < 2 || left < length) return 0;
  if (in_count(in) < length - 1) return -1;
  unsigned char bytes[4] = {lead, 0, 0, 0};
  memcpy(bytes + 1, in_bytes(in), length - 1);
  if ((size_t)utf8_sequence_length(bytes, length) != length) return 0;
  put_text(line, (const char*)bytes, length);
  in_consume(in, length - 1);
  *shown += (uint32_t)length;
  return 1;
}

// At the string's end, the bytes still held stand for themselves.
void put_held_bytes(ExportLine* line, HeldBytes* held, int style) {
  uint32_t pending = 0;
  for (int i = 0; i < held->n; ++i)
    put_unit(line, held->bytes[i], style, &pending);
  held->n = 0;
}

// The separator before every value but a record's first.
inline void put_separator(ExportLine* line, int* values) {
  if (*values > 0) put_char(line, ',');
  ++*values;
}

// Appends one value of a value item, held in `bytes` in the normal layout:
// its row's reference conversion (an integer's called straight).
inline void put_value(ExportLine* line, const FormatItem& item, int size,
                      const unsigned char* bytes, int style) {
  if (is_kind(item.type, KIND_INTEGER)) {
    token_integer(line, item, size, bytes, style);
  } else {
    dump_kinds[item.type].token(line, item, size, bytes, style);
  }
}

// Reads the values of an item of the codes T_IGNORE to T_CHAR, as long as
// the input has not ended, and appends all but ignored ones. *last is the
// last value read, as bytes_to_u64 loads it (for a count field). `joined`
// (a counted item in CSV) puts all the values in one field, so that each
// row has the columns of its header whatever the counts: numbers apart by
// a space, characters as one string.
void export_value_item(ExportLine* line, const FormatItem& item, InStream* in,
                       int style, int* values, uint64_t* last, int joined) {
  int size = item_value_size(item);
  int reverse = (item.flags & F_REVERSE) != 0;
  int pad = item_pad_size(item) != 0;
  unsigned char bytes[16];
  joined = joined && item.type != T_IGNORE;
  uint32_t pending = 0;
  if (joined) {
    put_separator(line, values);
    if (item.type == T_CHAR) put_char(line, '"');
  }
  for (int i = 0; i < item.count && !in->eof; ++i) {
    int ok = read_value(bytes, size, reverse, in);
    if (ok && pad) {
      // The two pad bytes of a "G" value follow it, outside its byte order.
      unsigned char pad_bytes[2];
      ok = read_value(pad_bytes, 2, 0, in);
    }
    if (ok && item.type != T_IGNORE) {
      *last = bytes_to_u64(bytes, size < 8 ? size : 8);
      if (!joined) {
        put_separator(line, values);
        put_value(line, item, size, bytes, style);
      } else if (item.type == T_CHAR) {
        put_unit(line, bytes_to_unsigned(bytes, size), style, &pending);
      } else {
        if (i > 0) put_char(line, ' ');
        put_value(line, item, size, bytes, style);
      }
    }
  }
  if (joined && item.type == T_CHAR) end_string(line, &pending, style);
}

// Reads one character unit of a string: a byte, or a two-byte unit in the
// item's byte order. Returns 0 at the end of the input.
int read_unit(InStream* in, int unicode, int reverse, uint32_t* unit) {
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

// Reads a string item and appends it. Returns 1 when the string does not fit
// its item (the record is then cut), else 0; at the end of the input the
// item stops where it is, and the record is cut too.
int export_string_item(ExportLine* line, const FormatItem& item, InStream* in,
                       int style, int* values) {
  int unicode = (item.flags & F_UNICODE) != 0;
  int reverse = (item.flags & F_REVERSE) != 0;
  int unit_size = unicode ? 2 : 1;

  // The characters to read: the field's length for a zero-terminated
  // string, else the length before the string.
  uint32_t to_read =
      item.count == 1 ? (uint32_t)MAX_VAR_STRING : (uint32_t)item.count;
  const int length_size = type_kinds[item.type].length_size;
  if (length_size > 0) {
    unsigned char bytes[4];
    if (in->eof || !read_value(bytes, length_size, reverse, in)) return 0;
    to_read = bytes_to_unsigned(bytes, length_size);
    if (item.count != 1 && to_read > (uint32_t)item.count) return 1;
  }

  put_separator(line, values);
  put_char(line, '"');
  uint32_t pending = 0;
  HeldBytes held = {{0, 0, 0, 0}, 0, 0};
  uint32_t shown = 0;
  int ended = in->eof;
  int met_zero = 0;
  while (shown < to_read && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit)) {
      ended = 1;
    } else if (unit == 0 && length_size == 0) {
      met_zero = 1;
      break;
    } else {
      if (unicode) {
        put_unit(line, unit, style, &pending);
      } else if (held.n == 0 && byte_texts.length[style][unit] != 0) {
        // A byte that stands for itself, one table look.
        char* at = room(line, 8);
        if (at != nullptr) {
          memcpy(at, byte_texts.text[style][unit], 8);
          line->length += byte_texts.length[style][unit];
        }
      } else if (held.n != 0) {
        put_string_byte(line, &held, (unsigned char)unit, style);
      } else {
        int at_hand = put_sequence_at_hand(line, in, (unsigned char)unit,
                                           to_read - shown, &shown);
        if (at_hand > 0) continue;
        if (at_hand == 0) {
          put_unit(line, unit, style, &pending);
        } else {
          put_string_byte(line, &held, (unsigned char)unit, style);
        }
      }
      ++shown;
    }
  }
  put_held_bytes(line, &held, style);
  // A zero-terminated string that filled its field must be followed by its
  // zero unit.
  if (length_size == 0 && !met_zero && !ended) {
    uint32_t unit;
    if (!read_unit(in, unicode, reverse, &unit) || unit != 0) return 1;
  }
  if (ended) return 0;
  end_string(line, &pending, style);

  // The fill after a string shorter than its field is read and not shown.
  if (item.count != 1) {
    int64_t fill = ((int64_t)item.count - shown) * unit_size;
    unsigned char scrap[4096];
    while (fill > 0 && !in->eof) {
      size_t take = fill < (int64_t)sizeof scrap ? (size_t)fill : sizeof scrap;
      in_read(in, scrap, take);
      fill -= (int64_t)take;
    }
  }
  return 0;
}

// Writes the line held, with the line end of the style, and empties it.
void write_line(ExportLine* line, OutStream* out, int style) {
  if (style == EXPORT_JSON)
    put_char(line, '\n');
  else
    put_text(line, "\r\n", 2);
  if (!line->failed) out_write(out, line->text, line->length);
  line->length = 0;
}

// Shows a record that was cut: its bytes from `start` to where reading
// stopped, read again (a pipe keeps only so much for that, and a record it
// no longer holds shows nothing). Leaves the input as it was found.
void export_cut_record(ExportLine* line, InStream* in, OutStream* out,
                       int64_t start, int style) {
  line->length = 0;
  int64_t stop = in_tell(in);
  if (stop == start) return;
  int at_end = in->eof;
  if (in_seek(in, start) != 0) return;
  char offset[24];
  std::to_chars_result result =
      std::to_chars(offset, offset + sizeof offset, (long long)start);
  size_t offset_length = (size_t)(result.ptr - offset);
  if (style == EXPORT_JSON) {
    put_text(line, "{\"cut\": \"", 9);
  } else {
    put_text(line, "cut,", 4);
    put_text(line, offset, offset_length);
    put_char(line, ',');
  }
  for (int64_t left = stop - start; left > 0;) {
    unsigned char block[4096];
    size_t take = left < (int64_t)sizeof block ? (size_t)left : sizeof block;
    size_t got = in_read(in, block, take);
    char* at = room(line, 2 * got);
    if (at != nullptr) {
      for (size_t i = 0; i < got; ++i) {
        at[2 * i] = hex_digits[block[i] >> 4];
        at[2 * i + 1] = hex_digits[block[i] & 0x0f];
      }
      line->length += 2 * got;
    }
    if (got < take) break;
    left -= (int64_t)got;
  }
  if (style == EXPORT_JSON) {
    put_text(line, "\", \"offset\": ", 13);
    put_text(line, offset, offset_length);
    put_char(line, '}');
  }
  write_line(line, out, style);
  if (at_end) {
    // The seek cleared the end-of-file indicator: repeat the read that met
    // the end, so that the caller sees the input as ended.
    int c = in_getc(in);
    if (c >= 0) in_ungetc(in, c);
  }
}

// Writes the CSV header row of a format with names: a column for each
// value, named as item_key names the item, and "NAME[K]" for the K-th
// value of a run (the brackets keep it apart from every name).
void write_csv_header(ExportLine* line, const RecordPlan& plan,
                      OutStream* out) {
  line->length = 0;
  int columns = 0;
  for (int i = 0; i < plan.item_count; ++i) {
    const PlanItem& p = plan.items[i];
    if (p.type == T_IGNORE || (p.count <= 0 && p.item->count_from == 0)) continue;
    char key[MAX_ITEM_NAME + 1];
    size_t n = item_key(plan, i, key);
    // A counted item is one column, whatever its count (see
    // export_value_item).
    int run = p.value_kind != KIND_STRING && p.count > 1;
    for (int k = 1; k <= (run ? p.count : 1); ++k) {
      put_separator(line, &columns);
      put_text(line, key, n);
      if (run) {
        char number[16];
        char* end = std::to_chars(number, number + sizeof number, k).ptr;
        put_char(line, '[');
        put_text(line, number, (size_t)(end - number));
        put_char(line, ']');
      }
    }
  }
  write_line(line, out, EXPORT_CSV);
}

// Shows `passes` records of one format (negative: no limit). Returns after
// the last, or after the first record that is cut; 0 then, or, after the
// message, STATUS_FILE for a count field whose value is no count. `keys` is
// null for a format without names, or in CSV.
int export_record(ExportLine* line, const RecordPlan& plan,
                  const ExportKeys* keys, int64_t passes, InStream* in,
                  OutStream* out, int style) {
  const RecordFormat& format = *plan.format;
  const int item_count = plan.item_count;
  for (int64_t pass = 0; pass != passes; ++pass) {
    // When the stream already holds all the bytes of the record, no read can
    // meet the end, so the values are shown where they stand.
    if (plan.export_fast && !in->eof &&
        (int64_t)in_count(in) >= plan.record_bytes) {
      const unsigned char* bytes = in_bytes(in);
      in_consume(in, (size_t)plan.record_bytes);
      export_fast(line, plan, bytes, out, style, keys);
      continue;
    }
    int64_t start = in_tell(in);
    line->length = 0;
    if (style == EXPORT_JSON) put_char(line, keys != nullptr ? '{' : '[');
    int values = 0;
    int mismatch = 0;
    uint64_t last[MAX_FORMAT_ITEMS];  // the last value of each item
    for (int i = 0; i < item_count && !mismatch; ++i) {
      const FormatItem* shown = &format.items[i];
      FormatItem counted;
      // A count field that the input ended before counts no values.
      if (shown->count_from != 0 && !in->eof) {
        if (!take_field_count(format, *shown, last, start, &counted))
          return STATUS_FILE;
        shown = &counted;
      }
      const FormatItem& item = *shown;
      const int joined = item.count_from != 0 && style == EXPORT_CSV;
      last[i] = 0;
      if (keys != nullptr && plan.items[i].export_path != EXPORT_SKIP) {
        // A member of the object: its values are counted apart, so that
        // only a run's values are separated inside it.
        put_separator(line, &values);
        put_text(line, keys->text[i], keys->length[i]);
        int member_values = 0;
        if (!is_kind(item.type, KIND_STRING)) {
          export_value_item(line, item, in, style, &member_values, &last[i],
                            joined);
        } else {
          mismatch = export_string_item(line, item, in, style, &member_values);
        }
        if (keys->array[i]) put_char(line, ']');
        continue;
      }
      if (!is_kind(item.type, KIND_STRING)) {
        export_value_item(line, item, in, style, &values, &last[i], joined);
      } else {
        mismatch = export_string_item(line, item, in, style, &values);
      }
    }
    if (in->eof || mismatch) {
      export_cut_record(line, in, out, start, style);
      return STATUS_OK;
    }
    if (style == EXPORT_JSON) put_char(line, keys != nullptr ? '}' : ']');
    write_line(line, out, style);
    if (line->failed) return STATUS_OK;
  }
  return STATUS_OK;
}

// 1 when every item of the format is of a type this module shows: a value
// type with its token in dump_kinds, ignored bytes, or a string.
int known_types(const RecordFormat& format) {
  for (int i = 0; i < format.item_count && i < MAX_FORMAT_ITEMS; ++i) {
    const int type = format.items[i].type;
    int known = dump_kinds[type].token != nullptr ||
                is_kind(type, KIND_IGNORE) || is_kind(type, KIND_STRING);
    if (!known) return 0;
  }
  return 1;
}

}  // namespace

int export_types_known(const RecordPlan* plans, int format_count) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  for (int f = 0; f < format_count; ++f) {
    if (!known_types(*plans[f].format)) {
      fprintf(stderr, msg_type_not_exported, f + 1);
      return STATUS_COMMAND_LINE;
    }
  }
  return STATUS_OK;
}

void free_export_line(ExportLine* line) {
  free(line->text);
  free(line->halves);
  *line = ExportLine{};
}

int export_record_groups(const RecordPlan* plans, int format_count,
                         InStream* in, OutStream* out, int64_t display_count,
                         int style, ExportLine* line, int first_group,
                         int quiet) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  int64_t groups_left = display_count;

  // The keys of the formats with names, made once; and in CSV a header row
  // for each of them before its first record.
  ExportKeys* keys = (ExportKeys*)calloc((size_t)format_count + 1,
                                         sizeof(ExportKeys));
  if (keys == nullptr) {
    if (!quiet) put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  const ExportKeys* format_keys[MAX_RECORDS] = {};
  int header_due[MAX_RECORDS] = {};
  for (int f = 0; f < format_count; ++f) {
    if (!plans[f].named) continue;
    if (style == EXPORT_JSON) {
      make_export_keys(plans[f], &keys[f]);
      format_keys[f] = &keys[f];
    } else {
      header_due[f] = first_group;
    }
  }

  // A lone format whose records take bytes shows its groups as one run of
  // passes, ended by the count or by the record that the input cuts.
  int status = STATUS_OK;
  if (format_count == 1 && plans[0].format->repeat > 0 && !in->eof &&
      groups_left != 0 && plans[0].record_bytes > 0) {
    int64_t repeat = plans[0].format->repeat;
    int64_t passes = groups_left < 0                    ? -1
                     : groups_left > INT64_MAX / repeat ? INT64_MAX
                                                        : groups_left * repeat;
    if (header_due[0]) write_csv_header(line, plans[0], out);
    status = export_record(line, plans[0], format_keys[0], passes, in, out,
                           style);
    groups_left = 0;
  }


  while (!in->eof && groups_left != 0 && !line->failed &&
         status == STATUS_OK) {
    int64_t group_start = in_tell(in);
    for (int f = 0; f < format_count && !in->eof; ++f) {
      if (header_due[f]) {
        write_csv_header(line, plans[f], out);
        header_due[f] = 0;
      }
      status = export_record(
          line, plans[f], format_keys[f],
          plans[f].format->repeat > 0 ? plans[f].format->repeat : 0, in, out,
          style);
      if (status != STATUS_OK) break;
    }
    if (status != STATUS_OK) break;
    if (groups_left > 0) --groups_left;
    // A group that read nothing would do the same for ever.
    if (in_tell(in) == group_start) break;
  }

  free(keys);
  if (line->failed == EXPORT_TOO_WIDE) {
    if (!quiet)
      fprintf(stderr, msg_record_line_too_wide, (int)(DUMP_TEXT_MOST >> 20));
    return STATUS_MEMORY;
  }
  if (line->failed) {
    if (!quiet) put_message(MSG_NO_MEMORY);
    return STATUS_MEMORY;
  }
  return status;
}

int export_record_plans(const RecordPlan* plans, int format_count,
                        InStream* in, OutStream* out, int64_t display_count,
                        int style) {
  int status = export_types_known(plans, format_count);
  if (status != STATUS_OK) return status;
  ExportLine line = {};
  status = export_record_groups(plans, format_count, in, out, display_count,
                                style, &line, 1, 0);
  free_export_line(&line);
  return status;
}

int export_records(const RecordFormat* formats, int format_count,
                   InStream* in, OutStream* out, int64_t display_count,
                   int style) {
  if (format_count > MAX_RECORDS) format_count = MAX_RECORDS;
  RecordPlan plans[MAX_RECORDS];
  make_record_plans(formats, format_count, plans);
  return export_record_plans(plans, format_count, in, out, display_count,
                             style);
}

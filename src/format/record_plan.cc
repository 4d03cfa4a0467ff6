// record_plan.cc - a record format compiled once: RecordPlan.
#include "format/record_plan.h"

#include <bit>
#include <climits>
#include <cstdint>

#include "format/item_tables.h"
#include "platform/out_stream.h"

static int dump_path(const FormatItem& item, PlanItem* p) {
  if (is_kind(item.type, KIND_INTEGER) && item.width >= 0 && item.count > 0 &&
      item.separators >= 0) {
    const IntegerForm& form = integer_forms[item.type];
    const int little = std::endian::native == std::endian::little;
    if (form.hex && p->zero && item.width == 2 * p->size &&
        item.separators == 1)
      return DUMP_HEX_RUN;
    if (!form.hex && form.bits == 16 && little) return DUMP_WORD;
    if (!form.hex && form.bits == 32 && little) {
      p->wide = item.width >= 10 + form.is_signed && item.width <= 16;
      return DUMP_DECIMAL32;
    }
    if (!form.hex && form.bits == 64 && little) return DUMP_DECIMAL64;
    return DUMP_INTEGER;
  }
  if (type_kinds[item.type].ieee) return DUMP_FLOATING;
  if (item.type == T_IGNORE && item.width == 0 && item.separators <= 0)
    return DUMP_SKIP;
  return DUMP_OTHER;
}

static int export_path(const FormatItem& item, const PlanItem& p) {
  if (item.type == T_IGNORE || (item.count <= 0 && item.count_from == 0))
    return EXPORT_SKIP;
  if (is_kind(item.type, KIND_INTEGER)) {
    return p.size == 8 ? EXPORT_QUAD
           : p.size == 2 && std::endian::native == std::endian::little
               ? EXPORT_WORD
               : EXPORT_INTEGER;
  }
  if (item.type == T_F16) return EXPORT_HALF;
  if (item.type == T_F32) return EXPORT_FLOAT;
  if (item.type == T_F64) return EXPORT_DOUBLE;
  return EXPORT_SLOW;
}

static int line_path(const FormatItem& item) {
  if (is_kind(item.type, KIND_INTEGER))
    return integer_forms[item.type].hex ? LINE_HEX : LINE_DECIMAL;
  if (item.type == T_F16) return LINE_F16;
  if (item.type == T_F32) return LINE_F32;
  if (item.type == T_F64) return LINE_F64;
  return LINE_NONE;
}

static PlanItem plan_item(const FormatItem& item) {
  PlanItem p = {};
  p.item = &item;
  p.name = item.name;
  p.type = item.type;
  p.value_kind = type_kinds[item.type].kind;
  p.count = item.count;
  p.width = item.width;
  p.precision = item.precision;
  p.zero = (item.flags & F_ZERO) != 0;
  p.exp = (item.flags & F_EXP) != 0;
  p.blank = item.precision > 0 && !p.zero && !p.exp;
  p.separators = item.separators;
  p.separator = item_separator(item);
  p.unicode = (item.flags & F_UNICODE) != 0;
  p.length_size = type_kinds[item.type].length_size;
  p.line_width = item.width > 0 ? item.width : INT_MAX;
  if (p.value_kind == KIND_STRING) {
    p.reverse = (item.flags & F_REVERSE) != 0;
    p.dump_path = DUMP_NONE;
    p.export_path = EXPORT_SLOW;
    p.line_path = LINE_NONE;
    return p;
  }
  p.size = item_value_size(item);
  p.pad = item_pad_size(item);
  p.step = p.size + p.pad;
  p.reverse = (item.flags & F_REVERSE) != 0 && p.size > 1;
  if (p.value_kind == KIND_INTEGER) {
    p.form = &integer_forms[item.type];
    p.fixed = item.width >= type_widths[item.type];
    int widest = item.width > type_widths[item.type] ? item.width
                                                     : type_widths[item.type];
    // Below 2^32 times below 2^31: the product cannot overflow.
    if (item.width >= 0 && item.count > 0 && item.separators >= 0)
      p.room = ((int64_t)widest + item.separators) * item.count;
    p.range = integer_range(item.type);
    p.unsigned_most = p.range.positive_limit < p.range.most
                          ? p.range.positive_limit
                          : p.range.most;
  }
  p.dump_path = dump_path(item, &p);
  p.export_path = export_path(item, p);
  p.line_path = line_path(item);
  return p;
}

static int is_integer_path(int path) {
  return path == DUMP_HEX_RUN || path == DUMP_WORD || path == DUMP_INTEGER ||
         path == DUMP_DECIMAL32 || path == DUMP_DECIMAL64;
}

// 1 when a line of the format might not read back value for value, so that
// the line check must look at it. It always reads back when every value is a
// number whose text the writer takes whole: an integer within its width (or
// of no width limit), a float, a double or a ten-byte value, each followed by
// a separator (the line end follows the last). Characters, strings and
// six-byte reals (whose largest values can round past their range) and
// values run together are checked.
static int line_needs_check(const RecordFormat& format, int item_count) {
  for (int i = 0; i < item_count; ++i) {
    const FormatItem& item = format.items[i];
    int last = i == item_count - 1;
    if (item.separators < 1 && !(last && item.count == 1)) return 1;
    if (!type_kinds[item.type].reads_back) return 1;
    if (is_kind(item.type, KIND_INTEGER) && item.width != 0 &&
        item.width < type_widths[item.type])
      return 1;
  }
  return 0;
}

// The longest line that a record of the format can show, or -1 when that
// passes PIPE_LINE_MOST. Its values are as wide as printf makes them: a
// floating value has the digits before the point of its type's largest
// value, its sign, point and precision (its exponent form is never longer),
// a string as many characters as its length field or its item allow.
static int64_t line_bound(const RecordFormat& format, int item_count) {
  int64_t total = 0;
  for (int i = 0; i < item_count; ++i) {
    const FormatItem& item = format.items[i];
    int64_t width = item.width < 0 ? -(int64_t)item.width : item.width;
    int64_t separators = item.separators > 0 ? item.separators : 0;
    int64_t count = item.count > 0 ? item.count : 0;
    int64_t value;
    if (is_kind(item.type, KIND_STRING)) {
      // A variable string takes as many as its length field can count, or
      // MAX_VAR_STRING without one.
      const int length_size = type_kinds[item.type].length_size;
      int64_t chars = count;
      if (item.count == 1) {
        chars = length_size == 0 ? (int64_t)MAX_VAR_STRING
                                 : ((int64_t)1 << (8 * length_size)) - 1;
      }
      total += 2 + (width > chars ? width : chars) + separators;
    } else {
      if (item.type == T_IGNORE) {
        value = 0;
        total += width;
      } else if (is_kind(item.type, KIND_FLOATING)) {
        int64_t text = type_kinds[item.type].whole_digits + 8 +
                       (item.precision > 0 ? item.precision : 0);
        value = width > text ? width : text;
      } else {
        int64_t text = type_widths[item.type];
        value = width > text ? width : text;
      }
      total += count * (value + separators);
    }
    if (total > PIPE_LINE_MOST) return -1;
  }
  return total;
}

void make_record_plan(const RecordFormat& format, RecordPlan* plan) {
  *plan = RecordPlan{};
  plan->format = &format;
  const int items = format.item_count < MAX_FORMAT_ITEMS ? format.item_count
                                                         : MAX_FORMAT_ITEMS;
  plan->item_count = items < 0 ? 0 : items;
  plan->text_size = format.text_size < 1 ? 1 : format.text_size;

  int64_t offset = 0;   // -1 once a string has come
  int64_t room = 0;     // of the integer items
  size_t values = 0;    // on the export's fast path
  int64_t line_bytes = 0;
  int export_fast = 1;
  int line_pass = 1;
  for (int i = 0; i < plan->item_count; ++i) {
    const FormatItem& item = format.items[i];
    PlanItem& p = plan->items[i];
    p = plan_item(item);
    p.offset = offset;
    if (item.count_from != 0) plan->counted = 1;
    if (p.value_kind == KIND_STRING || item.count_from != 0) {
      offset = -1;
    } else if (offset >= 0 && item.count > 0) {
      offset += (int64_t)p.step * item.count;
    }
    if (item.name[0] != '\0') plan->named = 1;
    if (item.type == T_IGNORE) {
      plan->ignored_bytes += item.count;
    } else {
      plan->reads_text = 1;
    }
    if (is_integer_path(p.dump_path)) {
      room += p.room;
    } else if (p.dump_path != DUMP_NONE && p.dump_path != DUMP_SKIP) {
      plan->can_widen = 1;
    }
    if (p.export_path == EXPORT_SLOW) export_fast = 0;
    if (p.export_path != EXPORT_SKIP) values += (size_t)item.count;
    if (p.line_path == LINE_NONE) line_pass = 0;
    if (p.line_path >= LINE_F16) plan->line_floating = 1;
    line_bytes += (int64_t)item.count * p.size;
    if (line_bytes > LINE_RECORD_BYTES) line_pass = 0;
  }
  plan->record_bytes = offset;
  if (room > plan->text_size - 1) plan->can_widen = 1;

  // A line of integers ends in a digit of its last value, since integer
  // fields are right-aligned: its trailing blanks are that item's
  // separators, known here.
  plan->integers_only = plan->item_count > 0 && !plan->can_widen;
  for (int i = 0; i < plan->item_count; ++i) {
    if (!is_integer_path(plan->items[i].dump_path)) plan->integers_only = 0;
  }
  if (plan->integers_only)
    plan->trim = plan->items[plan->item_count - 1].separators;

  plan->needs_check = line_needs_check(format, plan->item_count);
  plan->line_bound = line_bound(format, plan->item_count);
  // Counts from fields: each record has its own size and line, and no pass
  // is read a line at a time.
  if (plan->counted) {
    plan->line_bound = -1;
    line_pass = 0;
  }

  // A record too long for the output's buffer takes the export's general
  // way.
  if (plan->record_bytes > 0 && export_fast &&
      values <= (OUT_BUFFER_SIZE / 2) / EXPORT_VALUE_ROOM) {
    plan->export_fast = 1;
    plan->export_text = values * EXPORT_VALUE_ROOM + 8;
  }
  if (line_pass) plan->line_bytes = (int)line_bytes;
}

void make_record_plans(const RecordFormat* formats, int count,
                       RecordPlan* plans) {
  for (int f = 0; f < count; ++f) make_record_plan(formats[f], &plans[f]);
}

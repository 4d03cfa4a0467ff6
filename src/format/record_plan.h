// record_plan.h - a record format compiled once: RecordPlan, read by every
// direction (the record dump, the export, the writer and its line pass, the
// line check of formatted mode).
//
// A parsed RecordFormat says what the user wrote; its plan says what that
// comes to: each item's bytes (value size, step, pad, byte order, offset in
// a fixed record), its text (width, room, separator), and which fast path
// each direction may take for it. Each direction reads these facts here
// rather than working them out from the format again, so that a fact has
// one home and a new item type one place to state it.
//
// A plan is made once per run and only read afterwards: it holds no buffer
// and no state, so several threads may read one plan at once. It points at
// the format it was made from, which must outlive it.
#ifndef QJ_FORMAT_RECORD_PLAN_H_
#define QJ_FORMAT_RECORD_PLAN_H_

#include <cstddef>
#include <cstdint>

#include "format/item_tables.h"
#include "format/record_format.h"

// How the record dump shows an item from bytes at hand.
enum DumpPath {
  DUMP_NONE,       // a string: not shown from the plan
  DUMP_HEX_RUN,    // hex in exactly its digits, one separator
  DUMP_WORD,       // a 16-bit decimal
  DUMP_INTEGER,    // any other integer
  DUMP_DECIMAL32,  // a 32-bit decimal
  DUMP_DECIMAL64,  // a 64-bit decimal
  DUMP_FLOATING,   // a half, a float or a double
  DUMP_SKIP,       // ignored bytes that show nothing (no width, separator)
  DUMP_OTHER,      // value by value, the general way
};

// How the export shows an item on its fast path (a record at hand).
enum ExportPath {
  EXPORT_SKIP,     // ignored bytes, or an item of no values
  EXPORT_INTEGER,  // integers of 1 to 4 bytes
  EXPORT_QUAD,     // 64-bit integers
  EXPORT_WORD,     // 16-bit integers, on a little-endian processor
  EXPORT_HALF,
  EXPORT_FLOAT,
  EXPORT_DOUBLE,
  EXPORT_SLOW,     // none of these: the format takes the general way
};

// How the writer's line pass reads an item.
enum LinePath {
  LINE_NONE,  // not read a line at a time: the format takes the scans
  LINE_DECIMAL,
  LINE_HEX,
  LINE_F16,
  LINE_F32,
  LINE_F64,
};

// Most bytes of one pass read a line at a time.
enum { LINE_RECORD_BYTES = 512 };

// One item of a format, compiled.
struct PlanItem {
  const FormatItem* item;  // as parsed
  const char* name;        // the item's name; "" for an unnamed item
  int type;                // ItemType
  int value_kind;          // ValueKind
  int count;               // item->count (0 for an item counted by a
                           // field: see item->count_from)
  int size;                // bytes of one value (0 for a string)
  int pad;                 // pad bytes after each value (a "G" value's two)
  int step;                // bytes from one value to the next: size + pad
  int reverse;             // most significant byte first, size 2 or more
  int64_t offset;          // of the first value in the record; -1 after a
                           // string or a counted item, whose bytes vary
  int width;               // item->width
  int precision;           // item->precision
  int zero;                // F_ZERO
  int exp;                 // F_EXP
  int blank;               // a floating value's trailing zeros show blank
  int fixed;               // an integer's field is always `width` long
  int separators;          // item->separators
  char separator;          // ' ', or '\t' with F_TAB
  int unicode;             // F_UNICODE
  int length_size;         // a string's length field in bytes
  int64_t room;            // text all the values of an integer item take
  const IntegerForm* form;  // of an integer item, else null
  int dump_path;           // DumpPath
  int wide;                // DUMP_DECIMAL32 whose field always takes width
  int export_path;         // ExportPath
  int line_path;           // LinePath
  int line_width;          // most characters of an integer's text (the
                           // width, or no limit)
  IntegerRange range;      // of an integer item
  uint64_t unsigned_most;  // largest magnitude without a sign
};

// A format, compiled.
struct RecordPlan {
  const RecordFormat* format;
  int item_count;           // items in use, at most MAX_FORMAT_ITEMS
  int64_t record_bytes;     // bytes of one record; -1 when it holds a
                            // string or counted is set
  int counted;              // an item takes its count from an earlier field
                            // of each record, so records vary in size and
                            // line_bound is -1
  int64_t text_size;        // bytes of the text buffer of a line (1 or more)
  int reads_text;           // an item other than T_IGNORE
  int named;                // an item has a name
  int64_t ignored_bytes;    // bytes the T_IGNORE items of one pass take
  int can_widen;            // a line may reach text_size: check each item
  int integers_only;        // integer items alone, and no line widens
  int trim;                 // the last item's separators, for integers_only
  int needs_check;          // a formatted line might not read back as its
                            // values, so the line check must look at it
  int64_t line_bound;       // the longest line a record shows, or -1 past
                            // PIPE_LINE_MOST
  int export_fast;          // every item has an export path other than
                            // EXPORT_SLOW, and a record fits export_text
  size_t export_text;       // room for any record's export on the fast path
  int line_bytes;           // bytes of a pass read a line at a time; 0: the
                            // format is not read that way
  int line_floating;        // an item read a line at a time is floating
  // Last, so that the facts above and the first items lie together however
  // many items a plan may hold.
  PlanItem items[MAX_FORMAT_ITEMS];
};

// Room for the text of one value on the export's fast path: its longest
// text, its separator, and slack for the fixed stores of its 16-bit loop.
inline constexpr size_t EXPORT_VALUE_ROOM = 40;

// The most bytes of text that the line buffers of one record dump hold
// together: each format's text_size, and what its lines grow to. Formats
// that ask for more are refused, and a line that would grow past it stops
// the dump, so that a dump's memory stays well below 64 MiB whatever widths
// and counts its formats give.
inline constexpr int64_t DUMP_TEXT_MOST = 32 << 20;

// Longest line for which line_bound is worked out.
inline constexpr int64_t PIPE_LINE_MOST = 16 << 20;

// Works out *plan for `format` (which must outlive the plan).
void make_record_plan(const RecordFormat& format, RecordPlan* plan);

// make_record_plan for formats[0..count), into plans[0..count).
void make_record_plans(const RecordFormat* formats, int count,
                       RecordPlan* plans);

#endif  // QJ_FORMAT_RECORD_PLAN_H_

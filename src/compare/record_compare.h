// record_compare.h - two binaries compared record by record: where each
// record of a run of record formats stands, and which of its values differ.
//
// The records follow one another from the compare's first offset as the
// record dump reads them: one use of each format in order (a record
// group), each use `repeat` passes, each pass a record. Only formats whose
// records have a fixed size are compared this way (a string's length
// varies), so a record stands at the same offset in both files and the one
// that holds a given byte is found by arithmetic, without reading the
// records before it.
#ifndef QJ_COMPARE_RECORD_COMPARE_H_
#define QJ_COMPARE_RECORD_COMPARE_H_

#include <cstdint>

#include "format/record_format.h"
#include "format/record_plan.h"

struct RecordLayout {
  const RecordFormat* formats;
  int format_count;
  RecordPlan plans[MAX_RECORDS];      // of the formats
  int64_t record_bytes[MAX_RECORDS];  // one pass of each format
  int64_t group_bytes;                // a record group
  int64_t group_records;              // passes in a record group
  int64_t largest_record;             // the most bytes of one pass
};

enum LayoutResult {
  LAYOUT_DONE = 0,
  LAYOUT_STRING = 1,     // a format holds a string
  LAYOUT_TOO_LARGE = 2,  // a record group passes 2^48 bytes
  LAYOUT_COUNTED = 3,    // a format takes a count from a field ("{n}"), so
                         // its records vary in size too
};

// Works out the layout of the formats (which must outlive it). Returns a
// LayoutResult.
int plan_record_layout(const RecordFormat* formats, int format_count,
                       RecordLayout* layout);

// The record that holds a byte: where it starts, its size, its number
// (from 1) and its format.
struct RecordPlace {
  int64_t start;
  int64_t bytes;
  int64_t record;
  int format;
};

// The record that holds the byte at `offset`, for records that begin at
// `origin` (offset >= origin).
RecordPlace record_at(const RecordLayout* layout, int64_t origin,
                      int64_t offset);

// One value that differs, or the bytes of a record that a file ends inside
// (item 0, which has no values).
struct ValueDifference {
  int64_t offset;
  int64_t record;
  int item;                       // from 1; 0 for the bytes of a cut record
  int number;                     // the value of a counted item, from 1; else 0
  const FormatItem* format_item;  // null for a cut record
  const unsigned char* old_bytes;  // in the file's order
  const unsigned char* new_bytes;
  int64_t length;  // bytes of the value, its pad bytes included
};

// Compares each value of the record at `place` in a[] and b[] (place.bytes
// each) as bytes, and hands each one that differs to `take`, in offset
// order. The bytes of "i" items are not values and are not compared; the
// two pad bytes of a "G" value are compared with it. Returns how many
// values differ.
int64_t compare_record(const RecordLayout* layout, const RecordPlace* place,
                       const unsigned char* a, const unsigned char* b,
                       void (*take)(void* context,
                                    const ValueDifference* difference),
                       void* context);

#endif  // QJ_COMPARE_RECORD_COMPARE_H_

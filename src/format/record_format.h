// record_format.h - the parsed form of a record format: RecordFormat,
// FormatItem, the type codes and the item flags.
//
// A record format describes one line of record text and the run of bytes it
// stands for. The type codes index the tables of item_tables.h, which tell
// them apart: T_S8 to T_X64 are integers (signed, unsigned and hex, each
// group in the widths 8, 16, 24, 32 and 64 bits), T_F16 to T_F80 floating
// values, T_CHAR a character, T_STRZ to T_STR32 strings. The codes are
// internal: a format is stored as its text, so they may be renumbered, as
// long as the tables follow.
#ifndef QJ_FORMAT_RECORD_FORMAT_H_
#define QJ_FORMAT_RECORD_FORMAT_H_

enum {
  MAX_RECORDS = 20,        // record formats one run holds
  MAX_ITEMS = 20,          // items in one record format of the command
                           // line or a formatted file's header
  MAX_FORMAT_ITEMS = 64,   // items a RecordFormat holds, for the callers
                           // that ask for more than MAX_ITEMS (layouts)
  DEFAULT_PRECISION = 3,   // decimals of a floating value
  MAX_VAR_STRING = 1040,   // most characters of a variable-length string
  MAX_ITEM_NAME = 64,      // most characters of an item's name
  // The most bytes of values one record may hold: a record is read and
  // written whole, so a format past it would only fill memory or grow a file
  // without bound. Ignored bytes are only passed over, and do not count.
  MAX_RECORD_BYTES = 16 << 20,
};

enum ItemType {
  T_IGNORE = 0,
  T_S8, T_S16, T_S24, T_S32, T_S64,  // signed decimal
  T_U8, T_U16, T_U24, T_U32, T_U64,  // unsigned decimal
  T_X8, T_X16, T_X24, T_X32, T_X64,  // hexadecimal
  T_F16, T_F32, T_REAL48, T_F64, T_F80,
  T_CHAR,
  T_STRZ, T_STR8, T_STR16, T_STR32,
  TYPE_COUNT,  // codes in all: the rows of every table by type code
};

// Item flags.
enum : unsigned {
  F_ZERO = 0x01,     // leading zeros up to the width
  F_PAD2 = 0x02,     // two pad bytes follow a ten-byte value ("G")
  F_TAB = 0x04,      // separators are tabs, not spaces
  F_UNICODE = 0x08,  // characters are two-byte units
  F_REVERSE = 0x10,  // most significant byte first
  F_EXP = 0x20,      // floating values with an exponent
};

struct FormatItem {
  int count;       // values of the type, or the field length of a string
  int type;        // ItemType
  int width;       // least characters a value takes in record text
  int precision;   // decimals of a floating value
  int separators;  // separator characters after each value
  unsigned flags;  // item flags
  char name[MAX_ITEM_NAME + 1];  // "name=" before the item; "" for none
  // 1 + the index of the earlier item of the same format whose value, in
  // each record, is this item's count ("{name}" where a count stands); its
  // `count` is then 0. 0: the count is `count`.
  int count_from;
};

struct RecordFormat {
  int repeat;       // passes of the item list each time the format is used
  int item_count;   // items in use
  FormatItem items[MAX_FORMAT_ITEMS];
  long long text_size;  // bytes of the text buffer for one line
};

#endif  // QJ_FORMAT_RECORD_FORMAT_H_

// settings.h - the settings of a run that the dump and the writer read: the
// command line fills one, and the driver hands it down by const pointer.
#ifndef QJ_BASE_SETTINGS_H_
#define QJ_BASE_SETTINGS_H_

struct Settings {
  int hex_mode = 0;        // 1: the hex dump shows its byte columns
  int char_mode = 0;       // character column: 0 none, 1 alnum, 2 ASCII, 3 all
  int line_width = 16;     // bytes per hex-dump line
  int show_offsets = 0;    // 1: offsets are shown (hex and record dumps)
  int formatted_mode = 0;  // 1: formatted record files are written and read
  unsigned default_item_flags = 0;  // flags every new FormatItem starts from
  int hex_colour = 0;      // 1: the dump is coloured (set for one input)
};

// What char_mode asks the hex dump's character column to show.
enum CharMode {
  CHARS_NONE = 0,
  CHARS_ALNUM = 1,
  CHARS_ASCII = 2,
  CHARS_ALL = 3,
};

// The character column of `settings`: their CharMode, CHARS_NONE for a
// char_mode outside CHARS_ALNUM to CHARS_ALL, which shows no column.
inline int char_column(const Settings* settings) {
  const int mode = settings->char_mode;
  return mode >= CHARS_ALNUM && mode <= CHARS_ALL ? mode : CHARS_NONE;
}

#endif  // QJ_BASE_SETTINGS_H_

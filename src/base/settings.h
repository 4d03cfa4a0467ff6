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

#endif  // QJ_BASE_SETTINGS_H_

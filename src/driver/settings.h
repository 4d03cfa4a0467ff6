// settings.h - the process-wide settings that the command line sets and the
// dump and write code reads.
#ifndef QJ_DRIVER_SETTINGS_H_
#define QJ_DRIVER_SETTINGS_H_

#include <cstdint>

extern int hex_mode;        // 1: the hex dump shows its byte columns
extern int char_mode;       // character column: 0 none, 1 alnum, 2 ASCII, 3 all
extern int line_width;      // bytes per hex-dump line
extern int show_offsets;    // 1: offsets are shown (hex and record dumps)
extern int formatted_mode;  // 1: formatted record files are written and read
extern unsigned default_item_flags;  // flags every new FormatItem starts from
extern unsigned char* line_buffer;   // line_width bytes, one hex-dump line
extern int64_t text_line;   // text line being read in the write direction

#endif  // QJ_DRIVER_SETTINGS_H_

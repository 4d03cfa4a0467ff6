// layout_run.h - qj --layout: a file dumped as the sections of a layout
// (.qjl), as record text under a title per section, as the self-contained
// text of -f, or as JSON or CSV for other programs.
#ifndef QJ_DRIVER_LAYOUT_RUN_H_
#define QJ_DRIVER_LAYOUT_RUN_H_

#include <cstddef>
#include <cstdint>

#include "driver/command_line.h"
#include "format/record_format.h"
#include "layout/layout.h"

// A layout read and parsed once for the run, with each section's record
// format parsed for the dump (names and "{field}" counts kept).
struct LoadedLayout {
  Layout layout;
  RecordFormat formats[MAX_LAYOUT_SECTIONS];
  int only_section;  // the section --section names, or -1 for all
};

// Parses the layout text[0..length) of the file `name` and each section's
// format into *loaded (zeroed by the caller), with only_section the section
// called `section_name` (null: -1, all). With `keeps_lines` (a text dump,
// -f or --edit: each section's lines go through a line buffer) a section
// whose lines could pass DUMP_TEXT_MOST is refused; JSON and CSV keep no
// line and take it. Returns 1, or 0 after the message on stderr
// ("NAME:LINE: what").
int make_loaded_layout(LoadedLayout* loaded, const char* name, const char* text,
                       size_t length, const char* section_name,
                       int keeps_lines);

// Reads the layout file that options->layout_name names, whole, parses it
// and its formats into a malloc'd options->layout, before any file is
// opened. Returns -1 to go on, else the exit status after the message
// ("FILE:LINE: what").
int load_layout(RunOptions* options);

// Frees options->layout.
void free_layout(RunOptions* options);

// Dumps each named file (argv[first_file..last_file]) through the layout:
// to standard output, or with -f into a text beside it. Returns the exit
// status: 0, or 2 when a file could not be used or did not fit the layout
// (the others are still dumped), 3 when memory ran out.
int run_layout(RunOptions* options, char** argv);

// The -f text of `name` through the layout, into the file `text_name`, for
// an edit. Returns STATUS_OK, else the exit status after the message.
int dump_layout_for_edit(const char* name, const char* text_name,
                         RunOptions* options);

#endif  // QJ_DRIVER_LAYOUT_RUN_H_

// command_line.h - reads the whole command line into the settings and
// RunOptions, before any file is opened.
#ifndef QJ_DRIVER_COMMAND_LINE_H_
#define QJ_DRIVER_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "dump/hex_dump.h"
#include "format/record_format.h"

// A growing zero-terminated text (the header's option text has no limit).
struct GrowingText {
  char* text;       // null until something is appended
  size_t length;
  size_t capacity;
};

// What the driver needs for the run, the settings among it; owned by main.
struct RunOptions {
  // What the dump and the writer read, handed down to them by const pointer.
  Settings settings;

  // Room for MAX_RECORDS formats, had when the first one is parsed (see
  // new_format_slot): a hex dump touches none of its pages.
  RecordFormat* formats;
  int format_count;
  int write_mode;       // 1 after -w
  int offsets_option;   // 1 after -o: inverts the default of show_offsets
  int char_choice;      // character column when shown: 1 -a, 3 -A, else 2
  int64_t start_offset;
  int64_t display_count;  // bytes or record groups; negative: no limit
  int first_file;       // index of the first file name in argv; 0: none
  int last_file;
  GrowingText option_text;  // " -r<format>" and " -~" for a header
  int x_given;          // -x was given
  int c_given;          // -c was given
  const char* spaced_format;  // a -r text that holds white space, if any

  // Long options of the dump's presentation; 0 is each one's default.
  int progress_option;  // 1 after --progress, -1 after --no-progress
  int record_export;    // RECORD_EXPORT_JSON or _CSV after --json, --csv
  int colour_option;    // COLOUR_ALWAYS or COLOUR_NEVER; 0 auto
  int squeeze;          // 1 after --squeeze: runs of like lines as "*"
  int threads;          // N after --threads=N; 0: the default
  int recover_mode;     // 1 after --recover: undo interrupted writes
  int dry_run;          // 1 after --dry-run: a write lists its changes only

  int edit_mode;        // 1 after --edit: dump, editor, write back

  int compare_mode;     // COMPARE_FILES after --compare, COMPARE_STDIN
                        // after --compare=- (standard input is the first)
  int quiet;            // 1 after --quiet: a compare prints nothing

  // qj --find: the pattern's text (null: no search) and what reads it, and
  // the range and the count kept apart, since a dump lets the last of +A-B
  // and =N set display_count.
  const char* find_text;
  unsigned find_item_flags;  // default_item_flags where --find stood
  int find_ignore_case;      // 1 after --find-ignore-case
  int count_only;            // 1 after --count
  int64_t range_count;       // bytes of the last +A-B; -1: none
  int count_given;           // 1 after =N, whose value is count_value
  int64_t count_value;

  // qj --layout FILE: the layout file's name (null: none), the one section
  // that --section NAME shows (null: all), and the layout once read, before
  // any file is opened (malloc'd by load_layout, see layout_run.h).
  const char* layout_name;
  const char* section_name;
  struct LoadedLayout* layout;

  // The hex dumps' room for a line, had before any file is opened.
  HexContext hex;
};

enum { COMPARE_FILES = 1, COMPARE_STDIN = 2 };

enum { RECORD_EXPORT_JSON = 1, RECORD_EXPORT_CSV = 2 };
enum { COLOUR_ALWAYS = 1, COLOUR_NEVER = 2 };

// Sets *options to its initial values.
void init_run_options(RunOptions* options);

// Reads argv (moving file names together), sets options->settings, settles
// the display modes and makes the dump's room for a line of line_width
// bytes (hex_line_room). Returns -1 when the run goes on
// to the files, else the exit status to end with (after the usage or
// version text, or a message on stderr).
int read_command_line(int argc, char** argv, RunOptions* options);

// The zeroed format at formats[format_count], for the parser to fill (the
// caller checks format_count < MAX_RECORDS, and counts it once it parsed).
// Returns null, after the message, when memory runs out.
RecordFormat* new_format_slot(RunOptions* options);

// Frees what *options holds on the heap (the formats, the option text);
// the layout is the caller's (free_layout).
void free_run_options(RunOptions* options);

// Appends text to a GrowingText. Returns 0 when memory runs out.
int append_text(GrowingText* growing, const char* text);

#endif  // QJ_DRIVER_COMMAND_LINE_H_

// layout_write.h - the text of -f --layout written back into its binary:
// every section where its header says it was dumped, all sections or
// nothing, through one journal; or, for a dry run, its changes listed.
#ifndef QJ_DRIVER_LAYOUT_WRITE_H_
#define QJ_DRIVER_LAYOUT_WRITE_H_

#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "driver/in_place_write.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// What a write of a layout's text goes by.
struct LayoutWrite {
  const char* text_name;     // for messages
  const Settings* settings;  // formatted_mode set
  // The binary the text must name (an edit's), or null: the one its
  // headers name, which is then opened, checked and locked here.
  const char* binary_name;
  FILE* binary;        // with binary_name: open for update, locked
  OutStream* listing;  // a dry run: the changes are listed here and
                       // nothing is written; else null
  FILE* text_file;     // the text's own file, or null: a binary that
                       // is the text itself is refused
};

// Reads the whole text from `text` (at its start, whose first line is
// "# layout ..."): each section's title, its header (the binary, its offset
// and its one format) and its record lines. Every header must name the same
// binary. The whole text is checked against the binary first: a value
// whose text is unedited changes nothing, a change past the records that
// its section's title counts (or past the binary's end) is the text's
// error, and any error writes nothing. Then the present bytes of every
// change go to one journal, which is committed before the binary is
// patched. Returns the exit status after the messages: STATUS_OK,
// STATUS_RECORD_TEXT for a bad text, STATUS_FILE when a file could not be
// used, STATUS_MEMORY. *counts (may be null) gets the values and records
// that change.
int write_layout_text(InStream* text, const LayoutWrite* how,
                      InPlaceCounts* counts);

#endif  // QJ_DRIVER_LAYOUT_WRITE_H_

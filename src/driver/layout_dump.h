// layout_dump.h - one binary file dumped through a layout: each section
// resolved from the fields dumped before it, then shown in one of the
// layout's styles.
#ifndef QJ_DRIVER_LAYOUT_DUMP_H_
#define QJ_DRIVER_LAYOUT_DUMP_H_

#include <cstdint>

#include "base/settings.h"
#include "driver/layout_run.h"
#include "dump/hex_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

enum LayoutStyle {
  LAYOUT_TEXT,       // record text, a title line before each section
  LAYOUT_FORMATTED,  // the text of -f: a header line of each section's
                     // place and format after its title
  LAYOUT_JSON,       // one JSON object for the file, keyed by section
  LAYOUT_CSV,        // one CSV table per section
};

// What one file's dump goes by.
struct LayoutDumpHow {
  const LoadedLayout* loaded;
  const char* name;  // the binary as titles and messages name it
  int style;         // LayoutStyle
  const Settings* settings;
  HexContext* hex;  // for the hex lines of cut records
};

// The first line of the text of -f --layout: it marks a text whose sections
// each carry their own header.
#define LAYOUT_TEXT_MARK "# layout "
// The start of each section's title line.
#define LAYOUT_TITLE_MARK "# section "

// Dumps the file that `in` reads (a regular file of `file_size` bytes, at
// its start) onto `out`, section by section. A section that the file does
// not hold (outside it, a count past its end, a field it ends before) gets
// "NAME: FILE:LINE: what" on stderr; the records of it that the file holds
// are still shown (but for LAYOUT_FORMATTED, whose text is to be dropped),
// then "NAME: stopped at OFFSET in section S." and the sections after it
// are not shown. Returns STATUS_OK; STATUS_FILE after such a message or a
// read error; STATUS_MEMORY after its message.
int dump_through_layout(const LayoutDumpHow* how, InStream* in,
                        int64_t file_size, OutStream* out);

#endif  // QJ_DRIVER_LAYOUT_DUMP_H_

// in_place_write.h - the write of a formatted file back into its binary, in
// place: only real files, locked, with an undo journal, so that a crash
// leaves the binary either as it was or as the text makes it.
#ifndef QJ_DRIVER_IN_PLACE_WRITE_H_
#define QJ_DRIVER_IN_PLACE_WRITE_H_

#include <cstdint>
#include <cstdio>

#include "driver/command_line.h"
#include "format/record_plan.h"
#include "platform/in_stream.h"

// The outcome of preparing or making a write.
enum {
  IN_PLACE_DONE = 0,
  IN_PLACE_FAILED = 1,        // nothing was done (message given)
  IN_PLACE_WRITE_FAILED = 2,  // the binary could not be written as asked
  IN_PLACE_TEXT_FAILED = 3,   // the text is wrong: nothing was written
};

// What an in-place write goes by.
struct InPlaceWrite {
  const RunOptions* options;  // the formats, or none for hex text
  const RecordPlan* plans;    // the formats compiled, options->format_count
  const char* text_name;      // for messages about the text
  const char* binary_name;
  int64_t start_offset;       // where the text's first byte goes
  // When `bounded`, the text may change nothing from `range_end` on (an
  // edit of a range): a change there is a text error.
  int bounded;
  int64_t range_end;
};

// What a write changed.
struct InPlaceCounts {
  int64_t values;
  int64_t records;
};

// 1 when `name` may be opened to be patched: it does not exist, or it is a
// regular file or a block device. Else 0 after "%s: not a regular file.".
int can_patch_name(const char* name);

// Makes the open binary ready to be patched: checks what it is, locks it
// against other qj writers and undoes an interrupted write that its journal
// tells of. IN_PLACE_DONE, or IN_PLACE_FAILED after the message (the file
// is untouched then, but for a restore that could not be finished).
int prepare_in_place(FILE* binary, const char* binary_name);

// Reads the whole text (hex, or records of how->options->formats) and
// writes what it stands for into `binary` (open for update, prepared and
// locked). Nothing in the binary changes unless the whole text is good, and
// only the values whose text was edited change: their present bytes go
// first to the journal, which is committed; then the binary is patched and
// synced, and the journal removed. The text is read once, into the set of
// ranges that change, held in bounded memory (a change log that spills to a
// temporary file); record text journals each change as it is found.
// Returns an IN_PLACE outcome after its message; for IN_PLACE_TEXT_FAILED
// *text_status is the writer's status. A failed patch is undone at once
// from the journal. When `counts` is not
// null it gets the values (bytes of hex text) and the records (lines of hex
// text) that the write changed.
int write_in_place(InStream* text, const InPlaceWrite* how, FILE* binary,
                   int* text_status, InPlaceCounts* counts);

struct UndoJournal;

// The journal's protocol once its entries are added (journal_begin and
// journal_add done): the journal is committed, `patch(context)` writes the
// binary (1 when it did), the binary is synced, and the journal removed,
// unless the binary's size is not `size_after` then (another program cut or
// grew it: the journal is kept). A patch or sync that fails is undone from
// the journal. Returns an IN_PLACE outcome after its message.
int commit_and_patch(UndoJournal* journal, FILE* binary,
                     const char* binary_name, int64_t size_after,
                     int (*patch)(void*), void* context);

// qj --recover: undoes the interrupted write of each named binary. Returns
// the exit status.
int recover_file(const char* name);

// The warning of a dump whose input has a journal: its last write was
// interrupted. Says nothing when there is none.
void warn_of_journal(const char* name);

#endif  // QJ_DRIVER_IN_PLACE_WRITE_H_

// in_place_write.h - the write of a formatted file back into its binary, in
// place: only real files, locked, with an undo journal, so that a crash
// leaves the binary either as it was or as the text makes it.
#ifndef QJ_DRIVER_IN_PLACE_WRITE_H_
#define QJ_DRIVER_IN_PLACE_WRITE_H_

#include <cstdint>
#include <cstdio>

#include "driver/command_line.h"
#include "platform/in_stream.h"

// The outcome of preparing or making a write.
enum { IN_PLACE_DONE = 0, IN_PLACE_FAILED = 1, IN_PLACE_WRITE_FAILED = 2 };

// 1 when `name` may be opened to be patched: it does not exist, or it is a
// regular file or a block device. Else 0 after "%s: not a regular file.".
int can_patch_name(const char* name);

// Makes the open binary ready to be patched: checks what it is, locks it
// against other qj writers and undoes an interrupted write that its journal
// tells of. IN_PLACE_DONE, or IN_PLACE_FAILED after the message (the file
// is untouched then, but for a restore that could not be finished).
int prepare_in_place(FILE* binary, const char* binary_name);

// Reads the whole text (hex, or records of options->formats) and writes
// what it stands for into `binary` from `start_offset`. The text is first
// read into the set of ranges whose bytes change; their present bytes go
// to the journal, which is committed; then the binary is patched, synced,
// and the journal removed. A run ended inside the writer (an error in the
// text) still writes, the same way, what the text held up to the error.
// Returns IN_PLACE_DONE or IN_PLACE_WRITE_FAILED after the message; a
// failed patch is undone at once from the journal.
int write_in_place(InStream* text, const RunOptions* options, FILE* binary,
                   const char* binary_name, int64_t start_offset);

// qj --recover: undoes the interrupted write of each named binary. Returns
// the exit status.
int recover_file(const char* name);

// The warning of a dump whose input has a journal: its last write was
// interrupted. Says nothing when there is none.
void warn_of_journal(const char* name);

#endif  // QJ_DRIVER_IN_PLACE_WRITE_H_

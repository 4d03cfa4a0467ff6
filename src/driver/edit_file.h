// edit_file.h - qj --edit: a file's records (or hex) in the user's editor,
// written back once the edited text is good.
#ifndef QJ_DRIVER_EDIT_FILE_H_
#define QJ_DRIVER_EDIT_FILE_H_

#include "driver/command_line.h"

// Dumps the range of `name` in formatted mode into a private temporary
// file, runs the editor on it and writes back only what was changed, all or
// nothing; on an error in the text, a terminal is asked whether to edit
// again. The binary stays locked against other qj writers all along.
// Returns the exit status.
int edit_file(const char* name, RunOptions* options);

#endif  // QJ_DRIVER_EDIT_FILE_H_

// file_loop.h - the loop over the inputs in the dump and the write direction.
#ifndef QJ_DRIVER_FILE_LOOP_H_
#define QJ_DRIVER_FILE_LOOP_H_

#include "driver/command_line.h"

// Dumps or writes each named file in turn (argv[first_file..last_file]), or
// standard input once when none is named. Returns the exit status: 2 when
// the only input failed or any output could not be written; the status of
// an error that ends the run (1, 3 or 4: the other files are not taken);
// else 0.
int run_files(RunOptions* options, char** argv);

// The -f dump of the named file (its range and formats as the options give
// them) into the file `text_name`, for an edit; *shown_end gets the offset
// just past the bytes the text shows. Returns STATUS_OK when done; else the
// exit status of the run after the message.
int dump_for_edit(const char* name, const char* text_name, int64_t* shown_end,
                  RunOptions* options);

#endif  // QJ_DRIVER_FILE_LOOP_H_

// find_run.h - qj --find: where a pattern occurs in each input, and what
// the dump shows from there.
#ifndef QJ_DRIVER_FIND_RUN_H_
#define QJ_DRIVER_FIND_RUN_H_

#include "driver/command_line.h"

// Checks the options of a search once the command line is read: what
// cannot go with --find, and the options that go only with it. Returns -1
// when they go together, else STATUS_COMMAND_LINE after the message.
int check_find_options(const RunOptions* options);

// Searches each named file in turn (argv[first_file..last_file]), or
// standard input when none is named. Each occurrence prints a line with its
// offset (after the file's name and ":" when several are named), and then
// the records or the hex line dumped from there when -r, -x or -c asks;
// --count prints the number of occurrences of each input instead. Returns
// STATUS_OK when anything was found, STATUS_NOT_FOUND when nothing was,
// STATUS_FILE when an input could not be used or read or the output not be
// written (the other files are still searched), STATUS_COMMAND_LINE for a
// bad pattern and STATUS_MEMORY when memory ran out.
int run_find(RunOptions* options, char** argv);

#endif  // QJ_DRIVER_FIND_RUN_H_

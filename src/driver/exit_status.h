// exit_status.h - the way out of the run from deep inside.
#ifndef QJ_DRIVER_EXIT_STATUS_H_
#define QJ_DRIVER_EXIT_STATUS_H_

#include "base/exit_status.h"

// Ends the program normally: every open OutStream is flushed and its file
// closed first, so the bytes written so far stay in the output; but a new
// file beside a named text, still under its temporary name, is removed.
[[noreturn]] void end_run(int status);

// Ends the program at once: what the output streams still hold is lost.
[[noreturn]] void abandon_run(int status);

// Null in the program. When set, end_run and abandon_run call it first with
// the status, and it is not meant to return: a harness that runs the dump or
// the writer in-process jumps back out of the run with it, and then closes
// the streams it opened itself. Should it return, the run ends as usual.
extern void (*run_exit_hook)(int status);

#endif  // QJ_DRIVER_EXIT_STATUS_H_

// exit_status.h - the exit statuses of a run, and the way out from deep inside.
#ifndef QJ_DRIVER_EXIT_STATUS_H_
#define QJ_DRIVER_EXIT_STATUS_H_

enum ExitStatus {
  STATUS_OK = 0,
  STATUS_COMMAND_LINE = 1,  // a command-line error
  STATUS_FILE = 2,          // the input or its output cannot be used
  STATUS_MEMORY = 3,        // no memory, or a record line outgrew its buffer
  STATUS_RECORD_TEXT = 4,   // an error in the record text being written
};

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

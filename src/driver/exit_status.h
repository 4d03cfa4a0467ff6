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
// closed first, so the bytes written so far stay in the output.
[[noreturn]] void end_run(int status);

// Ends the program at once: what the output streams still hold is lost.
[[noreturn]] void abandon_run(int status);

#endif  // QJ_DRIVER_EXIT_STATUS_H_

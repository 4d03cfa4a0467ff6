// exit_status.h - the exit statuses of a run.
#ifndef QJ_BASE_EXIT_STATUS_H_
#define QJ_BASE_EXIT_STATUS_H_

enum ExitStatus {
  STATUS_OK = 0,
  STATUS_COMMAND_LINE = 1,  // a command-line error
  STATUS_FILE = 2,          // the input or its output cannot be used
  STATUS_MEMORY = 3,        // no memory, or a record line outgrew its buffer
  STATUS_RECORD_TEXT = 4,   // an error in the record text being written
  STATUS_NOT_FOUND = 5,     // qj --find found nothing
  STATUS_DIFFERENT = 6,     // --compare: the two files differ
};

#endif  // QJ_BASE_EXIT_STATUS_H_

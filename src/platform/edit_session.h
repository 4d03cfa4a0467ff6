// edit_session.h - what an edit in the user's editor needs from the system:
// a private temporary file that goes away whatever happens, the editor run
// as a child without a shell, and a file's size and modification time.
#ifndef QJ_PLATFORM_EDIT_SESSION_H_
#define QJ_PLATFORM_EDIT_SESSION_H_

#include <cstdint>

// Creates an empty file that only its owner may read or write (mode 0600),
// named "qj-XXXXXX.qjt" in the system's temporary folder ($TMPDIR, else
// /tmp; on Windows the folder GetTempPath gives). It is removed when the
// program ends, also by Ctrl-C or a hang-up, until
// remove_edit_temporary. Returns its name (owned here), or null when it
// could not be made.
const char* make_edit_temporary();

// Removes the temporary file now.
void remove_edit_temporary();

// 1 when `name` is a regular file (after links): a FIFO or a device in the
// text's place would hang or feed the read without end.
int is_regular_file(const char* name);

// Runs the program argv[0] (looked up in PATH; a script without "#!" run
// by /bin/sh, as execvp does) with the arguments, no shell between, and
// waits for it; Ctrl-C meanwhile is the editor's alone, and a signal that
// ends qj ends the editor too.
// Returns its exit status, or -1 when it could not be started or did not
// end normally.
int run_editor(char* const* argv);

// A file's size and modification time, to see whether it was changed.
struct FileStamp {
  int64_t size;
  int64_t seconds;
  int64_t nanoseconds;
};

// Fills *stamp; 0 when the file cannot be looked at.
int file_stamp(const char* name, FileStamp* stamp);

// The editor when neither VISUAL nor EDITOR is set.
const char* default_editor();

#endif  // QJ_PLATFORM_EDIT_SESSION_H_

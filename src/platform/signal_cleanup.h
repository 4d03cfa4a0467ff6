// signal_cleanup.h - what Ctrl-C, a hang-up or a kill (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) must not leave behind: the temporary files of the run
// (an output not yet renamed into place, a journal not yet committed, the
// text of an edit) and the editor it waits for. The handler removes the
// files, ends the editor, and then lets the signal do what it would have
// done. A committed journal is never among the files: it stays for the
// next qj, which puts the binary back as it was.
//
// A signal that was ignored when qj started (nohup, a background job of a
// shell without job control) stays ignored: whoever started qj asked for
// that.
#ifndef QJ_PLATFORM_SIGNAL_CLEANUP_H_
#define QJ_PLATFORM_SIGNAL_CLEANUP_H_

#ifndef _WIN32
#include <signal.h>
#endif

// The signals held off between making a temporary file and noting it, so
// that none comes in between and leaves the file behind (on Windows, where
// they cannot be held, nothing).
struct SignalHold {
#ifndef _WIN32
  sigset_t before;
#endif
  int held;
};

// Installs the handler (the first time) and holds the signals off.
void hold_signals(SignalHold* hold);

// Lets the signals in again; one that came meanwhile is handled now.
void release_signals(const SignalHold* hold);

// Notes `name` for removal should a signal end the program (and installs
// the handler the first time). 0 when there are too many, or the name is
// too long, to be noted; it is then simply not removed.
int remove_on_signal(const char* name);

// Takes `name` off the list: it was renamed or removed.
void keep_on_signal(const char* name);

// The editor's process while qj waits for it (0 for none): a signal that
// ends qj ends it too, rather than leave it editing a file that is gone.
void end_on_signal(long process);

#endif  // QJ_PLATFORM_SIGNAL_CLEANUP_H_

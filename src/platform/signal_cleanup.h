// signal_cleanup.h - what Ctrl-C, a hang-up or a kill (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) must not leave behind: the temporary files of the run
// (an output not yet renamed into place, a journal not yet committed, the
// text of an edit) and the editor it waits for. The handler removes the
// files, ends the editor, and then lets the signal do what it would have
// done. A committed journal is never among the files: it stays for the
// next qj, which puts the binary back as it was.
#ifndef QJ_PLATFORM_SIGNAL_CLEANUP_H_
#define QJ_PLATFORM_SIGNAL_CLEANUP_H_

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

// signal_cleanup.cc - the files and the editor that a signal takes with it,
// for POSIX and Windows.
#include "platform/signal_cleanup.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

// Process-wide, as a signal handler needs it: fixed buffers (a handler may
// not allocate), each name set before its slot is marked in use, so that a
// signal in between finds either nothing or a whole name.
enum { MAX_NAMES = 8, NAME_SIZE = 4096 };
static char names[MAX_NAMES][NAME_SIZE];
static volatile sig_atomic_t in_use[MAX_NAMES];
static volatile long editor_process;
static int installed = 0;

static void on_signal(int signal_number) {
  for (int i = 0; i < MAX_NAMES; ++i) {
    if (!in_use[i]) continue;
#ifdef _WIN32
    _unlink(names[i]);
#else
    unlink(names[i]);
#endif
    in_use[i] = 0;
  }
#ifndef _WIN32
  // The editor is waited for a moment, so that it is gone (not left for
  // another process to reap) by the time qj is.
  if (editor_process > 0 && kill((pid_t)editor_process, SIGTERM) == 0) {
    struct timespec pause = {0, 10000000};
    for (int i = 0; i < 100; ++i) {
      if (waitpid((pid_t)editor_process, nullptr, WNOHANG) != 0) break;
      nanosleep(&pause, nullptr);
    }
  }
#endif
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

#ifdef _WIN32
static const int caught[] = {SIGINT, SIGTERM};
#else
static const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

static void install() {
  if (installed) return;
  installed = 1;
  for (int signal_number : caught) {
#ifdef _WIN32
    if (signal(signal_number, on_signal) == SIG_IGN)
      signal(signal_number, SIG_IGN);
#else
    // Looked at before anything is changed: a signal ignored from the
    // start is never caught, not even for a moment.
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) != 0 ||
        now.sa_handler == SIG_IGN)
      continue;
    signal(signal_number, on_signal);
#endif
  }
}

void hold_signals(SignalHold* hold) {
  install();
  hold->held = 0;
#ifndef _WIN32
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : caught) sigaddset(&set, signal_number);
  hold->held = sigprocmask(SIG_BLOCK, &set, &hold->before) == 0;
#endif
}

void release_signals(const SignalHold* hold) {
#ifndef _WIN32
  if (hold->held) sigprocmask(SIG_SETMASK, &hold->before, nullptr);
#else
  (void)hold;
#endif
}

int remove_on_signal(const char* name) {
  size_t n = strlen(name);
  if (n >= NAME_SIZE) return 0;
  install();
  for (int i = 0; i < MAX_NAMES; ++i) {
    if (in_use[i]) continue;
    memcpy(names[i], name, n + 1);
    in_use[i] = 1;
    return 1;
  }
  return 0;
}

void keep_on_signal(const char* name) {
  for (int i = 0; i < MAX_NAMES; ++i)
    if (in_use[i] && strcmp(names[i], name) == 0) in_use[i] = 0;
}

void end_on_signal(long process) { editor_process = process; }

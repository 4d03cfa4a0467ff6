// exit_status.cc - the two ways to end the program from inside a file.
#include "driver/exit_status.h"

#include <cstdio>
#include <cstdlib>

#include "platform/out_stream.h"

void (*run_exit_hook)(int status) = nullptr;

void end_run(int status) {
  if (run_exit_hook != nullptr) run_exit_hook(status);
  out_close_all();
  exit(status);
}

void abandon_run(int status) {
  if (run_exit_hook != nullptr) run_exit_hook(status);
  fflush(stderr);
  _Exit(status);
}

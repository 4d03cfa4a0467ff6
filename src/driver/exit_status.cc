// exit_status.cc - the two ways to end the program from inside a file.
#include "driver/exit_status.h"

#include <cstdio>
#include <cstdlib>

#include "platform/file_replace.h"
#include "platform/out_stream.h"

void (*run_exit_hook)(int status) = nullptr;

void end_run(int status) {
  if (run_exit_hook != nullptr) run_exit_hook(status);
  out_close_all();
  // A run that ends inside a write leaves no half-written output behind.
  discard_pending_temporary();
  exit(status);
}

void abandon_run(int status) {
  if (run_exit_hook != nullptr) run_exit_hook(status);
  fflush(stderr);
  discard_pending_temporary();
  _Exit(status);
}

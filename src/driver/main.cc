// main.cc - the program entry: the command line, then the inputs.
#include "driver/command_line.h"
#include "driver/file_loop.h"

int main(int argc, char** argv) {
  static RunOptions options;
  init_run_options(&options);
  int status = read_command_line(argc, argv, &options);
  if (status >= 0) return status;
  return run_files(&options, argv);
}

// main.cc - the program entry: the command line, then the inputs.
#include "driver/command_line.h"
#include "driver/file_loop.h"
#include "driver/find_run.h"

int main(int argc, char** argv) {
  static RunOptions options;
  init_run_options(&options);
  int status = read_command_line(argc, argv, &options);
  if (status >= 0) return status;
  if (options.find_text != nullptr) return run_find(&options, argv);
  return run_files(&options, argv);
}

// cli_run.h - runs the built qj in a fresh temporary folder, for the golden
// command-line cases.
#ifndef QJ_TESTS_CLI_RUN_H_
#define QJ_TESTS_CLI_RUN_H_

#include <string>
#include <utility>
#include <vector>

// How standard input and output are connected.
enum CliStream {
  STREAM_FILE = 0,  // a regular file
  STREAM_PIPE,      // a pipe
  STREAM_TERMINAL,  // a pseudo-terminal (stdout only)
  STREAM_FULL,      // /dev/full (stdout only)
};

struct CliRun {
  std::vector<std::string> args;
  std::string input;                                        // standard input
  std::vector<std::pair<std::string, std::string>> files;  // made first
  CliStream stdin_kind = STREAM_FILE;
  CliStream stdout_kind = STREAM_FILE;
};

struct CliResult {
  std::string out;
  std::string err;
  int status = -1;
  std::string folder;  // where it ran; read files from here
};

// Runs qj with the arguments in a new temporary folder and waits for it.
CliResult run_qj(const CliRun& run);

// The whole content of a file, or "<missing>" when it does not exist.
std::string read_file(const std::string& path);

// Writes a file, creating or replacing it.
void write_file(const std::string& path, const std::string& bytes);

#endif  // QJ_TESTS_CLI_RUN_H_

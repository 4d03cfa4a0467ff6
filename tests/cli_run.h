// cli_run.h - runs the built qj in a fresh temporary folder, for the golden
// command-line cases.
#ifndef QJ_TESTS_CLI_RUN_H_
#define QJ_TESTS_CLI_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How standard input and output are connected.
enum CliStream {
  STREAM_FILE = 0,  // a regular file
  STREAM_PIPE,      // a pipe (at most 64 KiB of output, for stdout)
  STREAM_TERMINAL,  // a pseudo-terminal (stdout only)
  STREAM_FULL,      // /dev/full (stdout only)
};

struct CliRun {
  std::vector<std::string> args;
  std::string input;                                        // standard input
  std::vector<std::pair<std::string, std::string>> files;  // made first
  // Named pipes made in the folder as well, each fed its bytes while qj
  // runs (not on Windows).
  std::vector<std::pair<std::string, std::string>> fifos;
  CliStream stdin_kind = STREAM_FILE;
  CliStream stdout_kind = STREAM_FILE;

  // Presentation: what argv[0] holds, the kind of standard error (a file,
  // or a pseudo-terminal, whose text then lands in CliResult::err), and
  // variables to set in the environment ("NAME=value"; "NAME" unsets).
  std::string program_arg = "qj";
  CliStream stderr_kind = STREAM_FILE;
  std::vector<std::string> environment;
};

struct CliResult {
  std::string out;
  std::string err;
  int status = -1;
  std::string folder;  // where it ran; read files from here
};

// Runs qj with the arguments in a new temporary folder and waits for it.
// The program is the built qj, or the one that QJ_TEST_BINARY names (a
// script that runs qj.exe under Wine, for instance).
CliResult run_qj(const CliRun& run);

// The path of the program under test, for a command run by a shell.
std::string qj_program_path();

// 1 when QJ_TEST_WINDOWS is set: the program under test is the Windows
// build, whose text streams end their lines with "\r\n".
int testing_windows();

// 1 when QJ_TEST_32BIT is set: the program under test has a 32-bit address
// space (the i686 Windows build), where a 2 GiB buffer cannot be had.
int testing_32_bit();

// The program's name as qj sees it in argv[0] and shows in its usage text:
// "qj", or QJ_TEST_PROGRAM_NAME (under Wine "qj.exe", the base name of the
// Windows path that Wine passes).
std::string program_name();

// `text` as the program under test writes it to a text stream (standard
// output in the dump direction, standard error, a ".qjt" file): unchanged,
// or on Windows with each "\n" written as "\r\n".
std::string text_lines(const std::string& text);

// 1 when the run can be made on the system under test: Windows has no
// pseudo-terminal to give it (a console is not one), and its file names
// cannot hold a quotation mark.
int can_run_here(const CliRun& run);

// The whole content of a file, or "<missing>" when it does not exist.
std::string read_file(const std::string& path);

// Writes a file, creating or replacing it.
void write_file(const std::string& path, const std::string& bytes);

// n bytes that look random, the same on every run for one seed (a
// xorshift generator, so a test's binary needs no file of its own).
std::string made_bytes(size_t n, uint32_t seed);

#endif  // QJ_TESTS_CLI_RUN_H_

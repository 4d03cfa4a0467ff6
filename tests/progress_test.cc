// progress_test.cc - the progress line on standard error: when it shows,
// what it holds, that it is cleared, and that the output does not change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

// A folder of its own with a sparse file of 300 MiB (over the 256 MiB from
// which progress shows) and a small one.
struct Inputs {
  std::string folder;
  std::string big;
  std::string small;
};

Inputs make_inputs() {
  Inputs inputs;
  char folder[] = "/tmp/qj_progress_XXXXXX";
  if (mkdtemp(folder) == nullptr) return inputs;
  inputs.folder = folder;
  inputs.big = inputs.folder + "/big.bin";
  inputs.small = inputs.folder + "/small.bin";
  FILE* big = fopen(inputs.big.c_str(), "wb");
  if (big != nullptr) {
    if (ftruncate(fileno(big), (off_t)300 << 20) != 0) inputs.big.clear();
    fclose(big);
  }
  write_file(inputs.small, std::string(1000, '\0'));
  return inputs;
}

void remove_inputs(const Inputs& inputs) {
  unlink(inputs.big.c_str());
  unlink(inputs.small.c_str());
  rmdir(inputs.folder.c_str());
}

// Checks that `err` is one or more drawings of the line, each ended by a
// carriage return, then spaces over the last one and a carriage return.
void expect_progress_line(const std::string& err) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t end; (end = err.find('\r', start)) != std::string::npos;
       start = end + 1)
    pieces.push_back(err.substr(start, end - start));
  ASSERT_EQ(err.size(), start) << "text after the last carriage return";
  ASSERT_GE(pieces.size(), 2u) << err;
  // With a size: percent, rate and time left; without (a pipe): megabytes
  // done and the rate.
  const std::regex drawn(
      "( *[0-9]+%  +[0-9]+\\.[0-9] MB/s  ([0-9:]+|--:--) left|"
      "[0-9]+\\.[0-9] MB  +[0-9]+\\.[0-9] MB/s) *");
  for (size_t i = 0; i + 1 < pieces.size(); ++i)
    EXPECT_TRUE(std::regex_match(pieces[i], drawn)) << pieces[i];
  const std::string& last_drawn = pieces[pieces.size() - 2];
  EXPECT_EQ(std::string(last_drawn.size(), ' '), pieces.back());
}

const std::string zero_line =
    "000000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    "
    "................\n";

struct ProgressCase {
  const char* name;
  std::vector<std::string> args;  // "BIG" and "SMALL" stand for the inputs
  CliStream stdout_kind;
  CliStream stderr_kind;
  bool want_line;
  std::string want_out;
};

TEST(Progress, ShowsOnlyForLongWorkOnATerminal) {
  if (testing_windows()) GTEST_SKIP() << "no pseudo-terminal under Wine";
  Inputs inputs = make_inputs();
  ASSERT_FALSE(inputs.big.empty());
  const ProgressCase cases[] = {
      {"a large file, stderr alone on a terminal", {"=16", "BIG"},
       STREAM_FILE, STREAM_TERMINAL, true, zero_line},
      {"turned off", {"--no-progress", "=16", "BIG"}, STREAM_FILE,
       STREAM_TERMINAL, false, zero_line},
      {"a small file", {"=16", "SMALL"}, STREAM_FILE, STREAM_TERMINAL, false,
       zero_line},
      {"the dump itself on the terminal", {"=16", "BIG"}, STREAM_TERMINAL,
       STREAM_TERMINAL, false, "<terminal>"},
      {"stderr not a terminal", {"=16", "BIG"}, STREAM_FILE, STREAM_FILE,
       false, zero_line},
      {"forced, a small file into a file", {"--progress", "=16", "SMALL"},
       STREAM_FILE, STREAM_FILE, true, zero_line},
      {"a record dump", {"-r8B", "=1", "BIG"}, STREAM_FILE,
       STREAM_TERMINAL, true, "00 00 00 00 00 00 00 00\n"},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    for (const std::string& a : c.args)
      run.args.push_back(a == "BIG"     ? inputs.big
                         : a == "SMALL" ? inputs.small
                                         : a);
    run.stdout_kind = c.stdout_kind;
    run.stderr_kind = c.stderr_kind;
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    if (c.stdout_kind == STREAM_FILE) EXPECT_EQ(c.want_out, result.out);
    if (c.want_line)
      expect_progress_line(result.err);
    else
      EXPECT_EQ("", result.err);
  }
  remove_inputs(inputs);
}

// Forced on a pipe, whose size is not known.
TEST(Progress, PipeOfUnknownSize) {
  CliRun run;
  run.args = {"--progress", "-x", "-o"};
  run.input = "AB";
  run.stdin_kind = STREAM_PIPE;
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(text_lines("41 42 \n"), result.out);
  expect_progress_line(result.err);
  EXPECT_EQ(0u, result.err.find("0.0 MB ")) << result.err;
}

// A write-back shows the line too, and writes the same bytes.
TEST(Progress, WriteBack) {
  CliRun run;
  run.args = {"--progress", "-w"};
  run.input = "41 42 43 0a\n";
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("ABC\n", result.out);
  expect_progress_line(result.err);
}

}  // namespace

// progress_test.cc - the progress line on standard error: when it shows,
// what it holds, that it is cleared, and that the output does not change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The pieces of a progress text between its carriage returns that are
// spaces alone: one for each line cleared.
int lines_cleared(const std::string& err) {
  int cleared = 0;
  size_t start = 0;
  for (size_t end; (end = err.find('\r', start)) != std::string::npos;
       start = end + 1) {
    const std::string piece = err.substr(start, end - start);
    if (!piece.empty() && piece.find_first_not_of(' ') == std::string::npos)
      ++cleared;
  }
  return cleared;
}

// A layout's dump shows one line a file, as it reads the file's sections,
// and clears it before a message; what it writes stays the same.
TEST(Progress, LayoutDump) {
  Inputs inputs = make_inputs();
  ASSERT_FALSE(inputs.big.empty());
  // A section near the end of the big file, one beyond it.
  const std::string layout = inputs.folder + "/ends.qjl";
  const std::string beyond = inputs.folder + "/beyond.qjl";
  write_file(layout, "head: -r'n=l'\ntail: +290000000 =1 -r'8B'\n");
  write_file(beyond, "head: -r'n=l'\ntail: +400000000 =1 -r'8B'\n");
  const std::string head = "# section head at 0x0, 1 record\n         0\n";
  const std::string both =
      head + "\n# section tail at 0x11490c80, 1 record\n"
             "00 00 00 00 00 00 00 00\n";
  struct LayoutCase {
    const char* name;
    std::vector<std::string> args;  // "BIG", "L" and "BEYOND" stand for files
    CliStream stderr_kind;
    int lines;  // progress lines drawn and cleared
    std::string want_out;
    int want_status;
    std::string message;  // after the lines
  };
  const LayoutCase cases[] = {
      {"forced", {"--progress", "--layout", "L", "BIG"}, STREAM_FILE, 1, both,
       0, ""},
      {"a large file, stderr alone on a terminal", {"--layout", "L", "BIG"},
       STREAM_TERMINAL, 1, both, 0, ""},
      {"turned off", {"--no-progress", "--layout", "L", "BIG"},
       STREAM_TERMINAL, 0, both, 0, ""},
      {"two files, a line each", {"--progress", "--layout", "L", "BIG", "BIG"},
       STREAM_FILE, 2,
       "BIG:\n\n" + both + "\nBIG:\n\n" + both, 0, ""},
      {"a section beyond the file", {"--progress", "--layout", "BEYOND", "BIG"},
       STREAM_FILE, 1, head, 2,
       "BIG: BEYOND:2: section tail at 400000000 is outside the file of "
       "314572800 bytes\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.stderr_kind = c.stderr_kind;
    if (!can_run_here(run)) continue;
    auto named = [&](const std::string& a) {
      return a == "BIG"      ? inputs.big
             : a == "L"      ? layout
             : a == "BEYOND" ? beyond
                             : a;
    };
    for (const std::string& a : c.args) run.args.push_back(named(a));
    std::string want_out = c.want_out;
    for (size_t at; (at = want_out.find("BIG:\n")) != std::string::npos;)
      want_out.replace(at, 3, inputs.big);
    std::string message = c.message;
    for (const char* key : {"BIG", "BEYOND"}) {
      size_t at = message.find(key);
      if (at != std::string::npos)
        message.replace(at, strlen(key), named(key));
    }
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(text_lines(want_out), result.out);
    if (c.lines == 0) {
      EXPECT_EQ("", result.err);
      continue;
    }
    const std::string tail = text_lines(message);
    ASSERT_GE(result.err.size(), tail.size()) << result.err;
    EXPECT_EQ(tail, result.err.substr(result.err.size() - tail.size()));
    const std::string lines =
        result.err.substr(0, result.err.size() - tail.size());
    EXPECT_EQ(c.lines, lines_cleared(lines)) << lines;
    if (c.lines == 1) expect_progress_line(lines);
  }
  unlink(layout.c_str());
  unlink(beyond.c_str());
  remove_inputs(inputs);
}

}  // namespace

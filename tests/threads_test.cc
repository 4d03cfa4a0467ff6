// threads_test.cc - --threads=N: the record dump, the export and the
// formatted dump give the very bytes, messages and status of one thread
// at any count of threads, from a file and from a pipe, with limits, with
// a file that ends inside a record, and into an output that fails; and a
// bad count is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

// Bytes of many chunks: floating values of every size, from noise.
std::string noise(size_t n) {
  std::string bytes(n, '\0');
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = (char)state;
  }
  return bytes;
}

struct ThreadCase {
  const char* name;
  std::vector<std::string> args;  // before the file name
  size_t bytes;                   // of the input
  CliStream stdin_kind;           // STREAM_PIPE: the input is piped
  CliStream stdout_kind;
};

TEST(Threads, EveryCountShowsWhatOneThreadShows) {
  const size_t big = (600 << 10) + 3;  // ends inside a record
  const ThreadCase cases[] = {
      {"floats", {"-rf"}, big, STREAM_FILE, STREAM_FILE},
      {"doubles with exponents", {"-rd:e"}, big, STREAM_FILE, STREAM_FILE},
      {"mixed", {"-r4-w;2f;d"}, big, STREAM_FILE, STREAM_FILE},
      {"hex words (on one thread)", {"-r8W"}, big, STREAM_FILE,
       STREAM_FILE},
      {"offsets and a repeat", {"-o", "-r3l;h*5"}, big, STREAM_FILE,
       STREAM_FILE},
      {"two formats", {"-rf*3", "-r2-b"}, big, STREAM_FILE, STREAM_FILE},
      {"count", {"-rd", "=30000"}, big, STREAM_FILE, STREAM_FILE},
      {"range", {"-rf*2", "-rw", "+0x101-0x9000"}, big, STREAM_FILE,
       STREAM_FILE},
      {"count past the end", {"-rf", "-rw", "=1000000"}, big, STREAM_FILE,
       STREAM_FILE},
      {"pipe", {"-r2f;l"}, big, STREAM_PIPE, STREAM_FILE},
      {"pipe with a start", {"-rq;f", "+77"}, big, STREAM_PIPE, STREAM_FILE},
      {"json", {"--json", "-rf;d;-w"}, big, STREAM_FILE, STREAM_FILE},
      {"csv with names", {"--csv", "-rx=f;y=2b", "-rz=d"}, big, STREAM_FILE,
       STREAM_FILE},
      {"json with a count", {"--json", "-ra=h;b=c", "=12345"}, big,
       STREAM_FILE, STREAM_FILE},
      {"empty input", {"-rf", "-rb"}, 0, STREAM_FILE, STREAM_FILE},
      {"input of less than a record", {"--csv", "-rd"}, 5, STREAM_FILE,
       STREAM_FILE},
      {"failed output", {"-rd"}, big, STREAM_FILE, STREAM_FULL},
      {"failed export", {"--json", "-rf"}, big, STREAM_FILE, STREAM_FULL},
      {"hex dump", {}, big, STREAM_FILE, STREAM_FILE},
      {"hex alone, no offsets", {"-x", "-o"}, big, STREAM_FILE, STREAM_FILE},
      {"hex of 7-byte lines, all characters", {"-7", "-x", "-A"}, big,
       STREAM_FILE, STREAM_FILE},
      {"hex with a start and a count", {"+0x1003", "=300001"}, big,
       STREAM_FILE, STREAM_FILE},
      {"hex with a range", {"-x", "+5-0x8fffe"}, big, STREAM_FILE,
       STREAM_FILE},
      {"hex from a pipe", {"-c"}, big, STREAM_PIPE, STREAM_FILE},
      {"hex squeezed (one thread)", {"--squeeze"}, big, STREAM_FILE,
       STREAM_FILE},
      {"hex of less than a line", {}, 9, STREAM_FILE, STREAM_FILE},
      {"hex into a failed output", {}, big, STREAM_FILE, STREAM_FULL},
  };
  const std::string input = noise(big);
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult want;
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=7"}) {
      SCOPED_TRACE(threads);
      CliRun run;
      run.args = c.args;
      run.args.push_back(threads);
      std::string bytes = input.substr(0, c.bytes);
      if (c.stdin_kind == STREAM_PIPE) {
        run.input = bytes;
        run.stdin_kind = STREAM_PIPE;
      } else {
        run.files = {{"data", bytes}};
        run.args.push_back("data");
      }
      run.stdout_kind = c.stdout_kind;
      if (!can_run_here(run)) break;  // no such stream on this system
      CliResult got = run_qj(run);
      if (threads[10] == '1') {
        want = got;
        continue;
      }
      EXPECT_EQ(want.status, got.status);
      EXPECT_EQ(want.err, got.err);
      ASSERT_EQ(want.out.size(), got.out.size());
      EXPECT_TRUE(want.out == got.out);
    }
  }
}

// A formatted dump, whose lines are checked as they are written (and many
// shown cut, since a byte does not fit a width of 1): the same file at any
// count.
TEST(Threads, FormattedFileIsTheSame) {
  const std::string input = noise((300 << 10) + 1);
  std::string want;
  for (const char* threads : {"--threads=1", "--threads=3", "--threads=7"}) {
    SCOPED_TRACE(threads);
    CliRun run;
    run.args = {"-f", "-rf;b:1;-w", threads, "data"};
    run.files = {{"data", input}};
    CliResult result = run_qj(run);
    ASSERT_EQ(0, result.status) << result.err;
    std::string text = read_file(result.folder + "/data.qjt");
    if (want.empty()) {
      want = text;
      ASSERT_GT(want.size(), input.size());
    } else {
      EXPECT_TRUE(want == text);
    }

  }
}

struct BadCount {
  const char* argument;
};

TEST(Threads, BadCountIsRefused) {
  static const BadCount cases[] = {
      {"--threads"},      {"--threads="},   {"--threads=0"},
      {"--threads=-2"},   {"--threads=x"},  {"--threads=4x"},
      {"--threads=1025"}, {"--threads= 4"}, {"--threads=99999999999999999999"},
  };
  for (const BadCount& c : cases) {
    SCOPED_TRACE(c.argument);
    CliRun run;
    run.args = {"-rb", c.argument, "data"};
    run.files = {{"data", "abc"}};
    CliResult result = run_qj(run);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(text_lines(std::string("Bad thread count: ") + c.argument +
                         " (a number from 1 to 1024)\n"),
              result.err);
  }
  CliRun run;
  run.args = {"-rb", "--threads=1024", "data"};
  run.files = {{"data", "abc"}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(text_lines(" 97\n 98\n 99\n"), result.out);
}

}  // namespace

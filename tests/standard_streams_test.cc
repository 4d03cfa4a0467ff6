// standard_streams_test.cc - the built qj with its standard streams on files
// and pipes, the bytes that text and binary modes must keep, text with
// "\r\n" line ends, and wildcard arguments.
//
// The same cases run against the Linux program and, under Wine, against
// qj.exe (tests/wine/run.sh). Where the systems rightly differ the case
// says so with a second expectation, never by checking less.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// Every byte value, starting with the ones a text-mode stream would change
// or stop at: CR LF, a lone CR, Ctrl-Z in the middle, a zero, 0xff.
std::string awkward_bytes() {
  std::string bytes = "\r\n\r\x1a\0\xff\n\x1a"s;
  for (int c = 0; c < 256; ++c) bytes += (char)c;
  return bytes + "\r\n";
}

// What "qj -x -o" prints for the bytes: 16 "%02x " fields and a line end
// per line, printed one field at a time.
std::string bare_hex(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char field[8];
    snprintf(field, sizeof field, "%02x ", (unsigned char)bytes[i]);
    text += field;
    if (i % 16 == 15 || i + 1 == bytes.size()) text += '\n';
  }
  return text;
}

struct StreamCase {
  const char* name;
  CliStream stdin_kind;
  CliStream stdout_kind;
};

const StreamCase stream_cases[] = {
    {"file to file", STREAM_FILE, STREAM_FILE},
    {"pipe to file", STREAM_PIPE, STREAM_FILE},
    {"file to pipe", STREAM_FILE, STREAM_PIPE},
    {"pipe to pipe", STREAM_PIPE, STREAM_PIPE},
};

TEST(StandardStreams, DumpReadsStandardInputAsBinary) {
  const std::string bytes = awkward_bytes();
  for (const StreamCase& c : stream_cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = {"-x", "-o"};
    run.input = bytes;
    run.stdin_kind = c.stdin_kind;
    run.stdout_kind = c.stdout_kind;
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    // The dump itself is text: "\r\n" line ends on Windows.
    EXPECT_EQ(text_lines(bare_hex(bytes)), result.out);
  }
}

TEST(StandardStreams, WriteSendsBinaryToStandardOutput) {
  const std::string bytes = awkward_bytes();
  // Standard input stays a text stream: on Windows its "\r\n" line ends
  // are read as "\n", elsewhere the "\r" is white space. Either way the
  // bytes come out exactly.
  for (const char* line_end : {"\n", "\r\n"}) {
    std::string text = bare_hex(bytes);
    std::string with_ends;
    for (char ch : text) {
      if (ch == '\n') with_ends += line_end;
      else with_ends += ch;
    }
    for (const StreamCase& c : stream_cases) {
      SCOPED_TRACE(std::string(c.name) + (line_end[0] == '\r' ? " CR LF" : ""));
      CliRun run;
      run.args = {"-w"};
      run.input = with_ends;
      run.stdin_kind = c.stdin_kind;
      run.stdout_kind = c.stdout_kind;
      CliResult result = run_qj(run);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      EXPECT_TRUE(bytes == result.out) << result.out.size() << " bytes";
    }
  }
}

// Record text with "\r\n" line ends, as a formatted dump on Windows writes
// it, read back from a named file and from standard input.
struct CrLfCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::pair<std::string, std::string>> files;
  std::string want_out;
  std::vector<std::pair<std::string, std::string>> want_files;
};

TEST(StandardStreams, RecordTextWithCrLfReadsBack) {
  const CrLfCase cases[] = {
      {"formatted file", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +1 -rb;2c\r\n\r\n  65 x y\r\n 66 z w\r\n"}}, "",
       {{"d", "\0Axy"
              "Bzw"s}}},
      {"cut record", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +0 -rw\r\n\r\n  258\r\n\b\r\n0d 0a \r\n"}}, "",
       {{"d", "\x02\x01\r\n"s}}},
      {"strings", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +0 -r4p;z\r\n\r\n\"ab\"  \"\"\r\n"}}, "",
       {{"d", "\x02" "ab\0\0\0"s}}},
      {"formatted standard input", {"-w", "-f"},
       "\"-\" +0 -rb\r\n\r\n65 66\r\n13 10\r\n", {}, "AB\r\n", {}},
      {"record text on standard input", {"-w", "-rw"}, "13\r\n2570\r\n", {},
       "\r\0\n\n"s, {}},
  };
  for (const CrLfCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.input = c.input;
    run.files = c.files;
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_TRUE(c.want_out == result.out) << result.out;
    for (const auto& file : c.want_files)
      EXPECT_TRUE(file.second == read_file(result.folder + "/" + file.first))
          << file.first;
  }
}

// A formatted dump and its write-back through a ".qjt" file: on Windows the
// file has "\r\n" line ends, and bytes that are line ends in the data stay
// bytes.
TEST(StandardStreams, FormattedFileRoundTrip) {
  const std::string bytes = "\r\n\x1a\0\x0a\x0d\x1a\xff"s;
  CliRun dump;
  dump.args = {"-f", "-r2b;w", "d"};
  dump.files = {{"d", bytes}};
  CliResult dumped = run_qj(dump);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  std::string text = read_file(dumped.folder + "/d.qjt");
  EXPECT_EQ(text_lines("\"d\" +0 -r2b;w\n\n 13  10    26\n 10  13 65306\n"),
            text);

  CliRun write;
  write.args = {"-w", "-f", "d.qjt"};
  write.files = {{"d.qjt", text}};
  CliResult written = run_qj(write);
  ASSERT_EQ(0, written.status) << written.err;
  EXPECT_TRUE(bytes == read_file(written.folder + "/d"));
}

// "*" and "?" in a name: Windows expands them into the matching names (in
// order), POSIX leaves that to the shell, so qj sees them as typed. A
// pattern that matches nothing is passed on as typed on both.
TEST(Wildcards, ExpandedOnWindowsOnly) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b.bin", "b"}, {"a.bin", "a"}, {"zz.bin", "z"}, {"c.txt", "c"}};
  struct WildCase {
    const char* name;
    std::vector<std::string> args;
    std::string want_out_windows;
    std::string want_out_posix;
    std::string want_err_windows;
    std::string want_err_posix;
    int want_status_windows;
    int want_status_posix;
  };
  const WildCase cases[] = {
      {"star", {"-x", "-o", "*.bin"},
       "a.bin:\n\n61 \n\nb.bin:\n\n62 \n\nzz.bin:\n\n7a \n", "", "",
       "*.bin: unable to open.\n", 0, 2},
      {"question mark beside a name", {"-x", "-o", "?.bin", "c.txt"},
       "a.bin:\n\n61 \n\nb.bin:\n\n62 \n\nc.txt:\n\n63 \n",
       "c.txt:\n\n63 \n", "", "?.bin: unable to open.\n", 0, 2},
      {"no match", {"-x", "-o", "*.none"}, "", "", "*.none: unable to open.\n",
       "*.none: unable to open.\n", 2, 2},
      {"no match among names", {"-x", "-o", "c.txt", "q*", "c.t?t"},
       "c.txt:\n\n63 \n\nc.txt:\n\n63 \n", "c.txt:\n\n63 \n\n",
       "q*: unable to open.\n",
       "q*: unable to open.\nc.t?t: unable to open.\n", 2, 2},
  };
  for (const WildCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.files = files;
    CliResult result = run_qj(run);
    bool windows = testing_windows();
    EXPECT_EQ(text_lines(windows ? c.want_out_windows : c.want_out_posix),
              result.out);
    EXPECT_EQ(text_lines(windows ? c.want_err_windows : c.want_err_posix),
              result.err);
    EXPECT_EQ(windows ? c.want_status_windows : c.want_status_posix,
              result.status);
  }
}

}  // namespace

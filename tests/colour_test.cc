// colour_test.cc - --color: which bytes get which colour, that the text
// without the escapes is the plain dump byte for byte, and when colour is
// used at all (options, NO_COLOR, TERM, terminals, files that -f and -w
// write); and through tmux, what a terminal shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// The text with every escape sequence of the colours taken out.
std::string without_escapes(const std::string& text) {
  static const std::regex escape("\x1b\\[[0-9;]*[mK]");
  return std::regex_replace(text, escape, "");
}

bool has_escape(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

std::string every_byte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back((char)b);
  return bytes;
}

const std::string zero = "\x1b[90m", printable = "\x1b[36m",
                  space = "\x1b[32m", control = "\x1b[35m",
                  high = "\x1b[33m", reset = "\x1b[0m", dim = "\x1b[2m";

TEST(Colour, BytesByClass) {
  // One byte of each class, then two of one class: a colour starts only
  // where the class changes.
  CliRun run;
  run.args = {"--color=always", "f"};
  run.files = {{"f", "\x00" "A\t\x01\xff\x7f zz"s}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  std::string want = dim + "000000  " + reset + zero + "00 " + printable +
                     "41 " + space + "09 " + control + "01 " + high +
                     "ff " + control + "7f " + space + "20 " + printable +
                     "7a 7a " + reset + std::string(3 * 7 + 3, ' ') + zero +
                     "." + printable + "A" + space + "." + control + "." +
                     high + "." + control + "." + space + " " + printable +
                     "zz" + reset + "\n";
  EXPECT_EQ(text_lines(want), result.out);
}

// Every layout, every byte value, short and long lines: the text without
// the escapes is what the dump shows without colour.
TEST(Colour, TextIsThePlainDump) {
  const std::vector<std::vector<std::string>> layouts = {
      {}, {"-x"}, {"-c"}, {"-a"}, {"-A"}, {"-o"}, {"-x", "-o"}, {"-c", "-o"},
      {"-32"}, {"-7"}, {"-1"}, {"+0x10", "=77"}, {"-r4w;2p"}, {"-rl"},
  };
  // 261 bytes: the record formats cut the last record.
  std::string input = every_byte() + "tail!";
  for (const auto& layout : layouts) {
    std::string name;
    for (const std::string& a : layout) name += a + " ";
    SCOPED_TRACE(name);
    CliRun plain;
    plain.args = layout;
    plain.args.push_back("f");
    plain.files = {{"f", input}};
    CliRun coloured = plain;
    coloured.args.insert(coloured.args.begin(), "--color=always");
    CliResult want = run_qj(plain);
    CliResult got = run_qj(coloured);
    EXPECT_EQ(want.status, got.status);
    EXPECT_EQ(want.err, got.err);
    EXPECT_FALSE(has_escape(want.out));
    EXPECT_TRUE(has_escape(got.out));
    EXPECT_EQ(want.out, without_escapes(got.out));
  }
}

// A squeezed dump is coloured as the plain one: its "*" lines stay plain,
// the offset alone on its last line is dim.
TEST(Colour, SqueezedDumps) {
  CliRun run;
  run.args = {"--color=always", "--squeeze", "f"};
  run.files = {{"f", std::string(48, 'A')}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  std::string line = dim + "000000  " + reset + printable;
  for (int i = 0; i < 16; ++i) line += "41 ";
  line += reset + "   " + printable + std::string(16, 'A') + reset + "\n";
  EXPECT_EQ(text_lines(line + "*\n" + dim + "000030" + reset + "\n"),
            result.out);

  // Runs in the middle and at the end, or not at the end, in every layout:
  // the text without the escapes is the plain squeezed dump.
  const std::vector<std::vector<std::string>> layouts = {
      {}, {"-x"}, {"-c"}, {"-a"}, {"-A"}, {"-7"}, {"-32"}, {"-1"},
      {"+0x10", "=200"}, {"=32"},
  };
  std::string runs = std::string(40, '\0') + every_byte() +
                     std::string(72, '\xff');
  for (const std::string& input : {runs, runs + "tail!"}) {
    for (const auto& layout : layouts) {
      std::string name = std::to_string(input.size()) + " bytes, ";
      for (const std::string& a : layout) name += a + " ";
      SCOPED_TRACE(name);
      CliRun plain;
      plain.args = layout;
      plain.args.insert(plain.args.begin(), "--squeeze");
      plain.args.push_back("f");
      plain.files = {{"f", input}};
      CliRun coloured = plain;
      coloured.args.insert(coloured.args.begin(), "--color=always");
      CliResult want = run_qj(plain);
      CliResult got = run_qj(coloured);
      EXPECT_EQ(0, got.status);
      EXPECT_EQ(want.err, got.err);
      EXPECT_NE(std::string::npos, want.out.find("*"));
      EXPECT_FALSE(has_escape(want.out));
      EXPECT_TRUE(has_escape(got.out));
      EXPECT_EQ(want.out, without_escapes(got.out));
    }
  }
}

// The cut-record markers of a record dump stand out as a bar.
TEST(Colour, CutRecordMarkers) {
  CliRun run;
  run.args = {"--color=always", "-rw;3p", "f"};
  run.files = {{"f", "\x01\x00\x02" "ab\x00\x02\x00\x05hello"s}};
  CliResult result = run_qj(run);
  EXPECT_NE(std::string::npos,
            result.out.find(text_lines("\n\x1b[41m\x1b[K\b\x1b[0m\n")));
  EXPECT_NE(std::string::npos,
            result.out.find(text_lines("\n\x1b[41m\x1b[K\b\b\x1b[0m\n")));
}

struct WhenCase {
  const char* name;
  std::vector<std::string> args;
  CliStream stdout_kind;
  std::vector<std::string> environment;
  bool want_colour;
};

TEST(Colour, WhenItIsUsed) {
  if (testing_windows()) GTEST_SKIP() << "no pseudo-terminal under Wine";
  const WhenCase cases[] = {
      {"auto on a terminal", {}, STREAM_TERMINAL, {"NO_COLOR", "TERM=xterm"},
       true},
      {"auto into a file", {}, STREAM_FILE, {"NO_COLOR", "TERM=xterm"}, false},
      {"auto into a pipe", {}, STREAM_PIPE, {"NO_COLOR"}, false},
      {"explicit auto", {"--color=auto"}, STREAM_TERMINAL, {"NO_COLOR"}, true},
      {"NO_COLOR set", {}, STREAM_TERMINAL, {"NO_COLOR=1", "TERM=xterm"},
       false},
      {"NO_COLOR empty", {}, STREAM_TERMINAL, {"NO_COLOR=", "TERM=xterm"},
       true},
      {"a dumb terminal", {}, STREAM_TERMINAL, {"NO_COLOR", "TERM=dumb"},
       false},
      {"never", {"--color=never"}, STREAM_TERMINAL, {"NO_COLOR"}, false},
      {"always into a file", {"--color=always"}, STREAM_FILE, {"NO_COLOR=1"},
       true},
      {"bare --color", {"--color"}, STREAM_FILE, {}, true},
      {"the last one counts", {"--color=always", "--color=never"},
       STREAM_FILE, {}, false},
      {"records for other programs", {"--color=always", "--json", "-rb"},
       STREAM_FILE, {}, false},
  };
  for (const WhenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.args.push_back("f");
    run.files = {{"f", "Hi\x01"s}};
    run.stdout_kind = c.stdout_kind;
    run.environment = c.environment;
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(c.want_colour, has_escape(result.out)) << result.out;
  }
}

// Files that qj writes get no colour, even when asked for it.
TEST(Colour, NeverInFilesItWrites) {
  CliRun dump;
  dump.args = {"--color=always", "-f", "-rw", "f.bin"};
  dump.files = {{"f.bin", "\x01\x00\x02"s}};
  CliResult dumped = run_qj(dump);
  EXPECT_EQ(0, dumped.status);
  std::string text = read_file(dumped.folder + "/f.qjt");
  EXPECT_FALSE(has_escape(text)) << text;
  EXPECT_NE(std::string::npos, text.find(text_lines("\n    1\n")));

  CliRun write;
  write.args = {"--color=always", "-w"};
  write.input = "41 42 0a\n";
  CliResult written = run_qj(write);
  EXPECT_EQ(0, written.status);
  EXPECT_EQ("AB\n", written.out);
}

// What a terminal shows: qj run in tmux, the screen read back with its
// colours. tmux writes the colours its own way, so the check is for the
// colour of each class and the plain text.
TEST(Colour, ThroughTmux) {
  if (testing_windows()) GTEST_SKIP() << "no tmux under Wine";
  if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  char folder[] = "/tmp/qj_tmux_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string base = folder;
  write_file(base + "/f", "\x00" "A\t\x01\xff"s);
  std::string socket = base + "/socket";
  std::string tmux = "tmux -S '" + socket + "' ";
  std::string qj = qj_program_path();
  // The dump, then a pause so that the pane can be read before it ends.
  std::string command = tmux + "new -d -x 100 -y 10 \"env TERM=xterm "
                        "NO_COLOR= '" + qj + "' '" + base + "/f'; sleep 30\"";
  ASSERT_EQ(0, system(command.c_str()));
  std::string screen;
  for (int tries = 0; tries < 50; ++tries) {
    usleep(100000);
    FILE* pipe = popen((tmux + "capture-pane -e -p").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    screen.clear();
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
      screen.append(block, n);
    pclose(pipe);
    if (screen.find("000000") != std::string::npos) break;
  }
  system((tmux + "kill-server >/dev/null 2>&1").c_str());
  system(("rm -rf '" + base + "'").c_str());
  // The bytes in their colours, as tmux reports them (it may add other
  // settings, such as the default background, after the colour).
  for (const char* coloured : {"90m00 ", "36m41 ", "32m09 ", "35m01 ",
                               "33mff "}) {
    std::string colour(coloured, 3);
    std::regex pattern("\x1b\\[" + colour + "(\x1b\\[[0-9;]*m)*" +
                       std::string(coloured + 3));
    EXPECT_TRUE(std::regex_search(screen, pattern)) << coloured << screen;
  }
  std::string plain = without_escapes(screen);
  EXPECT_NE(std::string::npos,
            plain.find("000000  00 41 09 01 ff " + std::string(36, ' ') +
                       ".A...\n"))
      << plain;
}

}  // namespace

// cli_test.cc - golden cases: the built qj run with arguments, standard
// input and files, and its exact output, messages, status and files.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// One golden run: what goes in, and under the want_ names what must come out. The tables fill it
// by position, so a new member belongs at the end with a default, or the values in the tables
// shift. The name is a bare pointer that the case does not own, so a name built at run time must
// outlive run_cases. In want_files the content "<missing>", which read_file returns for an absent
// file, asserts that the file must not be there.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::pair<std::string, std::string>> files;  // made first
  std::string want_out;
  std::string want_err;
  int want_status;
  std::vector<std::pair<std::string, std::string>> want_files;  // after
  CliStream stdin_kind = STREAM_FILE;
  CliStream stdout_kind = STREAM_FILE;
  std::vector<std::pair<std::string, std::string>> fifos = {};  // fed
};

// Pads a short line up to its character column. A byte takes a cell of three characters and three
// more spaces part the cells from the characters, so a line of n bytes at width w needs 3 * (w -
// n) + 3 spaces: 33 for the six bytes of "Hello\n" at width 16, 48 for one byte, 9 for two bytes
// at width 4.
std::string spaces(int n) { return std::string((size_t)n, ' '); }

// The default line of the bytes "Hello\n" at offset 0.
const std::string hello_line =
    "000000  48 65 6c 6c 6f 0a " + spaces(33) + "Hello.\n";

// Exactly one full line at the default width, so its line needs no padding beyond the three
// spaces. Inputs built on it have their next byte at offset 0x10.
const std::string sixteen = "0123456789abcdef";
const std::string sixteen_line =
    "000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    "
    "0123456789abcdef\n";

// 1 when an option cluster asks for the write direction ("-w", "-wf"; the
// "w" of "-rw" is a format).
bool writes(const std::vector<std::string>& args) {
  // A dry run lists the changes as text.
  for (const std::string& a : args)
    if (a == "--dry-run") return false;
  // Names, "+" offsets, "=" counts and the lone "-" are passed over.
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') continue;
    // The scan of a cluster stops at the first "r", because what follows is a record format: "-wf"
    // gives true, "-rw" and "-r2w4b" give false. Long options go through the same loop, so one
    // with a "w" before its first "r" would be taken for a write.
    for (size_t i = 1; i < a.size() && a[i] != 'r'; ++i)
      if (a[i] == 'w') return true;
  }
  return false;
}

// 1 when the records go out for other programs (--json, --csv), with the
// same line ends on every system.
bool exports(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--json" || a == "--csv") return true;
  return false;
}

// The size test has to come first: with `end` longer than `s` the subtraction would wrap round and
// compare would throw.
bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(),
                                             end.size(), end) == 0;
}

// Runs each case and checks everything it names. The expected texts are
// written with "\n"; text_lines gives them the line ends of the system under
// test wherever qj writes a text stream: standard output of a dump (a write
// switches it to binary), standard error, and the ".qjt" files it makes.
void run_cases(const std::vector<CliCase>& cases) {
  for (const CliCase& c : cases) {
    // Puts the case's name on each failure below. The checks are EXPECT, not ASSERT, so a failing
    // case does not hide the ones after it in the table.
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.input = c.input;
    run.files = c.files;
    run.stdin_kind = c.stdin_kind;
    run.stdout_kind = c.stdout_kind;
    run.fifos = c.fifos;
    // The run has to be filled in before this, since the answer depends on its files, arguments,
    // pipes and stream kinds. A case that cannot be made is passed over without a message.
    if (!can_run_here(run)) continue;
    CliResult result = run_qj(run);
    // Written bytes and exported records are compared as they stand. A dry run counts as text
    // here, because writes() returns false for it.
    EXPECT_EQ(writes(c.args) || exports(c.args) ? c.want_out
                                                : text_lines(c.want_out),
              result.out);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_status, result.status);
    for (const auto& file : c.want_files) {
      // "<missing>" holds no line end, so it comes through text_lines unchanged and still works
      // for a ".qjt" file.
      std::string want = ends_with(file.first, ".qjt") ? text_lines(file.second)
                                                       : file.second;
      EXPECT_EQ(want, read_file(result.folder + "/" + file.first))
          << file.first;
    }
  }
}

// Each spelling of the help request is followed by the bad option "-z" and a file that does not
// exist. Status 0 with nothing on standard error shows that help is answered without regard to
// either. Only chosen lines of the text are looked for, so other lines can change without touching
// this test.
TEST(CommandLine, UsageAndVersion) {
  for (const char* first : {"?", "x?", "-?", "--help"}) {
    SCOPED_TRACE(first);
    CliRun run;
    run.args = {first, "-z", "missing"};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_NE(std::string::npos,
              result.out.find(text_lines(
                  "\n\nDump files (or standard input if none) "
                  "as a series of hexadecimal bytes\n")));
    EXPECT_NE(std::string::npos,
              result.out.find(text_lines("\nUsage: " + program_name() +
                                         " [options] [files] [options]\n")));
    EXPECT_NE(std::string::npos,
              result.out.find(text_lines(
                  "\n-r<record>              Use a record format "
                  "(up to 20 allowed)\n")));
    EXPECT_NE(std::string::npos,
              result.out.find(text_lines(
                  "\n-f                      Use a \"formatted\" "
                  "record file\n")));
    // This line must be the very end of the text, so a line added after it fails the check, as
    // does a text that is cut short.
    const std::string last = text_lines(
        "\n<repeat>  number of times to repeat the entire record\n");
    // ASSERT, because on a shorter text the position passed to substr would wrap round and throw.
    ASSERT_GE(result.out.size(), last.size());
    EXPECT_EQ(last, result.out.substr(result.out.size() - last.size()));
  }
  CliRun run;
  run.args = {"--version"};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  // rfind with position 0 can match only at the start, so this means "begins with" and leaves the
  // version itself open.
  EXPECT_EQ(0u, result.out.rfind("qj ", 0));
  EXPECT_TRUE(ends_with(result.out, text_lines("\n")));
}

// The usage text names the program by its base name, whatever path ran it,
// and lists the long options, where the outputs go and the exit statuses.
TEST(CommandLine, UsageNamesAndLists) {
  if (testing_windows()) GTEST_SKIP() << "Wine sets argv[0] itself";
  for (const char* path : {"qj", "build/qj", "/usr/local/bin/qj", "./qj"}) {
    SCOPED_TRACE(path);
    CliRun run;
    run.program_arg = path;
    run.args = {"--help"};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_NE(std::string::npos,
              result.out.find("\nUsage: qj [options] [files] [options]\n"));
  }
  CliRun run;
  run.args = {"--help"};
  std::string usage = run_qj(run).out;
  for (const char* line :
       {"\n-h, --help ", "\n--version ", "\n--json ", "\n--csv ",
        "\n--color=<when> ", "\n--progress ", "\n--no-progress ",
        "<file>.qjt beside each named file", "-w writes <text>.qjb",
        "-w -f writes into the file named in the first line",
        "\nExit status: 0 done, 1 command-line error, 2 ",
        // What a finish and a count count in a record dump, and "--".
        "\n=<count>                Number of bytes or records to display\n"
        "                        With -r, the start stays a byte offset, but "
        "the finish\n"
        "                        and <count> count record groups, each format "
        "once with\n"
        "                        its repeat: +A-B shows B-A+1 groups from byte "
        "A\n",
        "\n--                      End the options: every later argument is a "
        "file name\n",
        // Names and counts from fields in the format summary.
        "\n<name>=   before the count: name the item (a letter or _, then "
        "letters,\n           digits, _), the key of its values in JSON and "
        "CSV\n",
        "\n{<name>}  in place of <count>: in each record, the value of that\n"
        "           earlier item (one integer) counts this one's: n=b;{n}c\n",
        "\n--layout <file.qjl> ",
        // Both dumps that take threads.
        "\n--threads=<n>           Format records and hex dumps on n threads "
        "(default:\n"
        "                        the processors, at most 8; 1 formats on "
        "one)\n"}) {
    EXPECT_NE(std::string::npos, usage.find(line)) << line;
  }
  // Every line fits an 80-column terminal.
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
}

TEST(CommandLine, Errors) {
  // Each case expects status 1 and nothing on standard output. The limits are probed one step past
  // the edge: 18446744073709551616 is 2^64, 0x8000000000000000 is 2^63, one above the largest
  // int64, and 0x400000000G is 2^34 times 2^30, again 2^64. "+08" fails because a leading 0 means
  // octal. In "-x-5" the cluster is read letter by letter, so the message names the second "-" and
  // not the 5.
  run_cases({
      {"unknown long option", {"-x", "--foo", "f"}, "", {}, "",
       "Unknown option: --foo\nTry 'qj --help'.\n", 1},
      {"long option needs its whole name", {"--he"}, "", {}, "",
       "Unknown option: --he\nTry 'qj --help'.\n", 1},
      // The dump's presentation options.
      {"json with -f", {"--json", "-f", "-rb", "f"}, "", {}, "",
       "--json shows records for other programs; it cannot be used with -f "
       "or -w.\n", 1},
      {"csv with -w", {"-w", "-rb", "--csv", "f"}, "", {}, "",
       "--csv shows records for other programs; it cannot be used with -f "
       "or -w.\n", 1},
      {"json without a format", {"--json", "f"}, "", {}, "",
       "--json shows records: give a record format with -r.\n", 1},
      {"json and csv", {"--csv", "-rb", "--json"}, "", {}, "",
       "Cannot have both --json and --csv.\n", 1},
      {"bad colour", {"--color=yes", "f"}, "", {}, "",
       "Bad colour choice: --color=yes (auto, always or never)\n", 1},
      {"colour needs its whole name", {"--colour"}, "", {}, "",
       "Unknown option: --colour\nTry 'qj --help'.\n", 1},
      {"width zero", {"-0"}, "", {}, "", "Bad width or unknown option: 0\n", 1},
      {"unknown letter", {"-xz"}, "", {}, "",
       "Bad width or unknown option: z\n", 1},
      {"negative width", {"-x-5"}, "", {}, "",
       "Bad width or unknown option: -\n", 1},
      {"finish below start", {"+5-3"}, "", {}, "", "Bad offset: +5-3\n", 1},
      {"finish zero", {"+5-0"}, "", {}, "", "Bad offset: +5-0\n", 1},
      {"both zero", {"+0-0"}, "", {}, "", "Bad offset: +0-0\n", 1},
      {"no finish", {"+5-"}, "", {}, "", "Bad offset: +5-\n", 1},
      {"no numbers", {"+-"}, "", {}, "", "Bad offset: +-\n", 1},
      {"bad format", {"-r3y"}, "", {}, "", "Unknown type: 3y\n", 1},
            // Numbers are read whole: anything after one is refused.
      {"offset of letters", {"+zz"}, "", {}, "", "Bad offset: +zz\n", 1},
      {"hex offset with a letter", {"+0x1g"}, "", {}, "",
       "Bad offset: +0x1g\n", 1},
      {"octal offset with an 8", {"+08"}, "", {}, "", "Bad offset: +08\n", 1},
      {"finish with a letter", {"+1-2x"}, "", {}, "", "Bad offset: +1-2x\n",
       1},
      {"through finish with a letter", {"+-2x"}, "", {}, "",
       "Bad offset: +-2x\n", 1},
      {"lower-case suffix", {"+1k"}, "", {}, "", "Bad offset: +1k\n", 1},
      {"offset beyond 64 bits", {"+18446744073709551616"}, "", {}, "",
       "Bad offset: +18446744073709551616\n", 1},
      {"offset beyond int64", {"+0x8000000000000000"}, "", {}, "",
       "Bad offset: +0x8000000000000000\n", 1},
      {"suffix beyond 64 bits", {"+0x400000000G"}, "", {}, "",
       "Bad offset: +0x400000000G\n", 1},
      {"count with a letter", {"=5x"}, "", {}, "", "Bad count: =5x\n", 1},
      {"count of letters", {"=zz"}, "", {}, "", "Bad count: =zz\n", 1},
      {"empty count", {"="}, "", {}, "", "Bad count: =\n", 1},
      {"count beyond 64 bits", {"=0x10000000000000000"}, "", {}, "",
       "Bad count: =0x10000000000000000\n", 1},
      {"empty format", {"-r"}, "", {}, "", "Missing record format.\n", 1},
      {"formats on a formatted write", {"-w", "-f", "-r3b", "x.qjt"}, "", {},
       "", "Cannot have both format and records with write.\n", 1},
      {"first error ends the run", {"-r3y", "-z"}, "", {}, "",
       "Unknown type: 3y\n", 1},
  });
  // A hex line is formatted in memory whole: 2^20 bytes is the most.
  run_cases({{"huge width", {"-x2147483647", "-0x7fffffff"}, "", {}, "",
              "Width too large: 2147483647\n", 1}});
  // One format more than the 20 that the usage text allows.
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("-rb");
  run_cases({{"21 formats", many, "", {}, "", "Too many records.\n", 1}});
}

// After "--" every argument is a file name, one that looks like an option,
// an offset or a count too; "-" there is the file called "-", named "./-".
TEST(CommandLine, DoubleDashEndsTheOptions) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"-x", "ab"}, {"+1", "cd"}, {"=2", "ef"}, {"--help", "gh"},
      {"--", "ij"}, {"-", "kl"}, {"a", "mn"}};
  run_cases({
      {"a name like an option", {"-xo", "--", "-x"}, "", files, "61 62 \n",
       "", 0},
      {"names like an offset and a count", {"-xo", "--", "+1", "=2"}, "",
       files, "+1:\n\n63 64 \n\n=2:\n\n65 66 \n", "", 0},
      {"a long option", {"-xo", "--", "--help"}, "", files, "67 68 \n", "",
       0},
      {"a second double dash", {"-xo", "--", "--"}, "", files, "69 6a \n",
       "", 0},
      {"options before it apply", {"-x", "--", "a", "-o"}, "", files,
       "a:\n\n000000  6d 6e \n\n", "-o: unable to open.\n", 2},
      {"names before it stay names", {"-xo", "a", "--", "-x"}, "", files,
       "a:\n\n6d 6e \n\n-x:\n\n61 62 \n", "", 0},
      {"a dash is the file of that name", {"-xo", "--", "-", "a"}, "",
       files, "./-:\n\n6b 6c \n\na:\n\n6d 6e \n", "", 0},
      {"a dash before it is still ignored", {"-xo", "-", "--", "a"}, "",
       files, "6d 6e \n", "", 0},
      {"a missing name", {"--", "-z"}, "", files, "",
       "-z: unable to open.\n", 2},
      {"alone it leaves standard input", {"--"}, "Hello\n", {}, hello_line,
       "", 0},
      {"not the usage as the first argument", {"--", "--help", "-x"}, "",
       files, "--help:\n\n000000  67 68 " + spaces(45) + "gh\n\n-x:\n\n"
       "000000  61 62 " + spaces(45) + "ab\n", "", 0},
      // The header names "./-", which a write puts back into that file, not
      // on standard output as a header naming "-" would.
      {"a formatted dump of the file -", {"-f", "-rb", "--", "-"}, "", files,
       "", "", 0, {{"-.qjt", "\"./-\" +0 -rb\n\n107\n108\n"}}},
      {"its write back", {"-w", "-f", "--", "-.qjt"}, "",
       {{"-", "kl"}, {"-.qjt", "\"./-\" +0 -rb\n\n107\n109\n"}}, "", "", 0,
       {{"-", "km"}}},
  });
}

// -h shows the usage as --help does, wherever it stands and inside a
// cluster; in "-rh" the h is a half float.
TEST(CommandLine, ShortHelp) {
  CliRun help;
  help.args = {"--help"};
  const std::string usage = run_qj(help).out;
  ASSERT_NE(std::string::npos, usage.find("\n-h, --help "));
  const std::vector<std::vector<std::string>> asks = {
      {"-h"}, {"-h", "-z"}, {"-x", "-h", "missing"}, {"-xh"}, {"-16h"},
      {"missing", "-oh"}};
  for (const std::vector<std::string>& args : asks) {
    SCOPED_TRACE(args[0]);
    CliRun run;
    run.args = args;
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(usage, result.out);
  }
  run_cases({
      {"an error before it ends the run", {"-z", "-h"}, "", {}, "",
       "Bad width or unknown option: z\n", 1},
      {"a half float", {"-rh"}, "\x00\x3c"s, {}, "      1\n", "", 0},
      {"after a double dash, a name", {"--", "-h"}, "", {}, "",
       "-h: unable to open.\n", 2},
  });
}

// With a record format the start stays a byte offset, while a finish and a
// count count record groups: one use of each format, its repeat included.
TEST(CommandLine, RecordGroupsCounted) {
  const std::string bytes = "ABCDEFGHIJ";
  run_cases({
      {"finish", {"-rc*2", "+1-2"}, bytes, {}, "B\nC\nD\nE\n", "", 0},
      {"through finish", {"-rc*2", "+-1"}, bytes, {}, "A\nB\nC\nD\n", "",
       0},
      {"count", {"=2", "+3", "-rc*2"}, bytes, {}, "D\nE\nF\nG\n", "", 0},
      {"two formats", {"-rc", "-rb", "+1", "=2"}, bytes, {},
       "B\n 67\n\nD\n 69\n\n", "", 0},
  });
}

// Standard input is a file unless a case ends in STREAM_PIPE. The pipe cases matter for start
// offsets: a pipe cannot seek, so the bytes before the offset have to be read and dropped, and the
// offset column still counts from the first byte. With "+18" on the 20 bytes of `sixteen` and
// "ABCD", the line is 000012 with the cells of "CD".
TEST(HexDump, StandardInputAndOptions) {
  const std::string bytes = "Hello\n";
  // Numbers follow C: 17 is decimal, 0x2 hex and 010 octal, so "-010xo" prints eight bytes a line.
  // A range includes its finish: "+0x10-0x1f" shows 16 bytes, "A" to "P", and leaves out the "Q"
  // at 0x20, while "+5-5" shows one byte. K is 1024, so "+0x3ff-1K" covers offsets 1023 and 1024,
  // the last "a" and the "b". A negative count, as in "=-5", sets no limit.
  run_cases({
      {"no arguments", {}, bytes, {}, hello_line, "", 0},
      {"lone dash ignored", {"-"}, bytes, {}, hello_line, "", 0},
      {"pipe", {}, "\r\n", {}, "000000  0d 0a " + spaces(45) + "..\n", "", 0,
       {}, STREAM_PIPE},
      {"hex only", {"-x", "-a"}, bytes, {},
       "000000  48 65 6c 6c 6f 0a \n", "", 0},
      {"alphanumeric", {"-a"}, "a b!", {},
       "000000  61 20 62 21 " + spaces(39) + "a.b.\n", "", 0},
      {"characters only", {"-ca"}, "a b!", {}, "000000  a.b.\n", "", 0},
      {"all printable", {"-cAo"}, "\x7f\xe9\x09 "s, {}, "\x7f\xe9. \n", "",
       0},
      {"no offsets", {"-o"}, bytes, {},
       "48 65 6c 6c 6f 0a " + spaces(33) + "Hello.\n", "", 0},
      {"width cluster", {"-x4co"}, "abcdef", {},
       "61 62 63 64    abcd\n65 66 " + spaces(9) + "ef\n", "", 0},
      {"hex width", {"-0x2", "-xo"}, "abc", {}, "61 62 \n63 \n", "", 0},
      {"octal width", {"-010xo"}, "abcdefghij", {},
       "61 62 63 64 65 66 67 68 \n69 6a \n", "", 0},
      {"start", {"+0x10-0x1f", "-xo"}, sixteen + "ABCDEFGHIJKLMNOPQ", {},
       "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \n", "", 0},
      {"start offset column", {"+17", "-x"}, sixteen + "ABC", {},
       "000011  42 43 \n", "", 0},
      {"one byte", {"+5-5", "-xo"}, sixteen, {}, "35 \n", "", 0},
      {"through finish", {"+-2", "-xo"}, sixteen, {}, "30 31 32 \n", "", 0},
      {"count", {"=3", "-xo"}, sixteen, {}, "30 31 32 \n", "", 0},
      {"negative count", {"=-5", "-xo"}, "ab", {}, "61 62 \n", "", 0},
      {"pipe start", {"+3", "-xo"}, sixteen, {}, "33 34 35 36 37 38 39 61 62 "
       "63 64 65 66 \n", "", 0, {}, STREAM_PIPE},
      {"pipe offsets count from its first byte", {"+18", "-x"},
       sixteen + "ABCD", {}, "000012  43 44 \n", "", 0, {}, STREAM_PIPE},
      {"empty input", {}, "", {}, "", "", 0},
      {"offset in K", {"+1K", "-x"}, std::string(1024, 'a') + "bc", {},
       "000400  62 63 \n", "", 0},
      {"count in K", {"=1K", "-xo", "-1024"}, std::string(1030, 'a'), {},
       [] {
         // 1024 cells on a single line: the width is 1024 as well as the count, and the last 6 of
         // the 1030 bytes are not shown.
         std::string line;
         for (int i = 0; i < 1024; ++i) line += "61 ";
         return line + "\n";
       }(),
       "", 0},
      {"finish in K", {"+0x3ff-1K", "-xo"}, std::string(1024, 'a') + "bc",
       {}, "61 62 \n", "", 0},
      {"through the largest offset", {"+-0x7fffffffffffffff", "-xo"}, "ab",
       {}, "61 62 \n", "", 0},
      {"M and G", {"+0M-1G", "=0G"}, "ab", {}, "", "", 0},
  });
}

TEST(HexDump, Squeeze) {
  // The line that stands for its whole run. The cases then expect "*" for the repeats and the
  // offset at which the dump goes on.
  const std::string a_line =
      "000000  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41    "
      "AAAAAAAAAAAAAAAA\n";
  const std::string zero_pairs =
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
  // In the first case offsets 0 to 0x2f hold three like lines: one is shown, two become "*", and
  // "B" follows at 000030. When the input ends inside a run, a last line holds the end offset
  // alone, 000040 for 64 bytes, so that the length is not lost. That offset counts from the start
  // of the file: "+2" with "=32" ends at 34, which is 000022. A short last line never joins a run,
  // even when its bytes are the same.
  run_cases({
      {"run of like lines", {"--squeeze"}, std::string(48, 'A') + "B", {},
       a_line + "*\n000030  42 " + spaces(48) + "B\n", "", 0},
      {"ends inside a run", {"--squeeze", "-x"}, std::string(64, '\0'), {},
       "000000  " + zero_pairs + "*\n000040\n", "", 0},
      {"offsets stay on", {"-xo", "--squeeze"}, std::string(32, '\0'), {},
       "000000  " + zero_pairs + "*\n000020\n", "", 0},
      {"a count ends the run", {"--squeeze", "-x", "=32", "+2"},
       std::string(64, '\0'), {}, "000002  " + zero_pairs + "*\n000022\n", "",
       0},
      {"a short last line is shown", {"--squeeze", "-x", "=40"},
       std::string(64, '\0'), {},
       "000000  " + zero_pairs + "*\n000020  00 00 00 00 00 00 00 00 \n", "",
       0},
      {"lines unlike the one before are all shown", {"--squeeze", "-x4"},
       "aaaabbbbaaaa", {},
       "000000  61 61 61 61 \n000004  62 62 62 62 \n000008  61 61 61 61 \n",
       "", 0},
      {"characters only", {"--squeeze", "-c4"}, "aaaaaaaa", {},
       "000000  aaaa\n*\n000008\n", "", 0},
      {"not in a formatted dump", {"-f", "--squeeze", "-x4"}, "aaaaaaaa", {},
       "\"-\" +0\n\n61 61 61 61 \n61 61 61 61 \n", "", 0},
      {"off by default", {"-x4"}, "aaaaaaaa", {},
       "000000  61 61 61 61 \n000004  61 61 61 61 \n", "", 0},
  });
}

TEST(HexDump, NamedFiles) {
  // Both files are made for each case, whether or not the arguments name them.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a", "0123456789abcdef"}, {"b", "Hello\n"}};
  // A single name gets no title. With several, an opened file gets its name, a colon and a blank
  // line, and another blank line parts it from the file before. A name that does not open adds
  // only its message and makes the status 2; the names after it are still dumped. "d/" with its
  // trailing slash is made as a folder, and naming it fails like a missing file.
  run_cases({
      {"one file", {"a"}, "", files, sixteen_line, "", 0},
      {"two files", {"a", "b"}, "", files,
       "a:\n\n" + sixteen_line + "\nb:\n\n" + hello_line, "", 0},
      {"options after names", {"a", "-xo", "b"}, "", files,
       "a:\n\n30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 \n\nb:\n\n"
       "48 65 6c 6c 6f 0a \n", "", 0},
      {"count zero keeps titles", {"=0", "a", "b"}, "", files,
       "a:\n\n\nb:\n\n", "", 0},
      {"missing among three", {"a", "nothing", "b"}, "", files,
       "a:\n\n" + sixteen_line + "\nb:\n\n" + hello_line,
       "nothing: unable to open.\n", 2},
      {"missing alone", {"nothing"}, "", files, "",
       "nothing: unable to open.\n", 2},
      {"directory", {"d/"}, "", {{"d/", ""}}, "", "d/: unable to open.\n", 2},
  });
  // On a terminal a missing file leaves the blank line that would follow it
  // (the terminal shows each line end as "\r\n"; colour, which a terminal
  // gets by default, is turned off to keep the text plain).
  run_cases({{"missing on a terminal",
              {"--color=never", "-xo", "a", "nothing", "b"}, "", files,
              "a:\r\n\r\n30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 "
              "\r\n\r\n\r\nb:\r\n\r\n48 65 6c 6c 6f 0a \r\n",
              "nothing: unable to open.\n", 2, {}, STREAM_FILE,
              STREAM_TERMINAL}});
}

// The output is named after the text, "t.txt" giving "t.qjb". A last digit without a partner is a
// byte of its own, so "414" gives 41 and 04. A start offset in a new file leaves zeros before it,
// four of them for "+4". The count and the finish do not shorten a write: with "=1" and "+-0" five
// bytes still come out. A text already named "x.qjb" would be its own output, so it is refused and
// keeps its content.
TEST(HexWrite, ReadsPairsBack) {
  run_cases({
      {"pairs and line ends", {"-w", "t.txt"}, "", {{"t.txt", "41 42\n43"}},
       "", "", 0, {{"t.qjb", "ABC"}}},
      {"no white space", {"-w", "t.txt"}, "", {{"t.txt", "4142"}}, "", "", 0,
       {{"t.qjb", "AB"}}},
      {"odd digit", {"-w", "t.txt"}, "", {{"t.txt", "414"}}, "", "", 0,
       {{"t.qjb", "A\x04"}}},
      {"text that is not hex", {"-w", "t.txt"}, "", {{"t.txt", "41 zz 42"}},
       "", "t.txt: not a hex dump at line 1.\n", 4, {{"t.qjb", "<missing>"}}},
      {"offset column", {"-w", "t.txt"}, "", {{"t.txt", "000000  41"}}, "",
       "", 0, {{"t.qjb", "A"}}},
      {"replaces the output", {"-w", "t.txt"}, "",
       {{"t.txt", "41"}, {"t.qjb", "old contents"}}, "", "", 0,
       {{"t.qjb", "A"}}},
      {"start offset in a new file", {"-w", "+4", "t"}, "", {{"t", "41"}}, "",
       "", 0, {{"t.qjb", "\0\0\0\0A"s}}},
      {"standard input to standard output", {"-w", "=1", "+-0"},
       "0d 0a 1a 00 ff", {}, "\r\n\x1a\0\xff"s, "", 0},
      {"refuses its own input", {"-w", "x.qjb"}, "", {{"x.qjb", "41 42"}}, "",
       "x.qjb: unable to open/create.\n", 2, {{"x.qjb", "41 42"}}},
      {"missing text", {"-w", "t.txt"}, "", {}, "",
       "t.txt: unable to open.\n", 2},
      {"several files go on", {"-w", "a.txt", "b", "c.txt"}, "",
       {{"a.txt", "61"}, {"c.txt", "63"}}, "", "b: unable to open.\n", 2,
       {{"a.qjb", "a"}, {"c.qjb", "c"}}},
  });
}

// Every layout the dump prints reads back; the expected bytes are the ones
// the text shows, worked out by hand.
TEST(HexWrite, ReadsEveryLayout) {
  // Cells without an offset in front. The character column is then known only by its place: it
  // starts 3 * width + 3 characters after the first cell begins, which is 51 at the default width,
  // 15 with "-4" and 6 with "-1". That is why the texts of narrow dumps need the same width given
  // again when they are read back.
  const std::string hello_hex = "48 65 6c 6c 6f 0a ";
  // Offsets place bytes relative to the first one: 000100 and 000101 give two bytes side by side,
  // which begin at 2 when "+2" is given. A jump from 000000 to 000004 after one byte leaves three
  // zeros. After "*" the gap is filled by repeating the line before it: "41 42", "*" and 000006
  // give "ABABAB". An offset with no cells only sets the end, so 000004 after a single "A" gives
  // four bytes.
  run_cases({
      {"default layout", {"-w", "t"}, "", {{"t", hello_line}}, "", "", 0,
       {{"t.qjb", "Hello\n"}}},
      {"default layout, two lines", {"-w", "t"}, "",
       {{"t", sixteen_line + "000010  41 " + spaces(48) + "A\n"}}, "", "", 0,
       {{"t.qjb", sixteen + "A"}}},
      {"character column without offsets", {"-w", "t"}, "",
       {{"t", hello_hex + spaces(33) + "Hello.\n"}}, "", "", 0,
       {{"t.qjb", "Hello\n"}}},
      // The column is never read, even where it looks like pairs.
      {"character column of hex digits", {"-w", "t"}, "",
       {{"t", "61 62 20 63 64 " + spaces(36) + "ab cd\n"}}, "", "", 0,
       {{"t.qjb", "ab cd"}}},
      {"character column of a full line, width 4", {"-w", "-4", "t"}, "",
       {{"t", "000000  61 62 63 64    abcd\n000004  31 32 " + spaces(9) +
                  "12\n"}},
       "", "", 0, {{"t.qjb", "abcd12"}}},
      {"first character column all spaces", {"-w", "-4", "t"}, "",
       {{"t", "20 20 20 20        \n61 62 " + spaces(9) + "ab\n"}}, "", "", 0,
       {{"t.qjb", "    ab"}}},
      {"width 1", {"-w", "-1", "t"}, "",
       {{"t", "000000  61    a\n000001  62    b\n"}}, "", "", 0,
       {{"t.qjb", "ab"}}},
      {"carriage returns", {"-w", "t"}, "",
       {{"t", "000000  41 42 " + spaces(45) + "AB\r\n000002  43 " +
                  spaces(48) + "C\r\n"}},
       "", "", 0, {{"t.qjb", "ABC"}}},
      {"editor took the trailing spaces", {"-w", "t"}, "",
       {{"t", "000000  41 20 " + spaces(45) + "A\n000002  43\n"}}, "", "",
       0, {{"t.qjb", "A C"}}},
      {"offsets only", {"-w", "t"}, "",
       {{"t", "000000  41 42 \n000002  43 \n"}}, "", "", 0,
       {{"t.qjb", "ABC"}}},
      {"offsets of more digits", {"-w", "t"}, "",
       {{"t", "ffffff  41 \n1000000  42 \n"}}, "", "", 0,
       {{"t.qjb", "AB"}}},
      {"placed from the first offset", {"-w", "t"}, "",
       {{"t", "000100  41 \n000101  42 \n"}}, "", "", 0, {{"t.qjb", "AB"}}},
      {"placed from the start offset", {"-w", "+2", "t"}, "",
       {{"t", "000100  41 \n000101  42 \n"}}, "", "", 0,
       {{"t.qjb", "\0\0AB"s}}},
      {"gap between lines", {"-w", "t"}, "",
       {{"t", "000000  41 \n000004  42 \n"}}, "", "", 0,
       {{"t.qjb", "A\0\0\0B"s}}},
      {"gap at the end", {"-w", "t"}, "", {{"t", "000000  41 \n000004\n"}},
       "", "", 0, {{"t.qjb", "A\0\0\0"s}}},
      {"gap on standard output", {"-w"}, "000000  41 \n000003  42 \n", {},
       "A\0\0B"s, "", 0},
      {"squeezed run", {"-w", "-2", "t"}, "",
       {{"t", "000000  41 42 \n*\n000006  43 \n"}}, "", "", 0,
       {{"t.qjb", "ABABABC"}}},
      {"squeezed run at the end", {"-w", "-2", "t"}, "",
       {{"t", "000000  41 42 \n*\n000006\n"}}, "", "", 0,
       {{"t.qjb", "ABABAB"}}},
      {"squeezed run with characters", {"-w", "t"}, "",
       {{"t", sixteen_line + "*\n000030\n"}}, "", "", 0,
       {{"t.qjb", sixteen + sixteen + sixteen}}},
      {"bare runs of digits", {"-w", "t"}, "",
       {{"t", "414243444546\n4748\n"}}, "", "", 0, {{"t.qjb", "ABCDEFGH"}}},
      {"empty text", {"-w", "t"}, "", {{"t", ""}}, "", "", 0, {{"t.qjb", ""}}},
      {"white space only", {"-w", "t"}, "", {{"t", " \r\n\n\t"}}, "", "", 0,
       {{"t.qjb", ""}}},
      {"blank lines before the first", {"-w", "t"}, "",
       {{"t", "\n\n000000  41 \n"}}, "", "", 0, {{"t.qjb", "A"}}},
  });
}

// A text that stops being hex writes nothing: an existing output keeps its
// bytes.
TEST(HexWrite, RefusesWhatIsNotHex) {
  // The output as it stands before the run. A case that expects "old" afterwards shows that the
  // refused text did not even empty the file.
  const std::vector<std::pair<std::string, std::string>> old = {
      {"t.qjb", "old"}};
  // Works on a copy, so `old` stays the same for the next case.
  auto with_text = [&](const std::string& text) {
    auto files = old;
    files.push_back({"t", text});
    return files;
  };
  run_cases({
      {"bare, third line", {"-w", "t"}, "", with_text("41\n42\nzz\n"), "",
       "t: not a hex dump at line 3.\n", 4, {{"t.qjb", "old"}}},
      {"bare, after a long run", {"-w", "t"},  "",
       with_text(std::string(100000, '4') + "\n\r\n-1\n"), "",
       "t: not a hex dump at line 3.\n", 4, {{"t.qjb", "old"}}},
      {"a sign", {"-w", "t"}, "", with_text("-1"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"a prefix", {"-w", "t"}, "", with_text("0x41"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"offset goes backwards", {"-w", "t"}, "",
       with_text("000004  41 \n000002  42 \n"), "",
       "t: not a hex dump at line 2.\n", 4, {{"t.qjb", "old"}}},
      {"offset inside the line before", {"-w", "t"}, "",
       with_text("000000  41 42 \n000001  43 \n"), "",
       "t: not a hex dump at line 2.\n", 4, {{"t.qjb", "old"}}},
      {"offset below the first", {"-w", "t"}, "",
       with_text("000010  41 \n000000  42 \n"), "",
       "t: not a hex dump at line 2.\n", 4, {{"t.qjb", "old"}}},
      {"offset beyond 64 bits", {"-w", "t"}, "",
       with_text("000000  41 \n10000000000000000  42 \n"), "",
       "t: not a hex dump at line 2.\n", 4, {{"t.qjb", "old"}}},
      {"line without an offset", {"-w", "t"}, "",
       with_text("000000  41 \n42 \n"), "", "t: not a hex dump at line 2.\n",
       4, {{"t.qjb", "old"}}},
      {"offset of five digits", {"-w", "t"}, "",
       with_text("000000  41 \n00001  42 \n"), "",
       "t: not a hex dump at line 2.\n", 4, {{"t.qjb", "old"}}},
      {"squeezed run that never ends", {"-w", "t"}, "",
       with_text("000000  41 \n*\n"), "", "t: not a hex dump at line 2.\n",
       4, {{"t.qjb", "old"}}},
      {"squeeze mark first", {"-w", "t"}, "", with_text("*\n"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"two squeeze marks", {"-w", "t"}, "",
       with_text("000000  41 \n*\n*\n000004\n"), "",
       "t: not a hex dump at line 3.\n", 4, {{"t.qjb", "old"}}},
      {"dump of another width", {"-w", "t"}, "",
       with_text("000000  61 62 63 64    abcd\n"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"wider dump than the width given", {"-w", "-2", "t"}, "",
       with_text("000000  61 62 63 64    abcd\n"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"character column too long", {"-w", "t"}, "",
       with_text("000000  41 " + spaces(48) + "AB\n"), "",
       "t: not a hex dump at line 1.\n", 4, {{"t.qjb", "old"}}},
      {"character-only dump", {"-w", "t"}, "",
       with_text("000000  Hello.\n"), "", "t: not a hex dump at line 1.\n", 4,
       {{"t.qjb", "old"}}},
      {"character dump refused", {"-w", "-c", "t"}, "", with_text("abc"), "",
       "A character dump cannot be written back.\n", 1, {{"t.qjb", "old"}}},
      {"standard input", {"-w"}, "41 42 x", {}, "AB",
       "stdin: not a hex dump at line 1.\n", 4},
      {"several files go on", {"-w", "a", "b", "c"}, "",
       {{"a", "61"}, {"c", "zz"}}, "",
       "b: unable to open.\nc: not a hex dump at line 1.\n", 4,
       {{"a.qjb", "a"}, {"c.qjb", "<missing>"}}},
      {"output is a directory", {"-w", "t"}, "", {{"t", "41"}, {"t.qjb/", ""}},
       "", "t.qjb: unable to open/create.\n", 2},
  });
}

// What a folder holds after a write: the text and its output only, with no
// temporary file beside them, whether the write worked or failed.
TEST(Outputs, WriteLeavesNoTemporaryFile) {
  // `text` becomes the file "t", and `want_output` is what "t.qjb" must hold afterwards; it holds
  // "old" before the run.
  struct LeftCase {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    int want_status;
    std::string want_output;
  };
  // Both ways of writing, hex pairs and records, once with success and once with failure. The
  // records are decimal bytes: 65 66 is "AB", and 300 is more than a byte can hold.
  const LeftCase cases[] = {
      {"hex that works", {"-w", "t"}, "41 42", 0, "AB"},
      {"hex that stops", {"-w", "t"}, "41 4x", 4, "old"},
      {"record text that works", {"-w", "-rb", "t"}, "65 66", 0, "AB"},
      {"record text with an error", {"-w", "-rb", "t"}, "65 300", 4, "old"},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.files = {{"t", c.text}, {"t.qjb", "old"}};
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_status, result.status) << result.err;
    EXPECT_EQ(c.want_output, read_file(result.folder + "/t.qjb"));
    std::vector<std::string> names;
    DIR* folder = opendir(result.folder.c_str());
    // ASSERT, since readdir below cannot be given a null folder.
    ASSERT_NE(nullptr, folder);
    while (dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      // run_qj keeps the streams of the run in the same folder under these three names, so they
      // are left out of the comparison.
      if (name != "." && name != ".." && name != ".stdin" &&
          name != ".stdout" && name != ".stderr")
        names.push_back(name);
    }
    closedir(folder);
    // readdir returns names in no fixed order.
    std::sort(names.begin(), names.end());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"t", "t.qjb"}), names);
  }
}

TEST(HexDump, RoundTripsThroughHexText) {
  std::string random;
  // A fixed seed gives the same bytes in each run, so a failure can be repeated. The unsigned
  // product wraps round at 32 bits by rule, and bits 16 to 23 are taken as the byte.
  unsigned seed = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    seed = seed * 1103515245u + 12345u;
    random += (char)(seed >> 16);
  }
  // Nothing, one byte, one byte more than a full line, and a mebibyte.
  for (size_t size : {0u, 1u, 17u, 1u << 20}) {
    for (const char* offset : {"+0", "+5"}) {
      SCOPED_TRACE(std::to_string(size) + " " + offset);
      std::string bytes = random.substr(0, size);
      CliRun dump;
      dump.args = {"-x", "-o", offset, "f"};
      dump.files = {{"f", bytes}};
      CliResult text = run_qj(dump);
      ASSERT_EQ(0, text.status);
      CliRun write;
      write.args = {"-w", offset, "t"};
      // The dump's standard output goes unchanged into the text of the second run, which has its
      // own folder, so the output file there is always new.
      write.files = {{"t", text.out}};
      CliResult written = run_qj(write);
      ASSERT_EQ(0, written.status);
      // The dump from "+5" leaves out the first five bytes, and the write from "+5" into a new
      // file leaves zeros there. For 17 bytes that is 5 zeros and then bytes 5 to 16.
      std::string want = offset[1] == '0' || bytes.size() <= 5
                             ? bytes
                             : std::string(5, '\0') + bytes.substr(5);
      // With five bytes or fewer there is nothing to dump from offset 5. An empty text writes no
      // byte, so the file stays empty and gets no zeros either.
      if (offset[1] != '0' && bytes.size() <= 5) want = "";
      // A plain comparison, so that a failure does not print two strings of a mebibyte each.
      EXPECT_TRUE(want == read_file(written.folder + "/t.qjb"));
    }
  }
}

// /dev/full can be opened, but each write to it fails as on a full disk, so the error may surface
// only when buffered output is flushed. The message is expected once even with two files. The two
// offsets of 2^56 - 1 ask for so much fill that the case ends only if the fill stops at its first
// failed write.
TEST(Outputs, WriteErrorsAreReported) {
  run_cases({
      {"full disk", {"f"}, "", {{"f", "abc"}}, "", "stdout: write error.\n",
       2, {}, STREAM_FILE, STREAM_FULL},
      {"full disk with several files", {"f", "g"}, "",
       {{"f", "abc"}, {"g", "def"}}, "", "stdout: write error.\n", 2, {},
       STREAM_FILE, STREAM_FULL},
      {"written bytes to a full disk", {"-w"}, "41 42", {}, "",
       "stdout: write error.\n", 2, {}, STREAM_FILE, STREAM_FULL},
      // Far more bytes than any disk holds: the write error ends the run.
      {"squeezed run to a full disk", {"-w"},
       "000000  41 42 \n*\n00ffffffffffffff\n", {}, "",
       "stdout: write error.\n", 2, {}, STREAM_FILE, STREAM_FULL},
      {"gap to a full disk", {"-w"}, "000000  41 \n00ffffffffffffff  42 \n",
       {}, "", "stdout: write error.\n", 2, {}, STREAM_FILE, STREAM_FULL},
  });
}

// --json and --csv: the records that the dump shows, cut ones with their
// bytes and offset, in one stream of lines for all the files.
TEST(RecordExport, Cases) {
  // Two words and strings with their length in front. The literal is split before "ab" because a
  // and b are hex digits and would be taken into the escape, and the s suffix keeps the zero
  // bytes.
  const std::string strings = "\x01\x00\x02" "ab\x00\x02\x00\x05hello"s;
  // In the first case "w;3p" takes 2 + 4 bytes, the string being a length and three characters. At
  // offset 6 the length is 5, more than 3, so the record is cut after the bytes 02 00 05 and
  // reading goes on at 9. There 0x6c is too long again, and at 12 only two bytes are left. With
  // "-rb", "-r~W" and "=2" the count is of rounds through both formats: 1, 0x0203 = 515, 4, 0x0506
  // = 1286, and the 07 stays unread.
  run_cases({
      {"strings that do not fit, and the end of the input",
       {"--json", "-rw;3p", "s"}, "", {{"s", strings}},
       "[1,\"ab\"]\n{\"cut\": \"020005\", \"offset\": 6}\n"
       "{\"cut\": \"68656c\", \"offset\": 9}\n"
       "{\"cut\": \"6c6f\", \"offset\": 12}\n",
       "", 0},
      {"the same as CSV", {"--csv", "-rw;3p", "s"}, "", {{"s", strings}},
       "1,\"ab\"\r\ncut,6,020005\r\ncut,9,68656c\r\ncut,12,6c6f\r\n", "", 0},
      {"several files: no titles or blank lines",
       {"--json", "-rc", "a", "b"}, "", {{"a", "A\""}, {"b", "\\"}},
       "[\"A\"]\n[\"\\\"\"]\n[\"\\\\\"]\n", "", 0},
      {"several formats and a count, from standard input",
       {"--csv", "-rb", "-r~W", "=2"}, "\x01\x02\x03\x04\x05\x06\x07"s, {},
       "1\r\n515\r\n4\r\n1286\r\n", "", 0},
      {"offsets given and hex types as numbers",
       {"--json", "+2", "-r2B;-b", "f"}, "", {{"f", "\x00\x00\xff\x10\x80"s}},
       "[255,16,-128]\n", "", 0},
      {"a record the input cuts, at its offset",
       {"--json", "+1", "-rl", "f"}, "", {{"f", "\x01\x02\x03\x04\x05\x06"s}},
       "[84148994]\n{\"cut\": \"06\", \"offset\": 5}\n", "", 0},
      {"floats: shortest, specials as strings",
       {"--json", "-r4f", "f"}, "",
       {{"f", "\xcd\xcc\xcc\x3d\x00\x00\x80\xff\x00\x00\xc0\x7f"
              "\x00\x00\x00\x80"s}},
       "[0.1,\"-inf\",\"nan\",-0.0]\n", "", 0},
  });
}

TEST(Inputs, ReadErrorsFailTheFile) {
  if (testing_windows()) GTEST_SKIP() << "reads /proc";
  // Reading the start of a process's memory fails with an I/O error.
  run_cases({
      {"dump", {"-xo", "/proc/self/mem"}, "", {}, "",
       "/proc/self/mem: read error.\n", 2},
      {"skipped among several", {"-xo", "/proc/self/mem", "f"}, "",
       {{"f", "A"}}, "/proc/self/mem:\n\n\nf:\n\n41 \n",
       "/proc/self/mem: read error.\n", 2},
  });
}

}  // namespace

namespace {

// Two little-endian words, 1 and 2, followed by the bytes 3 to 6, so "-r2w4b" takes all eight
// bytes as one record.
const std::string eight = "\x01\x00\x02\x00\x03\x04\x05\x06"s;
// A word is right-aligned in five columns and a byte in three, with one space between items.
const std::string eight_text = "    1     2   3   4   5   6\n";

// Outputs are named from the input's last path component and made in its
// folder; two inputs never share an output.
TEST(Outputs, NamedFromTheLastComponent) {
  // Only a dot inside the last component starts an extension. In "v1.2/text" the dot belongs to
  // the folder, and cutting there would give "v1.qjb"; in ".data" the dot is the first character,
  // so the name is kept whole. Of "x.y.txt" only ".txt" is replaced. Cases that could go wrong
  // this way also check that the wrongly named file is missing.
  run_cases({
      {"dotted folder", {"-w", "v1.2/text"}, "", {{"v1.2/", ""},
       {"v1.2/text", "41"}}, "", "", 0,
       {{"v1.2/text.qjb", "A"}, {"v1.qjb", "<missing>"}}},
      {"dot folder", {"-f", "./data"}, "", {{"data", "A"}}, "", "", 0,
       {{"data.qjt", "\"./data\" +0\n\n41 \n"}, {".qjt", "<missing>"}}},
      {"leading dot", {"-w", ".data"}, "", {{".data", "41"}}, "", "", 0,
       {{".data.qjb", "A"}}},
      {"extension replaced", {"-w", "d/x.y.txt"}, "", {{"d/", ""},
       {"d/x.y.txt", "41"}}, "", "", 0, {{"d/x.y.qjb", "A"}}},
      {"two folders, two outputs", {"-w", "a.1/t", "a.2/t"}, "",
       {{"a.1/", ""}, {"a.2/", ""}, {"a.1/t", "31"}, {"a.2/t", "32"}}, "", "",
       0, {{"a.1/t.qjb", "1"}, {"a.2/t.qjb", "2"}}},
  });
  // Windows also separates folders with a backslash.
  if (testing_windows())
    run_cases({{"backslash", {"-w", "v1.2\\text"}, "",
                {{"v1.2/", ""}, {"v1.2/text", "41"}}, "", "", 0,
                {{"v1.2/text.qjb", "A"}}}});
}

// The first line holds the quoted name as it was given, the start offset and the record formats, a
// blank line follows, and then the body. That is what a later write needs to find the place and
// read the values. Presentation options such as "-o" and "-c" leave no trace in it.
TEST(FormattedFile, DumpWritesHeaderAndBody) {
  // In the toggle case "-~" swaps the byte order for the formats after it until the next "-~", so
  // the header has to repeat both in their places. From offset 2 the bytes 02 00 are shown as 0200
  // and the next byte as 3, and then the round starts again with 04 05. Several formats put a
  // blank line after each round. For standard input the name is "-" and the text goes to standard
  // output instead of a ".qjt" file.
  run_cases({
      {"records", {"-f", "-r2w4b", "data.bin"}, "", {{"data.bin", eight}}, "",
       "", 0, {{"data.qjt", "\"data.bin\" +0 -r2w4b\n\n" + eight_text}}},
      {"hex", {"-f", "data.bin", "-o", "-c"}, "", {{"data.bin", eight}}, "",
       "", 0, {{"data.qjt", "\"data.bin\" +0\n\n01 00 02 00 03 04 05 06 \n"}}},
      {"offset and toggles", {"-f", "+2", "-~", "-rW", "-~", "-rb", "d.x.y"},
       "", {{"d.x.y", eight}}, "", "", 0,
       {{"d.x.qjt",
         "\"d.x.y\" +2 -~ -rW -~ -rb\n\n0200\n  3\n\n0405\n  6\n\n"}}},
      {"standard input", {"-f", "-rb*2"}, "\x07\x08"s, {},
       "\"-\" +0 -rb*2\n\n  7\n  8\n", "", 0},
      {"name with a quotation mark", {"-f", "a\"b"}, "", {{"a\"b", "x"}}, "",
       "a\"b: a formatted file cannot name a file whose name holds a "
       "quotation mark or a line end.\n", 2, {{"a\"b.qjt", "<missing>"}}},
      {"format with white space", {"-f", "-rb 3w", "d"}, "", {{"d", "x"}}, "",
       "Record format holds white space, which a formatted file cannot keep: "
       "b 3w\n", 1},
      {"cannot create", {"-f", "x.bin"}, "", {{"x.qjt/", ""}, {"x.bin", "a"}},
       "", "x.qjt: unable to create.\n", 2},
      {"would overwrite its input", {"-f", "x.qjt"}, "", {{"x.qjt", "keep"}},
       "", "x.qjt: unable to open/create.\n", 2, {{"x.qjt", "keep"}}},
  });
}

// The target comes from the header, not from the text's own name, and an existing file is patched
// in place: "+2" with 49 and 50 turns "ABCDEFGH" into "AB12EFGH", and the rest stays. A new file
// gets zeros up to its offset.
TEST(FormattedFile, WriteReadsTheHeader) {
  const std::string binary = "ABCDEFGH";
  run_cases({
      {"records in place", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +2 -rb*2\n\n  49\n50\n"}, {"d", binary}}, "", "", 0,
       {{"d", "AB12EFGH"}}},
      {"hex into a new file", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"new\" +3\n\n41 42 \n"}}, "", "", 0,
       {{"new", "\0\0\0AB"s}}},
      {"octal and hex offsets", {"-w", "-f", "a.qjt", "b.qjt"}, "",
       {{"a.qjt", "\"d\" +010\n\n31\n"}, {"b.qjt", "\"d\" +0x1 -rW\n\n3233\n"},
        {"d", "ABCDEFGHIJ"}}, "", "", 0, {{"d", "A32DEFGH1J"}}},
      {"toggles of each file alone", {"-w", "-f", "a.qjt", "b.qjt"}, "",
       {{"a.qjt", "\"d\" +0 -~ -rW\n\n0102\n"},
        {"b.qjt", "\"d\" +2 -rW\n\n0304\n"}}, "", "", 0,
       {{"d", "\x01\x02\x04\x03"}}},
      {"text after the options", {"-w", "-f", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +0 -rb junk -rw\n\n65\n"}}, "", "", 0,
       {{"d", "A"}}},
      {"standard output", {"-w", "-f"}, "\"-\" +0 -rb\n\n65 66\n", {}, "AB",
       "", 0},
      {"from standard input", {"-w", "-f"}, " \"-\" +0\n", {}, "",
       "stdin: not a formatted QJ file.\n", 2},
      {"leading space", {"-w", "-f", "t"}, "", {{"t", " \"d\" +0\n\n41\n"}}, "",
       "t: not a formatted QJ file.\n", 2, {{"d", "<missing>"}}},
      {"empty name", {"-w", "-f", "t"}, "", {{"t", "\"\" +0\n\n41\n"}}, "",
       "t: not a formatted QJ file.\n", 2},
      {"no offset", {"-w", "-f", "t"}, "", {{"t", "\"d\" 0\n\n41\n"}}, "",
       "t: not a formatted QJ file.\n", 2},
      {"negative offset", {"-w", "-f", "t"}, "", {{"t", "\"d\" +-4\n\n41\n"}},
       "", "t: not a formatted QJ file.\n", 2, {{"d", "<missing>"}}},
      {"unknown option", {"-w", "-f", "t"}, "", {{"t", "\"d\" +0 -x\n\n41\n"}},
       "", "t: not a formatted QJ file.\n", 2},
      {"bad format", {"-w", "-f", "t"}, "", {{"t", "\"d\" +0 -r3y\n\n1\n"}}, "",
       "Unknown type: 3y\nt: not a formatted QJ file.\n", 2},
      {"names itself", {"-w", "-f", "t"}, "", {{"t", "\"t\" +0\n\n41\n"}}, "",
       "t: unable to open/create.\n", 2, {{"t", "\"t\" +0\n\n41\n"}}},
      {"skipped among several", {"-w", "-f", "bad", "good"}, "",
       {{"bad", "x"}, {"good", "\"d\" +0\n\n41\n"}}, "",
       "bad: not a formatted QJ file.\n", 2, {{"d", "A"}}},
      {"error lines count from 3", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -rb*2\n\n1\n2\n300\n"}}, "",
       "Error at item 1, repeat 1 (line 5?): expecting decimal byte "
       "(unsigned).\n", 4, {{"d", "<missing>"}}},
  });
  // Built up to 21 formats, one over the limit that also holds for the command line. Both messages
  // appear: the one about the formats and the one that refuses the file.
  std::string header = "\"d\" +0";
  for (int i = 0; i < 21; ++i) header += " -rb";
  run_cases({{"too many formats", {"-w", "-f", "t"}, "",
              {{"t", header + "\n\n1\n"}}, "",
              "Too many records.\nt: not a formatted QJ file.\n", 2}});
}

// Editing a formatted dump and writing it back: an unedited text changes no
// byte of its binary, an edited one only the values edited; a text with an
// error changes nothing; --dry-run lists the changes.
TEST(FormattedFile, WriteBackChangesOnlyEditedValues) {
  // "ab", its zero and the fill "xy"; a float shown at three decimals; "a",
  // a control character, "b" and the zero and fill.
  const std::string r = "ab\0xy"s + "\x52\x06\x9e\x3f"s + "a\x07" "b\0\0"s;
  const std::string r_dump = "\"r\" +0 -r4z;f;4z\n\n\"ab\"         1.235 \"a.b\"\n";
  const std::string r_edited = "\"r\" +0 -r4z;f;4z\n\n\"ab\" 2.5 \"a.b\"\n";
  const std::string r_two = "\"r\" +0 -r4z;f;4z\n\n\"ab\" 2.5 \"a.c\"\n";
  run_cases({
      {"dump of fill, precision and a control character", {"-f", "-r4z;f;4z", "r"},
       "", {{"r", r}}, "", "", 0, {{"r.qjt", r_dump}}},
      {"unedited text writes back nothing", {"-w", "-f", "r.qjt"}, "",
       {{"r.qjt", r_dump}, {"r", r}}, "", "", 0, {{"r", r}}},
      {"an edited float changes its bytes only", {"-w", "-f", "r.qjt"}, "",
       {{"r.qjt", r_edited}, {"r", r}}, "", "", 0,
       {{"r", "ab\0xy"s + "\x00\x00\x20\x40"s + "a\x07" "b\0\0"s}}},
      {"an edited string is written whole", {"-w", "-f", "r.qjt"}, "",
       {{"r.qjt", r_two}, {"r", r}}, "", "", 0,
       {{"r", "ab\0xy"s + "\x00\x00\x20\x40"s + "a.c\0\0"s}}},
      {"dry run lists the changes", {"-w", "-f", "--dry-run", "r.qjt"}, "",
       {{"r.qjt", r_two}, {"r", r}},
       "000005  line 3 item 2: 1.235 -> 2.5\n"
       "000009  line 3 item 3: \"a.b\" -> \"a.c\"\n"
       "2 values change in 1 records.\n", "", 0, {{"r", r}}},
      {"dry run of an unedited text", {"--dry-run", "-w", "-f", "r.qjt"}, "",
       {{"r.qjt", r_dump}, {"r", r}}, "0 values change in 0 records.\n", "",
       0, {{"r", r}}},
      {"dry run past the binary's end, counted items",
       {"-w", "-f", "--dry-run", "t.qjt"}, "",
       {{"t.qjt", "\"d\" +1 -r2b*2\n\n1 2\n3 4\n"}, {"d", "\x00\x01\x02\x09"s}},
       "000003  line 4 item 1 (number 1): 9 -> 3\n"
       "000004  line 4 item 1 (number 2): (none) -> 4\n"
       "2 values change in 1 records.\n", "", 0,
       {{"d", "\x00\x01\x02\x09"s}}},
      {"an error after an edit changes nothing", {"-w", "-f", "r.qjt"}, "",
       {{"r.qjt", r_edited + "\"ab\" 300 \n"}, {"r", r}}, "",
       "Error at item 3 (line 4?): expecting \"string\".\n", 4, {{"r", r}}},
      {"dry run with an error", {"-w", "-f", "--dry-run", "r.qjt"}, "",
       {{"r.qjt", r_edited + "\"ab\" 300 \n"}, {"r", r}},
       "000005  line 3 item 2: 1.235 -> 2.5\n"
       "00000e  line 4 item 1: (none) -> \"ab\"\n"
       "000013  line 4 item 2: (none) -> 300\n",
       "Error at item 3 (line 4?): expecting \"string\".\n", 4, {{"r", r}}},
      {"dry run of hex text", {"-w", "-f", "--dry-run", "h.qjt"}, "",
       {{"h.qjt", "\"d\" +0\n\n41\n"}}, "", "h.qjt: --dry-run needs record text.\n",
       2, {{"d", "<missing>"}}},
      {"dry run without -w", {"--dry-run", "r"}, "", {{"r", r}}, "",
       "--dry-run goes with -w.\n", 1},

      // A string holding a quotation mark, a character item holding a
      // space, an integer wider than its width: cut records, exact bytes.
      {"quotation mark in a string", {"-f", "-r3p", "q"}, "",
       {{"q", "\x03q\"r"s}}, "", "", 0,
       {{"q.qjt", "\"q\" +0 -r3p\n\n\b\n03 71 22 72 \n\b\b\n"}}},
      {"quotation mark written back", {"-w", "-f", "q.qjt"}, "",
       {{"q.qjt", "\"q\" +0 -r3p\n\n\b\n03 71 22 72 \n\b\b\n"},
        {"q", "\x03q\"r"s}}, "", "", 0, {{"q", "\x03q\"r"s}}},
      {"space in a character item", {"-f", "-rc", "c"}, "", {{"c", "a b"}},
       "", "", 0, {{"c.qjt", "\"c\" +0 -rc\n\na\n\b\n20 \n\b\b\nb\n"}}},
      {"integer wider than its width", {"-f", "-r-b:2", "s"}, "",
       {{"s", "\x80\x05"s}}, "", "", 0,
       {{"s.qjt", "\"s\" +0 -r-b:2\n\n\b\n80 \n\b\b\n 5\n"}}},
      {"fill of a fixed string", {"-f", "-r4p", "p"}, "",
       {{"p", "\x02" "CD\x05" "A"s}}, "", "", 0,
       {{"p.qjt", "\"p\" +0 -r4p\n\n\"CD\"\n"}}},
      {"fill of a fixed string kept", {"-w", "-f", "p.qjt"}, "",
       {{"p.qjt", "\"p\" +0 -r4p\n\n\"CD\"\n"}, {"p", "\x02" "CD\x05" "A"s}},
       "", "", 0, {{"p", "\x02" "CD\x05" "A"s}}},

      // Ignored bytes stay ignored: a cut record of a format without text is
      // not shown, so the next format takes nothing.
      {"incomplete record of ignored bytes", {"-f", "-r4i", "-rb", "d"}, "",
       {{"d", "ABC"}}, "", "", 0, {{"d.qjt", "\"d\" +0 -r4i -rb\n\n"}}},
      {"ignored bytes written back", {"-w", "-f", "d.qjt"}, "",
       {{"d.qjt", "\"d\" +0 -r4i -rb\n\n"}, {"d", "ABC"}}, "", "", 0,
       {{"d", "ABC"}}},

      // A formatted line grows where a plain dump stops.
      {"wide float in formatted mode", {"-f", "-rf", "g"}, "",
       {{"g", "\xe6\xb1\x61\x7f"s}}, "", "", 0,
       {{"g.qjt", "\"g\" +0 -rf\n\n300000000549775575777803994281145270272\n"}}},
      // Outside formatted mode the dump prints what it always did.
      {"quotation mark in a plain dump", {"-r3p", "q"}, "",
       {{"q", "\x03q\"r"s}}, "\"q\"r\"\n", "", 0},
      // A text on standard input is read once: from a file it is checked
      // first, from a pipe it is written as it is read.
      {"text from a file on standard input", {"-w", "-f"},
       "\"d\" +0 -rb\n\n66 x\n", {{"d", "A"}}, "",
       "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n", 4,
       {{"d", "A"}}},
      // A text on a pipe is read once, into the changes, and they are made
      // only when it has no error either.
      {"text from a pipe", {"-w", "-f"}, "\"d\" +0 -rb\n\n66 x\n",
       {{"d", "A"}}, "",
       "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n", 4,
       {{"d", "A"}}, STREAM_PIPE},
      // A value wider than its field widens its line, as printf would.
      {"wide float in a plain dump", {"-rf", "g"}, "",
       {{"g", "\xe6\xb1\x61\x7f"s}},
       "300000000549775575777803994281145270272\n", "", 0},
  });
}

}  // namespace

namespace {

// The 64-bit integers and half floats on the command line, in a header and
// in the errors of the write direction.
TEST(RecordTypes, QuadsAndHalves) {
  // Four values for "~q;-q;Q;h". Read high byte first, the first eight bytes are
  // 0x0102030405060708, which is 72623859790382856; eight bytes ff are -1; the third has only its
  // top bit set; 00 3c is the half float 1.
  const std::string bytes =
      "\x01\x02\x03\x04\x05\x06\x07\x08\xff\xff\xff\xff\xff\xff\xff\xff"
      "\x00\x00\x00\x00\x00\x00\x00\x80\x00\x3c"s;
  // Inside a format "~" holds for its own item only, so in the edited text 1 is stored with its 01
  // last, while ff for the "Q" is stored with its ff first. The range cases stand on the edge:
  // -2^63 is accepted and 2^63 is not, and 65504 is the largest half float, while 65520 would
  // round to infinity.
  run_cases({
      {"dump", {"-r~q;-q;Q;h"}, bytes, {},
       "   72623859790382856                   -1 8000000000000000       "
       "1\n",
       "", 0},
      {"header keeps the letters", {"-f", "-r~q;-q;Q;h", "d"}, "",
       {{"d", bytes}}, "", "", 0,
       {{"d.qjt",
         "\"d\" +0 -r~q;-q;Q;h\n\n"
         "   72623859790382856                   -1 8000000000000000       "
         "1\n"}}},
      {"write back edited", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -r~q;-q;Q;h\n\n1 -2 ff -0.5\n"}, {"d", bytes}}, "",
       "", 0,
       {{"d", "\0\0\0\0\0\0\0\x01\xfe\xff\xff\xff\xff\xff\xff\xff"
              "\xff\0\0\0\0\0\0\0\x00\xb8"s}}},
      {"quad out of range", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -r-q\n\n-9223372036854775808\n9223372036854775808\n"}},
       "",
       "Error at item 1 (line 4?): expecting decimal quad (signed).\n", 4,
       {{"d", "<missing>"}}},
      {"half out of range", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -r2h\n\n65504 65520\n"}}, "",
       "Error at item 1 (number 2) (line 3?): expecting half float.\n", 4,
       {{"d", "<missing>"}}},
  });
}

}  // namespace

// In-place writes a user can trust: checked seeks, real files only, a lock,
// an undo journal, bounded widths and outputs that stop at their first
// failed write.
namespace {

// A journal as the program lays it out, built here from the description of
// the layout: little-endian numbers, 64-bit FNV-1a over what precedes the
// checksum.
std::string u64(uint64_t v) {
  // Low byte first whatever the machine's own order: u64(6) is 06 and seven zeros.
  std::string s;
  for (int i = 0; i < 8; ++i) s += (char)(v >> (8 * i));
  return s;
}

std::string journal_of(const std::vector<std::pair<uint64_t, std::string>>&
                           entries,
                       uint64_t size_before, uint64_t size_after) {
  // The first 16 bytes. The s suffix is needed for the zeros, which would otherwise end the
  // string.
  std::string j = "qj-undo\n" "\x01\0\0\0" "\0\0\0\0"s;
  // An entry is the offset, the length and the bytes that stood there before the write.
  for (const auto& e : entries) j += u64(e.first) + u64(e.second.size()) + e.second;
  // The number of entries and the two sizes come after the entries. For two entries of one byte
  // the whole is 16 + 2 * 17 + 24 + 8 + 8 = 90 bytes, the last two parts being the checksum and
  // the end mark.
  j += u64(entries.size()) + u64(size_before) + u64(size_after);
  uint64_t hash = 14695981039346656037ull;
  // `c` must be unsigned: a negative char would be widened with ones and change the upper bytes of
  // the hash. The xor before the multiplication is what makes it FNV-1a.
  for (unsigned char c : j) hash = (hash ^ c) * 1099511628211ull;
  return j + u64(hash) + "qj-end\n\0"s;
}

TEST(InPlace, SeeksAreChecked) {
  // 0x7fffffffffffffff is the largest signed 64-bit offset, which no file reaches. A header number
  // too large for 64 bits is not refused as on the command line but ends in the same failed seek.
  // In both cases the binary keeps its bytes, and a new one is not left behind. Streams that
  // cannot seek have their own rule: a pipe is read up to the offset, and standard output takes
  // the bytes with no fill before them.
  run_cases({
      {"header offset past any file", {"-w", "-f", "t"}, "",
       {{"t", "\"v.bin\" +0x7fffffffffffffff\n\nde ad\n"}, {"v.bin", "ABCD"}},
       "", "v.bin: unable to seek.\n", 2, {{"v.bin", "ABCD"}}},
      {"header offset that saturates", {"-w", "-f", "t"}, "",
       {{"t", "\"v.bin\" +99999999999999999999 -rb\n\n1\n"},
        {"v.bin", "ABCD"}},
       "", "v.bin: unable to seek.\n", 2, {{"v.bin", "ABCD"}}},
      {"command-line offset of a new binary", {"-w", "+0x7fffffffffffffff",
       "w.txt"}, "", {{"w.txt", "de ad\n"}}, "", "w.qjb: unable to seek.\n",
       2, {{"w.qjb", "<missing>"}}},
      {"dump start past any file", {"+0x7fffffffffffffff", "f"}, "",
       {{"f", "abc"}}, "", "f: unable to seek.\n", 2},
      {"a pipe reads up to the offset", {"+2", "-x", "-o"}, "abcd", {},
       "63 64 \n", "", 0, {}, STREAM_PIPE},
      {"standard output keeps its rule", {"-w", "+0x7fffffffffffffff"},
       "41\n", {}, "A", "", 0, {}, STREAM_FILE, STREAM_PIPE},
  });
}

TEST(InPlace, OnlyRealFilesArePatched) {
  if (testing_windows()) GTEST_SKIP() << "names /dev/null";
  run_cases({
      {"character device", {"-w", "-f", "t"}, "",
       {{"t", "\"/dev/null\" +0\n\nde ad\n"}}, "",
       "/dev/null: not a regular file.\n", 2},
      {"recover a character device", {"--recover", "/dev/null"}, "", {}, "",
       "/dev/null: not a regular file.\n", 2},
  });
  // A FIFO swallowed the body (or hung the write) before it was refused.
  char folder[] = "/tmp/qj-fifo-XXXXXX";
  // The header needs a name known before the run, so the pipe lives in a folder made here and is
  // named by its full path.
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string fifo = std::string(folder) + "/ff";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Three mebibytes of digits, far more than a pipe holds, and nobody reads from it. Only a
  // program that checks the kind of file before it writes gets to the message.
  run_cases({{"FIFO", {"-w", "-f", "t"}, "",
              {{"t", "\"" + fifo + "\" +0\n\n" + std::string(3 << 20, '0') +
                         "\n"}},
              "", fifo + ": not a regular file.\n", 2}});
  // The clean-up at exit knows only the folders made by run_qj, so this one is removed here, the
  // pipe first because rmdir needs an empty folder.
  unlink(fifo.c_str());
  rmdir(folder);
}

TEST(InPlace, SecondWriterIsRefused) {
  if (testing_windows()) GTEST_SKIP() << "locks with flock";
  char folder[] = "/tmp/qj-lock-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  // Kept outside the run folders: each run gets a new one, and the same file has to be seen by
  // several runs and by the test itself.
  std::string binary = std::string(folder) + "/d";
  write_file(binary, "ABCD");
  int fd = open(binary.c_str(), O_RDWR);
  // The lock belongs to this opening of the file, so it stands against the one qj asks for on its
  // own opening. LOCK_NB makes the test fail instead of hang when the lock cannot be had.
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  run_cases({
      {"while another holds the lock", {"-w", "-f", "t"}, "",
       {{"t", "\"" + binary + "\" +1\n\n7a\n"}}, "",
       binary + ": in use by another qj.\n", 2},
      {"recover while another holds the lock", {"--recover", binary}, "", {},
       "", binary + ": in use by another qj.\n", 2},
  });
  EXPECT_EQ("ABCD", read_file(binary));
  // Closing the last descriptor of this opening gives up the lock. The next run makes the very
  // write that was refused before, and 7a at offset 1 turns "ABCD" into "AzCD".
  close(fd);
  run_cases({{"once it is let go", {"-w", "-f", "t"}, "",
              {{"t", "\"" + binary + "\" +1\n\n7a\n"}}, "", "", 0}});
  EXPECT_EQ("AzCD", read_file(binary));
  unlink(binary.c_str());
  rmdir(folder);
}

TEST(InPlace, InterruptedWritesAreUndone) {
  // "d" was "ABCDEF"; a write that changed B and D and grew it to eight
  // bytes was cut off half way.
  const std::string journal =
      journal_of({{1, "B"}, {3, "D"}}, 6, 8);
  const std::string torn = journal.substr(0, journal.size() - 1);
  const std::string restored = "qj: d restored from an interrupted write.\n";
  run_cases({
      {"recover", {"--recover", "d"}, "",
       {{"d", "AxCDEF\0\0"s}, {"d.qj-undo", journal}}, "", restored, 0,
       {{"d", "ABCDEF"}, {"d.qj-undo", "<missing>"}}},
      {"recover when the write had not begun", {"--recover", "d"}, "",
       {{"d", "ABCDEF"}, {"d.qj-undo", journal}}, "", restored, 0,
       {{"d", "ABCDEF"}, {"d.qj-undo", "<missing>"}}},
      {"the next write undoes first", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +4 -rc\n\nz\n"}, {"d", "AxCyEF\0"s},
        {"d.qj-undo", journal}},
       "", restored, 0, {{"d", "ABCDzF"}, {"d.qj-undo", "<missing>"}}},
      {"nothing to undo", {"--recover", "d"}, "", {{"d", "ABCDEF"}}, "",
       "qj: d has no interrupted write to undo.\n", 0, {{"d", "ABCDEF"}}},
      {"a journal never committed is dropped", {"--recover", "d"}, "",
       {{"d", "ABCDEF"}, {"d.qj-undo.new", journal}}, "",
       "qj: d has no interrupted write to undo.\n", 0,
       {{"d", "ABCDEF"}, {"d.qj-undo.new", "<missing>"}}},
      {"torn journal left alone", {"--recover", "d"}, "",
       {{"d", "AxCDEF"}, {"d.qj-undo", torn}}, "",
       "qj: d.qj-undo: journal torn (no trailer), not applied; it is left "
       "alone.\nqj: if d is right as it is, remove d.qj-undo to go on.\n", 2, {{"d", "AxCDEF"}, {"d.qj-undo", torn}}},
      {"foreign journal left alone, no write", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -rc\n\nz\n"}, {"d", "AxC"}, {"d.qj-undo", journal}},
       "",
       "qj: d.qj-undo: journal of another file (other size), not applied; "
       "it is left alone.\nqj: if d is right as it is, remove d.qj-undo to "
       "go on.\n", 2, {{"d", "AxC"}, {"d.qj-undo", journal}}},
      {"a dump warns", {"-x", "-o", "d"}, "",
       {{"d", "AxCDEF"}, {"d.qj-undo", journal}}, "41 78 43 44 45 46 \n",
       "qj: d: an interrupted write left its journal d.qj-undo; "
       "'qj --recover d' restores the file.\n", 0},
      {"recover needs a name", {"--recover"}, "", {}, "",
       "Missing file name for --recover.\n", 1},
      {"recover a missing file", {"--recover", "nope"}, "", {}, "",
       "nope: unable to open.\n", 2},
  });
}

// In the first case the text covers offsets 2 to 6 of the five bytes "ABCDE": C and E are the
// same, D becomes "z", and "FG" is added past the old end, which gives "ABCzEFG". In the last case
// the good 122 stands before the bad 300 and still must not reach the file, nor may a journal be
// left under either name.
TEST(InPlace, WritesChangeOnlyWhatDiffers) {
  // The write goes through the journal, which is gone afterwards; bytes the
  // text covers but does not change, and bytes past the old end, are right.
  run_cases({
      {"hex over and past the end", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +2\n\n43 7a 45 46 47\n"}, {"d", "ABCDE"}}, "", "", 0,
       {{"d", "ABCzEFG"}, {"d.qj-undo", "<missing>"}}},
      // Lines are counted as an editor counts them, the header included.
      {"hex text error in a formatted file", {"-w", "-f", "h.qjt"}, "",
       {{"h.qjt", "\"h.bin\" +0\n\n41 42\nzz\n"}, {"h.bin", "ABCD"}}, "",
       "h.qjt: not a hex dump at line 4.\n", 4, {{"h.bin", "ABCD"}}},
      // The whole text is checked first: an error anywhere writes nothing.
      {"text error writes nothing", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -rb\n\n122\n300\n"}, {"d", "ABC"}}, "",
       "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n", 4,
       {{"d", "ABC"}, {"d.qj-undo", "<missing>"}, {"d.qj-undo.new", "<missing>"}}},
  });
}

TEST(InPlace, FirstWriteErrorEndsTheRun) {
  // Text that is not a dump goes through the same check: help that cannot be written ends with 2,
  // not 0. The last case covers offsets 0 to 2^63 - 1, a span of 2^63 bytes, one more than a
  // signed 64-bit count can hold, so a length worked out from it must not turn negative.
  run_cases({
      {"usage text", {"?"}, "", {}, "", "stdout: write error.\n", 2, {},
       STREAM_FILE, STREAM_FULL},
      {"help", {"--help"}, "", {}, "", "stdout: write error.\n", 2, {},
       STREAM_FILE, STREAM_FULL},
      {"version", {"--version"}, "", {}, "", "stdout: write error.\n", 2, {},
       STREAM_FILE, STREAM_FULL},
      {"offsets 0 to 2^63 - 1", {"+-9223372036854775807", "-x", "-o"}, "ab",
       {}, "61 62 \n", "", 0},
  });
}

// Every kind of input a name or standard input can stand for reads to its
// end or fails with its message, whatever way the file is read: in one
// read, in mapped windows, from a start offset, through a pipe or a
// device.
std::string plain_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Through unsigned char, since a negative char would give an index outside `digits`: ff has to
    // become 15 and 15.
    unsigned char c = (unsigned char)bytes[i];
    text += digits[c >> 4];
    text += digits[c & 15];
    text += ' ';
    // One test for both ends of a line, so 16 bytes get one line end and not two, and an empty
    // input gives an empty text.
    if (i % 16 == 15 || i + 1 == bytes.size()) text += '\n';
  }
  return text;
}

TEST(InputKinds, EachReadsToItsEndOrFailsWithItsMessage) {
  // Sizes about the read buffer (256 KiB) and past it, where the file is
  // mapped.
  std::vector<std::string> sized;
  // One byte below the buffer size, exactly on it, one byte above, and a size more than twice as
  // large.
  for (size_t size : {262143u, 262144u, 262145u, 600000u}) {
    std::string bytes(size, '\0');
    // Seeded with the size, so the files differ from each other and yet are the same in each run.
    unsigned seed = (unsigned)size;
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = (char)(seed >> 16);
    }
    sized.push_back(bytes);
  }
  // A start past the end is no error: "+40" on 16 bytes shows nothing and gives 0. The named pipe
  // cases go by position, so they have to spell out both stream kinds before they reach the list
  // of pipes.
  std::vector<CliCase> cases = {
      {"empty file", {"-x", "-o", "e"}, "", {{"e", ""}}, "", "", 0},
      {"one byte", {"-x", "-o", "a"}, "", {{"a", "A"}}, "41 \n", "", 0},
      {"directory among files", {"-x", "-o", "a", "d/", "b"}, "",
       {{"a", "A"}, {"d/", ""}, {"b", "B"}}, "a:\n\n41 \n\nb:\n\n42 \n",
       "d/: unable to open.\n", 2},
      {"path through a file", {"-x", "-o", "a/x"}, "", {{"a", "A"}}, "",
       "a/x: unable to open.\n", 2},
      {"start offset in a small file", {"-x", "-o", "+4", "s"}, "",
       {{"s", sixteen}}, plain_hex(sixteen.substr(4)), "", 0},
      {"start offset past the end", {"-x", "-o", "+40", "s"}, "",
       {{"s", sixteen}}, "", "", 0},
      {"standard input, a file", {"-x", "-o"}, "AB", {}, "41 42 \n", "", 0},
      {"standard input, a pipe", {"-x", "-o"}, "AB", {}, "41 42 \n", "", 0,
       {}, STREAM_PIPE},
      {"named pipe", {"-x", "-o", "p"}, "", {}, "41 42 43 \n", "", 0, {},
       STREAM_FILE, STREAM_FILE, {{"p", "ABC"}}},
      {"write from a directory", {"-w", "d/"}, "", {{"d/", ""}}, "",
       "d/: unable to open.\n", 2},
      {"write from a named pipe", {"-w", "p"}, "", {}, "", "", 0,
       {{"p.qjb", "AB"}}, STREAM_FILE, STREAM_FILE, {{"p", "41 42"}}},
      {"write from standard input, a pipe", {"-w", "=2", "+-0"}, "41 42", {},
       "AB", "", 0, {}, STREAM_PIPE},
  };
  // The case names, kept while the cases run.
  std::vector<std::string> names;
  // The cases keep pointers into these strings. Without the reserve a growing vector would move
  // them, and a short string holds its characters inside itself, so the pointers would go stale.
  // Four names are added for each size below; adding a fifth means raising the 4.
  names.reserve(4 * sized.size());
  for (const std::string& bytes : sized) {
    std::string size = std::to_string(bytes.size());
    // Twenty bytes from the end, a full line and one of four: for 262145 bytes the argument is
    // "+262125".
    std::string near_end = "+" + std::to_string(bytes.size() - 20);
    names.push_back("file of " + size + " bytes");
    cases.push_back({names.back().c_str(), {"-x", "-o", "f"}, "",
                     {{"f", bytes}}, plain_hex(bytes), "", 0});
    names.push_back("file of " + size + " bytes from near its end");
    cases.push_back({names.back().c_str(), {"-x", "-o", near_end, "f"}, "",
                     {{"f", bytes}}, plain_hex(bytes.substr(bytes.size() - 20)),
                     "", 0});
    names.push_back("file of " + size + " bytes from 1000");
    cases.push_back({names.back().c_str(), {"-x", "-o", "+1000", "f"}, "",
                     {{"f", bytes}}, plain_hex(bytes.substr(1000)), "", 0});
    names.push_back("file of " + size + " bytes on standard input");
    cases.push_back({names.back().c_str(), {"-x", "-o"}, bytes, {},
                     plain_hex(bytes), "", 0});
  }
  run_cases(cases);
}

// Devices and the files of the system's own folders.
TEST(InputKinds, DevicesAndSystemFiles) {
  if (testing_windows()) GTEST_SKIP() << "names /dev and /proc";
  // /dev/zero has no end, so only the count of 4 stops that dump. The ostype file holds "Linux"
  // and a line end, six bytes, although its size is given as 0, so a reader that trusted the size
  // would show nothing.
  run_cases({
      {"null device", {"-x", "-o", "/dev/null"}, "", {}, "", "", 0},
      {"zero device with a count", {"-x", "-o", "=4", "/dev/zero"}, "", {},
       "00 00 00 00 \n", "", 0},
      // A regular file whose size says 0, read to its end.
      {"file whose size says nothing", {"-x", "-o", "/proc/sys/kernel/ostype"},
       "", {}, "4c 69 6e 75 78 0a \n", "", 0},
      {"file that cannot be read", {"-x", "-o", "/proc/self/mem"}, "", {}, "",
       "/proc/self/mem: read error.\n", 2},
  });
}

}  // namespace

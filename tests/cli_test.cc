// cli_test.cc - golden cases: the built qj run with arguments, standard
// input and files, and its exact output, messages, status and files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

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
};

std::string spaces(int n) { return std::string((size_t)n, ' '); }

// The default line of the bytes "Hello\n" at offset 0.
const std::string hello_line =
    "000000  48 65 6c 6c 6f 0a " + spaces(33) + "Hello.\n";

const std::string sixteen = "0123456789abcdef";
const std::string sixteen_line =
    "000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    "
    "0123456789abcdef\n";

// 1 when an option cluster asks for the write direction ("-w", "-wf"; the
// "w" of "-rw" is a format).
bool writes(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') continue;
    for (size_t i = 1; i < a.size() && a[i] != 'r'; ++i)
      if (a[i] == 'w') return true;
  }
  return false;
}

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
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.input = c.input;
    run.files = c.files;
    run.stdin_kind = c.stdin_kind;
    run.stdout_kind = c.stdout_kind;
    if (!can_run_here(run)) continue;
    CliResult result = run_qj(run);
    EXPECT_EQ(writes(c.args) ? c.want_out : text_lines(c.want_out),
              result.out);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_status, result.status);
    for (const auto& file : c.want_files) {
      std::string want = ends_with(file.first, ".qjt") ? text_lines(file.second)
                                                       : file.second;
      EXPECT_EQ(want, read_file(result.folder + "/" + file.first))
          << file.first;
    }
  }
}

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
    const std::string last = text_lines(
        "\n<repeat>  number of times to repeat the entire record\n");
    ASSERT_GE(result.out.size(), last.size());
    EXPECT_EQ(last, result.out.substr(result.out.size() - last.size()));
  }
  CliRun run;
  run.args = {"--version"};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(0u, result.out.rfind("qj ", 0));
  EXPECT_TRUE(ends_with(result.out, text_lines("\n")));
}

TEST(CommandLine, Errors) {
  run_cases({
      {"unknown long option", {"-x", "--foo", "f"}, "", {}, "",
       "Unknown option: --foo\nTry 'qj --help'.\n", 1},
      {"long option needs its whole name", {"--he"}, "", {}, "",
       "Unknown option: --he\nTry 'qj --help'.\n", 1},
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
      {"bad format", {"-r3q"}, "", {}, "", "Unknown type: 3q\n", 1},
      {"empty format", {"-r"}, "", {}, "", "Missing record format.\n", 1},
      {"formats on a formatted write", {"-w", "-f", "-r3b", "x.qjt"}, "", {},
       "", "Cannot have both format and records with write.\n", 1},
      {"first error ends the run", {"-r3q", "-z"}, "", {}, "",
       "Unknown type: 3q\n", 1},
  });
  // A line buffer of 2 GiB - 1 is allocated (and, with no input, never
  // touched) where the address space allows; a 32-bit program cannot have it.
  const bool small = testing_32_bit();
  run_cases({{"huge width has no memory", {"-x2147483647", "-0x7fffffff"}, "",
              {}, "", small ? "Not enough memory.\n" : "", small ? 3 : 0}});
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("-rb");
  run_cases({{"21 formats", many, "", {}, "", "Too many records.\n", 1}});
}

TEST(HexDump, StandardInputAndOptions) {
  const std::string bytes = "Hello\n";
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
  });
}

TEST(HexDump, NamedFiles) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a", "0123456789abcdef"}, {"b", "Hello\n"}};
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
       "nothing: unable to open.\n", 0},
      {"missing alone", {"nothing"}, "", files, "",
       "nothing: unable to open.\n", 2},
      {"directory", {"d/"}, "", {{"d/", ""}}, "", "d/: unable to open.\n", 2},
  });
  // On a terminal a missing file leaves the blank line that would follow it
  // (the terminal shows each line end as "\r\n").
  run_cases({{"missing on a terminal", {"-xo", "a", "nothing", "b"}, "", files,
              "a:\r\n\r\n30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 "
              "\r\n\r\n\r\nb:\r\n\r\n48 65 6c 6c 6f 0a \r\n",
              "nothing: unable to open.\n", 0, {}, STREAM_FILE,
              STREAM_TERMINAL}});
}

TEST(HexWrite, ReadsPairsBack) {
  run_cases({
      {"pairs and line ends", {"-w", "t.txt"}, "", {{"t.txt", "41 42\n43"}},
       "", "", 0, {{"t.qjb", "ABC"}}},
      {"no white space", {"-w", "t.txt"}, "", {{"t.txt", "4142"}}, "", "", 0,
       {{"t.qjb", "AB"}}},
      {"odd digit", {"-w", "t.txt"}, "", {{"t.txt", "414"}}, "", "", 0,
       {{"t.qjb", "A\x04"}}},
      {"stops at text", {"-w", "t.txt"}, "", {{"t.txt", "41 zz 42"}}, "", "",
       0, {{"t.qjb", "A"}}},
      {"offset column read as bytes", {"-w", "t.txt"}, "",
       {{"t.txt", "000000  41"}}, "", "", 0, {{"t.qjb", "\0\0\0A"s}}},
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
       {{"a.txt", "61"}, {"c.txt", "63"}}, "", "b: unable to open.\n", 0,
       {{"a.qjb", "a"}, {"c.qjb", "c"}}},
  });
}

TEST(HexDump, RoundTripsThroughHexText) {
  std::string random;
  unsigned seed = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    seed = seed * 1103515245u + 12345u;
    random += (char)(seed >> 16);
  }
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
      write.files = {{"t", text.out}};
      CliResult written = run_qj(write);
      ASSERT_EQ(0, written.status);
      std::string want = offset[1] == '0' || bytes.size() <= 5
                             ? bytes
                             : std::string(5, '\0') + bytes.substr(5);
      if (offset[1] != '0' && bytes.size() <= 5) want = "";
      EXPECT_TRUE(want == read_file(written.folder + "/t.qjb"));
    }
  }
}

TEST(Outputs, WriteErrorsAreReported) {
  run_cases({
      {"full disk", {"f"}, "", {{"f", "abc"}}, "", "stdout: write error.\n",
       2, {}, STREAM_FILE, STREAM_FULL},
      {"full disk with several files", {"f", "g"}, "",
       {{"f", "abc"}, {"g", "def"}}, "", "stdout: write error.\n", 2, {},
       STREAM_FILE, STREAM_FULL},
      {"written bytes to a full disk", {"-w"}, "41 42", {}, "",
       "stdout: write error.\n", 2, {}, STREAM_FILE, STREAM_FULL},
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
       "/proc/self/mem: read error.\n", 0},
  });
}

}  // namespace

namespace {

const std::string eight = "\x01\x00\x02\x00\x03\x04\x05\x06"s;
const std::string eight_text = "    1     2   3   4   5   6\n";

TEST(FormattedFile, DumpWritesHeaderAndBody) {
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
       "quotation mark or a line end.\n", 2, {{"a\".qjt", "<missing>"}}},
      {"format with white space", {"-f", "-rb 3w", "d"}, "", {{"d", "x"}}, "",
       "Record format holds white space, which a formatted file cannot keep: "
       "b 3w\n", 1},
      {"cannot create", {"-f", "x.bin"}, "", {{"x.qjt/", ""}, {"x.bin", "a"}},
       "", "x.qjt: unable to create.\n", 2},
      {"would overwrite its input", {"-f", "x.qjt"}, "", {{"x.qjt", "keep"}},
       "", "x.qjt: unable to open/create.\n", 2, {{"x.qjt", "keep"}}},
  });
}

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
      {"bad format", {"-w", "-f", "t"}, "", {{"t", "\"d\" +0 -r3q\n\n1\n"}}, "",
       "Unknown type: 3q\nt: not a formatted QJ file.\n", 2},
      {"names itself", {"-w", "-f", "t"}, "", {{"t", "\"t\" +0\n\n41\n"}}, "",
       "t: unable to open/create.\n", 2, {{"t", "\"t\" +0\n\n41\n"}}},
      {"skipped among several", {"-w", "-f", "bad", "good"}, "",
       {{"bad", "x"}, {"good", "\"d\" +0\n\n41\n"}}, "",
       "bad: not a formatted QJ file.\n", 0, {{"d", "A"}}},
      {"error lines count from 3", {"-w", "-f", "t"}, "",
       {{"t", "\"d\" +0 -rb*2\n\n1\n2\n300\n"}}, "",
       "Error at item 1, repeat 1 (line 5?): expecting decimal byte "
       "(unsigned).\n", 4, {{"d", "<missing>"}}},
  });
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
      {"text from a pipe", {"-w", "-f"}, "\"d\" +0 -rb\n\n66 x\n",
       {{"d", "A"}}, "",
       "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n", 4,
       {{"d", "B"}}, STREAM_PIPE},
      {"wide float in a plain dump", {"-rf", "g"}, "",
       {{"g", "\xe6\xb1\x61\x7f"s}}, "",
       "Buffer overflow; try increasing width by 32.\n", 3},
  });
}

}  // namespace

// named_fields_test.cc - the names of a format's items in the messages (the
// dry run, writer errors, --compare) and through the formatted text and
// --edit, whose header carries the formats with their names and whose
// ruler shows them: written back unedited it changes nothing, with one edit
// only that value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace std::string_literals;

// Two records of "id=w;price=f;rgb=3B": 1, 1.5, 0a 0b 0c and 2, 2.5,
// 0a 0b 0d, built from the values' bytes as struct.pack('<Hf3B') makes them.
std::string two_records() {
  return "\x01\x00" "\x00\x00\xc0\x3f" "\x0a\x0b\x0c"s
         "\x02\x00" "\x00\x00\x20\x40" "\x0a\x0b\x0d"s;
}

const char* const named_header = "\"d\" +0 -rid=w;price=f;rgb=3B\n\n";
// The header as -f writes it, with the ruler of names over the columns.
const char* const dumped_header =
    "\"d\" +0 -rid=w;price=f;rgb=3B\n"
    "#  id       price rgb\n";
const char* const named_body = "    1       1.5   0a 0b 0c\n"
                               "    2       2.5   0a 0b 0d\n";

struct MessageCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string out;
  std::string err;
  int status;
};

TEST(NamedFields, MessagesNameTheItem) {
  const std::string d = two_records();
  const std::string edited = std::string(named_header) +
                             "    1       1.5   0a 0b 0c\n"
                             "    9       3.25  0a 0e 0d\n";
  std::string e = d;
  e[16] = '\x0e';
  const MessageCase cases[] = {
      {"dry run", {"-w", "-f", "--dry-run", "d.qjt"},
       {{"d", d}, {"d.qjt", edited}},
       "000009  line 4 item 1 (id): 2 -> 9\n"
       "00000b  line 4 item 2 (price): 2.5 -> 3.25\n"
       "000010  line 4 item 3 (rgb) (number 2): 0b -> 0e\n"
       "3 values change in 1 records.\n",
       "", 0},
      {"dry run, an unnamed item among named ones",
       {"-w", "-f", "--dry-run", "d.qjt"},
       {{"d", d},
        {"d.qjt", "\"d\" +0 -rid=w;f;3B\n\n1 1.5 0a 0b 0c\n2 2.75 0a 0b 0d\n"}},
       "00000b  line 4 item 2: 2.5 -> 2.75\n"
       "1 values change in 1 records.\n",
       "", 0},
      {"writer error in a named run", {"-w", "-f", "d.qjt"},
       {{"d", d},
        {"d.qjt", std::string(named_header) + "1 1.5 0a 0b 0c\n2 2.5 0a x\n"}},
       "", "Error at item 3 (rgb) (number 2) (line 4?): expecting hexadecimal "
       "byte.\n", 4},
      {"writer error, repeat", {"-w", "-f", "d.qjt"},
       {{"d", d},
        {"d.qjt", "\"d\" +0 -rid=w;price=f;3B*2\n\n1 x\n"}},
       "", "Error at item 2 (price), repeat 1 (line 3?): expecting float.\n",
       4},
      {"writer error, unnamed item", {"-w", "-f", "d.qjt"},
       {{"d", d}, {"d.qjt", "\"d\" +0 -rid=w;f;3B\n\n1 x\n"}},
       "", "Error at item 2 (line 3?): expecting float.\n", 4},
      {"compare", {"--compare", "-rid=w;price=f;rgb=3B", "d", "e"},
       {{"d", d}, {"e", e}},
       "000010  record 2 item 3 (rgb) (number 2): 0b -> 0e\n"
       "1 values differ in 1 records.\n",
       "", 6},
      {"compare, unnamed item", {"--compare", "-rid=w;f;3B", "d", "e"},
       {{"d", d}, {"e", e}},
       "000010  record 2 item 3 (number 2): 0b -> 0e\n"
       "1 values differ in 1 records.\n",
       "", 6},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    CliRun run;
    run.args = c.args;
    run.files = c.files;
    CliResult result = run_qj(run);
    EXPECT_EQ(text_lines(c.out), result.out);
    EXPECT_EQ(text_lines(c.err), result.err);
    EXPECT_EQ(c.status, result.status);
    // A dry run and a failed write leave the binary as it was.
    if (c.args[0] == "-w") EXPECT_EQ(d, read_file(result.folder + "/d"));
  }
}

// A format of integers alone is read a line at a time: its changes are
// named as well.
TEST(NamedFields, LinePassNamesTheItem) {
  std::string d, text = "\"d\" +0 -rid=w;n=l\n\n";
  for (int i = 0; i < 200; ++i) {
    uint32_t n = (uint32_t)i * 7;
    d += std::string{(char)i, 0, (char)n, (char)(n >> 8), 0, 0};
    text += std::to_string(i) + " " + std::to_string(i == 150 ? n + 1 : n) +
            "\n";
  }
  CliRun run;
  run.args = {"-w", "-f", "--dry-run", "d.qjt"};
  run.files = {{"d", d}, {"d.qjt", text}};
  CliResult result = run_qj(run);
  EXPECT_EQ(text_lines("000386  line 153 item 2 (n): 1050 -> 1051\n"
                       "1 values change in 1 records.\n"),
            result.out);
  EXPECT_EQ(0, result.status);
}

// -f writes the formats with their names in the header; -w -f reads them
// back from it, so an unedited text changes no byte and an edit changes
// only its value's bytes.
TEST(NamedFields, FormattedTextRoundTrips) {
  const std::string d = two_records();
  CliRun dump;
  dump.args = {"-f", "-rid=w;price=f;rgb=3B", "d"};
  dump.files = {{"d", d}};
  CliResult dumped = run_qj(dump);
  ASSERT_EQ(0, dumped.status);
  const std::string text = read_file(dumped.folder + "/d.qjt");
  EXPECT_EQ(text_lines(std::string(dumped_header) + named_body), text);

  CliRun unedited;
  unedited.args = {"-w", "-f", "d.qjt"};
  unedited.files = {{"d", d}, {"d.qjt", text}};
  CliResult back = run_qj(unedited);
  EXPECT_EQ(0, back.status);
  EXPECT_EQ("", back.err);
  EXPECT_EQ(d, read_file(back.folder + "/d"));

  std::string one_edit = text;
  size_t at = one_edit.find("2.5");
  ASSERT_NE(std::string::npos, at);
  one_edit.replace(at, 3, "-2");
  CliRun edited = unedited;
  edited.files = {{"d", d}, {"d.qjt", one_edit}};
  CliResult written = run_qj(edited);
  EXPECT_EQ(0, written.status);
  std::string want = d;
  want.replace(11, 4, "\x00\x00\x00\xc0"s);  // struct.pack('<f', -2)
  EXPECT_EQ(want, read_file(written.folder + "/d"));
}

// A long name makes a long header line: it is read back whole.
TEST(NamedFields, LongNamesInTheHeader) {
  const std::string d = two_records();
  const std::string a(64, 'a'), b(64, 'b'), c(63, 'c');
  const std::string format = "-r" + a + "=w;" + b + "=f;" + c + "_=3B";
  CliRun dump;
  dump.args = {"-f", format, "d"};
  dump.files = {{"d", d}};
  CliResult dumped = run_qj(dump);
  ASSERT_EQ(0, dumped.status);
  std::string text = read_file(dumped.folder + "/d.qjt");
  EXPECT_EQ(text_lines("\"d\" +0 " + format + "\n#" + a + " " + b + " " + c +
                       "_\n" + named_body),
            text);
  text.replace(text.find("0d"), 2, "ff");
  CliRun back;
  back.args = {"-w", "-f", "--dry-run", "d.qjt"};
  back.files = {{"d", d}, {"d.qjt", text}};
  CliResult listed = run_qj(back);
  EXPECT_EQ(text_lines("000011  line 4 item 3 (" + c + "_) (number 3): 0d -> ff\n"
                       "1 values change in 1 records.\n"),
            listed.out);
  EXPECT_EQ(0, listed.status);
}

// The ruler is read over whatever it holds, and only where no record line
// can start with "#": a text without it, or with it edited, reads as the
// dump; a format that starts with a character has none.
TEST(NamedFields, RulerIsOnlyForTheEye) {
  const std::string d = two_records();
  const std::string c = "#\x05"s;
  struct Case {
    const char* what;
    std::string text;
    std::string binary;  // before
    std::string out;     // of the dry run
  } cases[] = {
      {"ruler edited", "\"d\" +0 -rid=w;price=f;rgb=3B\n# 1.5 2 x\n"s +
                           named_body, d, "0 values change in 0 records.\n"},
      {"ruler edited, one value",
       "\"d\" +0 -rid=w;price=f;rgb=3B\n#\n1 1.5 0a 0b 0c\n2 2.5 0a 0b ff\n",
       d, "000011  line 4 item 3 (rgb) (number 3): 0d -> ff\n"
          "1 values change in 1 records.\n"},
      {"ruler and empty line deleted",
       "\"d\" +0 -rid=w;price=f;rgb=3B\n1 1.5 0a 0b 0c\n2 2.5 0a 0b ff\n", d,
       "000011  line 3 item 3 (rgb) (number 3): 0d -> ff\n"
       "1 values change in 1 records.\n"},
      {"a character first: line 2 is a record",
       "\"d\" +0 -rtag=c;n=b\n#     6\n", c,
       "000001  line 2 item 2 (n): 5 -> 6\n1 values change in 1 records.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CliRun run;
    run.args = {"-w", "-f", "--dry-run", "d.qjt"};
    run.files = {{"d", k.binary}, {"d.qjt", k.text}};
    CliResult result = run_qj(run);
    EXPECT_EQ(text_lines(k.out), result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0, result.status);
  }

  CliRun dump;
  dump.args = {"-f", "-rtag=c;n=b", "d"};
  dump.files = {{"d", c}};
  CliResult dumped = run_qj(dump);
  EXPECT_EQ(text_lines("\"d\" +0 -rtag=c;n=b\n\n#   5\n"),
            read_file(dumped.folder + "/d.qjt"));
  CliRun back;
  back.args = {"-w", "-f", "d.qjt"};
  back.files = {{"d", c}, {"d.qjt", read_file(dumped.folder + "/d.qjt")}};
  CliResult written = run_qj(back);
  EXPECT_EQ(0, written.status);
  EXPECT_EQ(c, read_file(written.folder + "/d"));
}

// --edit shows the same text, and an editor's one change is written back.
TEST(NamedFields, EditWritesBackOneChange) {
  if (testing_windows()) GTEST_SKIP() << "editors are sh scripts";
  const std::string d = two_records();
  CliRun run;
  run.args = {"--edit", "-rid=w;price=f;rgb=3B", "d"};
  run.files = {{"d", d},
               {"ed.sh", "grep -q 'rid=w;price=f;rgb=3B' \"$1\" || exit 1\n"
                         "sed 's/ 1.5 / 7 /' \"$1\" > \"$1.new\" && "
                         "mv \"$1.new\" \"$1\"\n"}};
  run.environment = {"TMPDIR=.", "VISUAL", "EDITOR=sh ed.sh"};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status) << result.err;
  std::string want = d;
  want.replace(2, 4, "\x00\x00\xe0\x40"s);  // struct.pack('<f', 7)
  EXPECT_EQ(want, read_file(result.folder + "/d"));
}

}  // namespace

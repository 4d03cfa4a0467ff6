// edit_test.cc - qj --edit with small scripts as the editor: the file's
// bytes after each, the messages, the status, and no temporary file left.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// Three records of -r'w;w;f': 1, 2, 1.5 (0x3fc00000) in little-endian order.
const std::string record = "\x01\x00\x02\x00\x00\x00\xc0\x3f"s;
// Twenty-four bytes with records at offsets 0, 8 and 16; in each the words stand at +0 and +2 and
// the float at +4. So offset 10 is the second word of the second record and offset 20 the float of
// the third, which is how the cases below pick their offsets.
const std::string records = record + record + record;

// The names left in a folder of the run (nothing but "." and "..").
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives one made-up name, so that a check for an empty list fails
  // instead of passing with nothing looked at.
  if (dir == nullptr) return {"<no folder>"};
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The temporary text's name as messages give it, made the same each run.
std::string without_temporary_name(const std::string& text) {
  static const std::regex name("[^ \n]*qj-[A-Za-z0-9]{6,8}\\.qjt");
  return std::regex_replace(text, name, "TEXT");
}

// Filled by position, so the order of the fields matters to every case. The last two have
// defaults, which lets most cases stop after the status.
struct EditCase {
  const char* name;
  std::vector<std::string> args;  // "s.dat" is the file being edited
  std::string editor;             // EDITOR; the script is "ed.sh"
  std::string script;
  std::string want_bytes;  // of s.dat afterwards
  std::string want_err;
  // The exit status, or -1 where a signal is expected to end qj.
  int want_status;
  std::vector<std::string> environment = {};
  std::string data = records;
};

// Each case runs with files of its own, so no edit carries over to the next. The checks are
// EXPECTs: one that fails is reported under the case's name and the remaining cases still run.
void run_edit_cases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    // The file other.dat is there for the case whose header is changed to name it: its bytes must
    // stay "other" in every case. The tmp folder starts empty, so whatever is found in it
    // afterwards was left by the run.
    run.files = {{"s.dat", c.data},
                 {"other.dat", "other"},
                 {"ed.sh", c.script},
                 {"tmp/", ""}};
    // The system's temporary folder, for this run alone.
    run.environment = {"TMPDIR=tmp", "VISUAL", "EDITOR=" + c.editor,
                       "QJ=" + qj_program_path()};
    // Added after the common entries, so that a case can name a variable again; the case that sets
    // VISUAL relies on its later entry being the one that counts.
    for (const std::string& e : c.environment) run.environment.push_back(e);
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_err, without_temporary_name(result.err));
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(c.want_bytes, read_file(result.folder + "/s.dat"));
    EXPECT_EQ("other", read_file(result.folder + "/other.dat"));
    EXPECT_EQ(std::vector<std::string>{}, names_in(result.folder + "/tmp"));
    EXPECT_EQ("", result.out);
  }
}

// Stores the low byte first: 300 is 0x012c and becomes 2c 01. The bytes at and at + 1 must exist,
// and the value must fit 16 bits. The value is given as the file holds it, whatever order the
// format reads: in the reversed case 01 00 reads as 256, the edit to 258 is stored as 01 02, and
// that is 0x0201 here.
std::string with_word(std::string bytes, size_t at, int value) {
  bytes[at] = (char)(value & 0xff);
  bytes[at + 1] = (char)(value >> 8);
  return bytes;
}

// -2.5 as a float is 0xc0200000.
std::string with_bytes(std::string bytes, size_t at,
                       const std::string& new_bytes) {
  // Overwrites as many bytes as it is given, so the length stays the same as long as they end
  // within the string.
  return bytes.replace(at, new_bytes.size(), new_bytes);
}

TEST(Edit, ScriptEditorsChangeOnlyWhatTheyEdit) {
  if (testing_windows()) GTEST_SKIP() << "editors are sh scripts";
  const std::vector<std::string> words = {"--edit", "-rw;w;f", "s.dat"};
  // The lines of the text: header, blank, then one record a line from 3.
  run_edit_cases({
      {"one value", words, "sh ed.sh", "sed -i '4s/ 2 / 9 /' \"$1\"\n",
       with_word(records, 10, 9),
       "qj: 1 values changed in 1 records of s.dat.\n", 0},
      {"values of two records", words, "sh ed.sh",
       "sed -i -e '3s/^ *1 / 300 /' -e '5s/1\\.5/-2.5/' \"$1\"\n",
       with_bytes(with_word(records, 0, 300), 20, "\x00\x00\x20\xc0"s),
       "qj: 2 values changed in 2 records of s.dat.\n", 0},
      {"the text as it was", words, "true", "", records,
       "qj: s.dat unchanged.\n", 0},
      {"saved again unchanged", words, "sh ed.sh", "sed -i 's/2/2/' \"$1\"\n",
       records, "qj: s.dat unchanged.\n", 0},
      {"spacing changed, no value", words, "sh ed.sh",
       "sed -i '4s/ 2 /  2  /' \"$1\"\n", records, "qj: s.dat unchanged.\n", 0},
      {"a typo, no terminal to ask", words, "sh ed.sh",
       "sed -i '4s/ 2 / x /' \"$1\"\n", records,
       "Error at item 2 (line 4?): expecting decimal word (unsigned).\n"
       "qj: s.dat unchanged.\n",
       4},
      {"a typo after a good edit", words, "sh ed.sh",
       "sed -i -e '3s/ 2 / 7 /' -e '5s/ 2 / 2x /' \"$1\"\n", records,
       "Error at item 3 (line 5?): expecting float.\n"
       "qj: s.dat unchanged.\n",
       4},
      {"editor fails", words, "false", "", records,
       "qj: editor failed; s.dat unchanged.\n", 1},
      {"editor edits, then fails", words, "sh ed.sh",
       "sed -i '4s/ 2 / 9 /' \"$1\"; exit 3\n", records,
       "qj: editor failed; s.dat unchanged.\n", 1},
      {"no such editor", words, "./no-such-editor --wait", "", records,
       "qj: ./no-such-editor: unable to run the editor.\n"
       "qj: editor failed; s.dat unchanged.\n",
       1},
      {"header names another file", words, "sh ed.sh",
       "sed -i '1s/s\\.dat/other.dat/' \"$1\"\n", records,
       "TEXT: line 1: the header must name \"s.dat\" +0, the file and offset "
       "being edited.\nqj: s.dat unchanged.\n",
       4},
      {"header moves the offset", words, "sh ed.sh",
       "sed -i '1s/+0/+8/' \"$1\"\n", records,
       "TEXT: line 1: the header must name \"s.dat\" +0, the file and offset "
       "being edited.\nqj: s.dat unchanged.\n",
       4},
      {"header spelled another way, same file and offset", words, "sh ed.sh",
       "sed -i -e '1s/\"s\\.dat\" +0/\".\\/s.dat\" +0x0/' -e '4s/ 2 / 9 /' "
       "\"$1\"\n",
       with_word(records, 10, 9),
       "qj: 1 values changed in 1 records of s.dat.\n", 0},
      {"header no longer a header", words, "sh ed.sh",
       "sed -i '1s/^\"//' \"$1\"\n", records,
       "TEXT: not a formatted QJ file.\nqj: s.dat unchanged.\n", 4},
      {"file changed while edited", words, "sh ed.sh",
       "printf X >> s.dat; sed -i '4s/ 2 / 9 /' \"$1\"\n", records + "X",
       "qj: s.dat changed while it was being edited; nothing written.\n", 2},
      {"locked against other qj writers", words, "sh ed.sh",
       "EDITOR=true \"$QJ\" --edit s.dat\n"
       "printf '\"s.dat\" +0\\n\\n7a\\n' > t.qjt; \"$QJ\" -w -f t.qjt; true\n",
       records,
       "s.dat: in use by another qj.\ns.dat: in use by another qj.\n"
       "qj: s.dat unchanged.\n",
       0},
      {"VISUAL first, quoted words",
       words,
       "false",
       "sed -i \"4s/ 2 / $1 /\" \"$2\"\n",
       with_word(records, 10, 0x1234),
       "qj: 1 values changed in 1 records of s.dat.\n",
       0,
       {"VISUAL='sh' \"ed.sh\" 4660"}},
      {"hex of a range",
       {"--edit", "+4", "=4", "s.dat"},
       "sh ed.sh",
       "sed -i '3s/c0 3f/20 40/' \"$1\"\n",
       records.substr(0, 6) + "\x20\x40"s + records.substr(8),
       "qj: 2 values changed in 1 records of s.dat.\n",
       0},
      {"hex typo",
       {"--edit", "=8", "s.dat"},
       "sh ed.sh",
       "sed -i '3s/02/0g/' \"$1\"\n",
       records,
       "TEXT: not a hex dump at line 3.\nqj: s.dat unchanged.\n",
       4},
      {"reversed words from a start offset",
       {"--edit", "-~", "-rw", "+8", "=2", "s.dat"},
       "sh ed.sh",
       "sed -i '3s/256/258/' \"$1\"\n",
       with_word(records, 8, 0x0201),
       "qj: 1 values changed in 1 records of s.dat.\n",
       0},
  });
}

// Signals while the editor is open: Ctrl-C is the editor's, a hang-up or a
// kill ends qj, and its temporary file goes with it.
TEST(Edit, SignalsLeaveNoTemporaryFile) {
  if (testing_windows()) GTEST_SKIP() << "POSIX signals";
  const std::vector<std::string> words = {"--edit", "-rw;w;f", "s.dat"};
  // The scripts signal $PPID, so these cases need qj to be the direct parent of the shell. The
  // sleep keeps the editor open while the signal arrives. In the last two the edit is made before
  // the signal, so unchanged bytes show that a finished edit is dropped too; in the first it comes
  // after, so qj must have lived on to write it.
  run_edit_cases({
      {"Ctrl-C goes to the editor", words, "sh ed.sh",
       "kill -INT $PPID; sleep 0.2; sed -i '4s/ 2 / 9 /' \"$1\"\n",
       with_word(records, 10, 9),
       "qj: 1 values changed in 1 records of s.dat.\n", 0},
      {"terminated", words, "sh ed.sh",
       "sed -i '4s/ 2 / 9 /' \"$1\"; kill -TERM $PPID; sleep 0.5\n", records,
       "", -1},
      {"hung up", words, "sh ed.sh",
       "sed -i '4s/ 2 / 9 /' \"$1\"; kill -HUP $PPID; sleep 0.5\n", records, "",
       -1},
  });
}

// A batch file's lines, each ended as cmd reads them best.
std::string batch(const std::vector<std::string>& lines) {
  // Without this first line cmd would print each command as it runs it.
  std::string text = "@echo off\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The Unix path of a Windows one on drive C: of the Wine prefix, or "" when
// it cannot be told.
std::string unix_path_of(std::string windows_path) {
  const char* prefix = getenv("WINEPREFIX");
  // The name was written by echo, so a line end follows it and has to go before the path can be
  // used.
  while (!windows_path.empty() &&
         (windows_path.back() == '\r' || windows_path.back() == '\n' ||
          windows_path.back() == ' '))
    windows_path.pop_back();
  // The length is tested first, which keeps the two index tests within the string. The text
  // read_file gives for a missing where.txt does not start with a drive and ends here as well.
  if (prefix == nullptr || windows_path.size() < 3 ||
      (windows_path[0] != 'C' && windows_path[0] != 'c') ||
      windows_path[1] != ':')
    return "";
  // Stands in for the drive, so the copy starts after "C:": C:\a\b.qjt becomes
  // dosdevices/c:/a/b.qjt under the prefix.
  std::string path = std::string(prefix) + "/dosdevices/c:";
  for (size_t i = 2; i < windows_path.size(); ++i)
    path += windows_path[i] == '\\' ? '/' : windows_path[i];
  return path;
}

// Under Wine: the editor is a batch file (cmd has no sed, so it writes the
// whole text anew). Each batch notes the temporary file's name in where.txt,
// to check afterwards that it is gone.
TEST(Edit, BatchFileEditorsOnWindows) {
  if (!testing_windows()) GTEST_SKIP() << "the Windows build under Wine";
  const std::string note = "echo %~1> where.txt";
  // A single > empties the text, and the lines after it append, so this must come before them. The
  // redirection stands in front of echo because cmd would take a lone digit just before it, as in
  // "7 7 7", for a handle number.
  const std::string header = "> \"%~1\" echo \"s.dat\" +0 -rw;w;f";
  // The dot makes echo write an empty line; echo alone would print whether echoing is on.
  const std::string blank = ">> \"%~1\" echo.";
  struct Case {
    const char* name;
    std::string script;
    std::string want_bytes;
    std::string want_err;
    int want_status;
  };
  const std::vector<Case> cases = {
      {"one value",
       batch({note, header, blank, ">> \"%~1\" echo 1 2 1.5",
              ">> \"%~1\" echo 1 9 1.5", ">> \"%~1\" echo 1 2 1.5"}),
       with_word(records, 10, 9),
       "qj: 1 values changed in 1 records of s.dat.\n", 0},
      {"left as it was", batch({note}), records, "qj: s.dat unchanged.\n", 0},
      {"a typo", batch({note, header, blank, ">> \"%~1\" echo 1 x 1.5"}),
       records,
       "Error at item 2 (line 3?): expecting decimal word (unsigned).\n"
       "qj: s.dat unchanged.\n",
       4},
      {"editor fails", batch({note, header, blank, "exit /b 3"}), records,
       "qj: editor failed; s.dat unchanged.\n", 1},
      {"header names another file",
       batch({note, "> \"%~1\" echo \"other.dat\" +0 -rw;w;f", blank,
              ">> \"%~1\" echo 7 7 7"}),
       records,
       "TEXT: line 1: the header must name \"s.dat\" +0, the file and offset "
       "being edited.\nqj: s.dat unchanged.\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = {"--edit", "-rw;w;f", "s.dat"};
    run.files = {
        {"s.dat", records}, {"other.dat", "other"}, {"ed.bat", c.script}};
    run.environment = {"VISUAL", "EDITOR=ed.bat"};
    CliResult result = run_qj(run);
    EXPECT_EQ(text_lines(c.want_err), without_temporary_name(result.err));
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(c.want_bytes, read_file(result.folder + "/s.dat"));
    EXPECT_EQ("other", read_file(result.folder + "/other.dat"));
    std::string left = unix_path_of(read_file(result.folder + "/where.txt"));
    // With a prefix set the name must have been found, or the next check would be skipped
    // unnoticed.
    if (getenv("WINEPREFIX") != nullptr) EXPECT_NE("", left);
    if (!left.empty()) EXPECT_EQ("<missing>", read_file(left)) << left;
  }
}

// The text is private whatever the umask, in the folder TMPDIR names, and
// the editor gets the terminal's standard input (here the run's file).
TEST(Edit, TemporaryFileIsPrivate) {
  if (testing_windows()) GTEST_SKIP() << "POSIX modes";
  // With no bits masked, the mode 600 seen by the script can only come from qj itself. The mask
  // belongs to the whole process and the run inherits it, so it is put back straight after the
  // run, ahead of any check.
  mode_t saved = umask(0);
  CliRun run;
  run.args = {"--edit", "s.dat"};
  run.input = "from stdin";
  // The script only looks at the text and never writes to it, hence the "unchanged" message below.
  run.files = {{"s.dat", records},
               {"tmp/", ""},
               {"ed.sh",
                "stat -c %a \"$1\" > mode.txt\n"
                "dirname \"$1\" > folder.txt\n"
                "cat > input.txt\n"}};
  run.environment = {"TMPDIR=tmp", "VISUAL", "EDITOR=sh ed.sh"};
  CliResult result = run_qj(run);
  umask(saved);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("qj: s.dat unchanged.\n", result.err);
  EXPECT_EQ("600\n", read_file(result.folder + "/mode.txt"));
  EXPECT_EQ("tmp\n", read_file(result.folder + "/folder.txt"));
  EXPECT_EQ("from stdin", read_file(result.folder + "/input.txt"));
  EXPECT_EQ(std::vector<std::string>{}, names_in(result.folder + "/tmp"));
}

TEST(Edit, CommandLineErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--edit"}, "--edit takes one file name.\n"},
      {{"--edit", "a", "b"}, "--edit takes one file name.\n"},
      {{"--edit", "-w", "a"}, "--edit cannot be used with -w.\n"},
      {{"--edit", "--dry-run", "a"}, "--edit cannot be used with --dry-run.\n"},
      {{"--recover", "--edit", "a"}, "--edit cannot be used with --recover.\n"},
      {{"--csv", "-rb", "--edit", "a"}, "--edit cannot be used with --csv.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    CliRun run;
    run.args = c.first;
    // If the editor were started after all, it would fail with a message of its own, and the exact
    // comparison below would show it.
    run.environment = {"EDITOR=false"};
    CliResult result = run_qj(run);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(text_lines(c.second), result.err);
  }
}

TEST(Edit, FilesThatCannotBeEdited) {
  if (testing_windows()) GTEST_SKIP() << "FIFOs and sh scripts";
  CliRun run;
  run.files = {{"dir/", ""}, {"tmp/", ""}};
  run.environment = {"TMPDIR=tmp", "EDITOR=false"};
  // No file named a"b is made, yet the message is about the name and not about opening: the name
  // is refused first, since the header puts it between quotation marks.
  for (const auto& c : std::vector<std::pair<std::string, std::string>>{
           {"missing", "missing: unable to open.\n"},
           {"dir", "dir: unable to open.\n"},
           {"/dev/null", "/dev/null: not a regular file.\n"},
           {"a\"b",
            "a\"b: a formatted file cannot name a file whose name "
            "holds a quotation mark or a line end.\n"},
       }) {
    SCOPED_TRACE(c.first);
    run.args = {"--edit", c.first};
    CliResult result = run_qj(run);
    // A run that got as far as the editor "false" would end with 1, so 2 shows that qj stopped
    // before it.
    EXPECT_EQ(2, result.status);
    EXPECT_EQ(c.second, result.err);
    EXPECT_EQ(std::vector<std::string>{}, names_in(result.folder + "/tmp"));
  }
}

}  // namespace

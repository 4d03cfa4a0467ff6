// in_place_hex_test.cc - the in-place write of hex text, which journals each
// change as the text is read: the changes and their lines as an edit counts
// them, and a journal that cannot be made, told of only when the text is
// good and never before the text's own error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// The editor: on every third line of the text from the first hex line on,
// the digits of every third byte are swapped (a byte whose digits are equal
// stays as it is).
const char* const swap_script =
    "awk 'NR > 2 && NR % 3 == 0 { for (i = 1; i <= NF; i += 3) "
    "$i = substr($i, 2, 1) substr($i, 1, 1) } { print }' \"$1\" >\"$1.x\" && "
    "mv \"$1.x\" \"$1\"\n";

struct CountCase {
  const char* name;
  std::vector<std::string> args;  // before "s.dat"
  size_t size;
  size_t start;
  size_t width;
};

const CountCase count_cases[] = {
    {"whole lines", {}, 5000, 0, 16},
    {"a start inside a line", {"+5"}, 5000, 5, 16},
    {"odd widths", {"-c7", "+3"}, 5000, 3, 7},
    {"one byte a line", {"-c1"}, 700, 0, 1},
    {"wide lines past a block", {"-c13", "+9"}, 300000, 9, 13},
};

TEST(InPlaceHex, EditCountsTheBytesAndLinesThatChange) {
  if (testing_windows()) GTEST_SKIP() << "the editor is an sh script";
  for (const CountCase& c : count_cases) {
    SCOPED_TRACE(c.name);
    const std::string original = made_bytes(c.size, 2463534242u);
    // The slow reference: the swap applied to the bytes, each byte's line
    // found by a division.
    std::string want = original;
    long long values = 0, records = 0;
    for (size_t at = c.start, line = 0; at < c.size; at += c.width, ++line) {
      if ((line + 3) % 3 != 0) continue;
      int changed = 0;
      for (size_t k = 0; k < c.width && at + k < c.size; k += 3) {
        unsigned char b = (unsigned char)original[at + k];
        unsigned char swapped = (unsigned char)(b << 4 | b >> 4);
        if (swapped == b) continue;
        want[at + k] = (char)swapped;
        ++values;
        changed = 1;
      }
      records += changed;
    }
    CliRun run;
    run.args = {"--edit"};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.args.push_back("s.dat");
    run.files = {{"s.dat", original}, {"ed.sh", swap_script}};
    run.environment = {"VISUAL=sh ed.sh", "EDITOR"};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("qj: " + std::to_string(values) + " values changed in " +
                  std::to_string(records) + " records of s.dat.\n",
              result.err);
    EXPECT_TRUE(read_file(result.folder + "/s.dat") == want)
        << "the bytes differ from the swaps";
    EXPECT_EQ("<missing>", read_file(result.folder + "/s.dat.qj-undo"));
  }
}

// The text "d" +0 for the 16 bytes "abcdefghijklmnop", with `first` as its
// first line's first byte and `more` after its line.
std::string hex_text(const char* first, const char* more) {
  return "\"d\" +0\n\n"s + first +
         " 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70\n" + more;
}

struct BlockedCase {
  const char* name;
  std::string text;
  int blocked;  // a folder in the place of the journal's temporary name
  int want_status;
  std::string want_err;
  std::string want_bytes;
};

const std::string bytes = "abcdefghijklmnop";

const BlockedCase blocked_cases[] = {
    {"a change", hex_text("41", ""), 0, 0, "", "Abcdefghijklmnop"},
    {"a change, then a bad line", hex_text("41", "zz zz\n"), 0, 4,
     "t.qjt: not a hex dump at line 4.\n", bytes},
    {"a change, no journal", hex_text("41", ""), 1, 2,
     "d.qj-undo.new: unable to create.\n", bytes},
    {"a change, then a bad line, no journal", hex_text("41", "zz zz\n"), 1, 4,
     "t.qjt: not a hex dump at line 4.\n", bytes},
    {"no change needs no journal", hex_text("61", ""), 1, 0, "", bytes},
};

TEST(InPlaceHex, AJournalThatCannotBeMadeIsToldAfterTheText) {
  for (const BlockedCase& c : blocked_cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = {"-w", "-f", "t.qjt"};
    run.files = {{"d", bytes}, {"t.qjt", c.text}};
    // A folder that is not empty: no recovery removes it, and no journal
    // can be made under its name.
    if (c.blocked)
      run.files.insert(run.files.end(),
                       {{"d.qj-undo.new/", ""}, {"d.qj-undo.new/x", "x"}});
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_bytes, read_file(result.folder + "/d"));
    EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo"));
    if (!c.blocked)
      EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo.new"));
  }
}

}  // namespace

// in_place_records_test.cc - the in-place write of record text, which reads
// the text once: changes that outgrow the memory of the change log, from a
// file and from a pipe, come out byte for byte; an error after many changes
// writes nothing at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli_run.h"

namespace {

// How a line of the text differs from the dump of the binary.
enum Edit {
  EDIT_NONE,
  EDIT_ALL,        // every word of every line
  EDIT_ALTERNATE,  // every word of every other line
  EDIT_FIRSTS,     // the first word of every line
};

// The binary's words, little-endian, as "-r8W" shows them ("%04x" each,
// eight a line), with the words that `edit` names xored with 0x5a5a; the
// words of the changed lines also go into *changed, the bytes the write
// must leave.
std::string record_text(const std::string& binary, Edit edit,
                        std::string* changed) {
  std::string text = "\"d\" +0 -r8W\n\n";
  *changed = binary;
  char word[8];
  for (size_t at = 0, line = 0; at + 16 <= binary.size(); at += 16, ++line) {
    for (int k = 0; k < 8; ++k) {
      size_t i = at + 2 * k;
      unsigned value = (unsigned char)binary[i] |
                       (unsigned)(unsigned char)binary[i + 1] << 8;
      int change = edit == EDIT_ALL || (edit == EDIT_ALTERNATE && line % 2) ||
                   (edit == EDIT_FIRSTS && k == 0);
      if (change) {
        value ^= 0x5a5a;
        (*changed)[i] = (char)(value & 0xff);
        (*changed)[i + 1] = (char)(value >> 8);
      }
      snprintf(word, sizeof word, k < 7 ? "%04x " : "%04x\n", value);
      text += word;
    }
  }
  return text;
}

struct PlaceCase {
  const char* name;
  size_t binary_size;
  Edit edit;
  int piped;        // the text comes through a pipe on standard input
  int broken_line;  // from 0, a record line made bad at its first word; -1
  int want_status;
  std::string want_err;
};

// Six MiB: the changes are more than the change log holds in memory (4 MiB),
// as one run of bytes a line, or as runs apart from each other.
const size_t BIG = 6 << 20;

const PlaceCase place_cases[] = {
    {"every value", BIG, EDIT_ALL, 0, -1, 0, ""},
    {"every other line", BIG, EDIT_ALTERNATE, 0, -1, 0, ""},
    {"every other line, piped", BIG, EDIT_ALTERNATE, 1, -1, 0, ""},
    {"a word a line", BIG, EDIT_FIRSTS, 0, -1, 0, ""},
    {"unedited", BIG, EDIT_NONE, 0, -1, 0, ""},
    // The last line is bad: nothing of all the changes before it is written.
    {"error after the changes", BIG, EDIT_ALL, 0, (int)(BIG / 16 - 1), 4,
     "Error at item 1 (number 1) (line " + std::to_string(BIG / 16 - 1 + 3) +
         "?): expecting hexadecimal word.\n"},
    {"error after the changes, piped", BIG, EDIT_ALTERNATE, 1,
     (int)(BIG / 16 - 1), 4,
     "Error at item 1 (number 1) (line " + std::to_string(BIG / 16 - 1 + 3) +
         "?): expecting hexadecimal word.\n"},
    {"error halfway", BIG, EDIT_FIRSTS, 0, (int)(BIG / 32), 4,
     "Error at item 1 (number 1) (line " + std::to_string(BIG / 32 + 3) +
         "?): expecting hexadecimal word.\n"},
};

TEST(InPlaceRecords, ChangesBeyondMemoryAndErrorsAfterThem) {
  for (const PlaceCase& c : place_cases) {
    SCOPED_TRACE(c.name);
    const std::string original = made_bytes(c.binary_size, 2463534242u);
    std::string changed;
    std::string text = record_text(original, c.edit, &changed);
    if (c.broken_line >= 0) {
      // Two header lines, then 40 characters a record line.
      size_t at = 13 + (size_t)c.broken_line * 40;
      text.replace(at, 4, "zzzz");
    }
    CliRun run;
    run.files = {{"d", original}};
    if (c.piped) {
      run.args = {"-w", "-f"};
      run.input = text;
      run.stdin_kind = STREAM_PIPE;
    } else {
      run.args = {"-w", "-f", "t.qjt"};
      run.files.push_back({"t.qjt", text});
    }
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    const std::string after = read_file(result.folder + "/d");
    const std::string& want = c.want_status == 0 ? changed : original;
    ASSERT_EQ(want.size(), after.size());
    EXPECT_TRUE(after == want) << "the binary differs from what it should be";
    EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo"));
    EXPECT_EQ("<missing>", read_file(result.folder + "/d.qj-undo.new"));
  }
}

}  // namespace

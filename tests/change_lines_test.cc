// change_lines_test.cc - the text line that a write's dry run gives for each
// change, where the writer reads the text a line at a time: blank lines,
// white space before a line and records without a change between the
// changes, against the lines counted as the text is made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli_run.h"

namespace {

struct LinesCase {
  const char* name;
  int records;
  int blank_every;   // blank lines before every n-th record; 0: none
  int blanks;        // how many
  const char* lead;  // white space before each record's line
  int change_every;  // a change in every n-th record
};

const LinesCase lines_cases[] = {
    {"a change a record", 40, 0, 0, "", 1},
    {"changes apart", 400, 0, 0, "", 9},
    {"blank lines between", 200, 3, 1, "", 2},
    {"many blank lines, far apart", 300, 7, 5, "", 11},
    {"white space before each line", 200, 4, 2, "   ", 3},
};

TEST(ChangeLines, ADryRunGivesEachChangesLine) {
  for (const LinesCase& c : lines_cases) {
    SCOPED_TRACE(c.name);
    const std::string binary = made_bytes((size_t)c.records * 16, 88172645u);
    std::string text = "\"d\" +0 -r8W\n\n";
    std::string want;
    int line = 2;
    int values = 0, records = 0;
    char word[64];
    for (int r = 0; r < c.records; ++r) {
      if (r % c.change_every == 0) ++records;
      if (c.blank_every > 0 && r % c.blank_every == 1) {
        text.append((size_t)c.blanks, '\n');
        line += c.blanks;
      }
      ++line;
      text += c.lead;
      for (int k = 0; k < 8; ++k) {
        size_t at = (size_t)r * 16 + 2 * (size_t)k;
        unsigned value = (unsigned char)binary[at] |
                         (unsigned)(unsigned char)binary[at + 1] << 8;
        unsigned now = value;
        // Two words of a changed record: one of them the line's first.
        if (r % c.change_every == 0 && (k == r % 8 || k == 0))
          now ^= 0x1111;
        snprintf(word, sizeof word, k < 7 ? "%04x " : "%04x\n", now);
        text += word;
        if (now != value) {
          snprintf(word, sizeof word,
                   "%06zx  line %d item 1 (number %d): %04x -> %04x\n", at,
                   line, k + 1, value, now);
          want += word;
          ++values;
        }
      }
    }
    want += std::to_string(values) + " values change in " +
            std::to_string(records) + " records.\n";
    CliRun run;
    run.args = {"--dry-run", "-w", "-f", "t.qjt"};
    run.files = {{"d", binary}, {"t.qjt", text}};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(text_lines(want), result.out);
    EXPECT_EQ(binary, read_file(result.folder + "/d"));
  }
}

}  // namespace

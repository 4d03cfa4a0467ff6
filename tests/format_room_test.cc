// format_room_test.cc - the record formats of a run are held in room that
// is had when the first one is read: every one of the twenty a run may
// have is usable, from the command line and from the headers of texts, and
// a text whose header has fewer formats than the one before it is read
// with its own alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

// A formatted text of `binary` with `formats` formats "-rb", one group of
// one byte each, the bytes 1, 2, ...: `groups` groups.
std::string bytes_text(const std::string& binary, int formats, int groups) {
  std::string text = "\"" + binary + "\" +0";
  for (int f = 0; f < formats; ++f) text += " -rb";
  text += "\n\n";
  for (int g = 0; g < groups; ++g) {
    for (int f = 0; f < formats; ++f)
      text += std::to_string(g * formats + f + 1) + "\n";
    text += "\n";
  }
  return text;
}

// The bytes 1 to n.
std::string counting(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += (char)i;
  return bytes;
}

TEST(FormatRoom, TextsOfManyAndFewFormatsInOneRun) {
  // A word and a byte in each group, little-endian: 258 = 02 01.
  const std::string mixed = "\"b2\" +0 -rw -rb\n\n258\n4\n\n772\n5\n";
  const std::string mixed_bytes = "\x02\x01\x04\x04\x03\x05";
  struct Case {
    const char* label;
    std::vector<std::string> texts;  // in the order named
  };
  const std::vector<Case> cases = {
      {"growing", {"t1", "t2", "t3"}},
      {"shrinking", {"t3", "t2", "t1"}},
      {"twenty, one, two", {"t3", "t1", "t2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CliRun run;
    run.args = {"-w", "-f"};
    for (const std::string& t : c.texts) run.args.push_back(t);
    run.files = {{"t1", bytes_text("b1", 1, 3)},
                 {"t2", mixed},
                 {"t3", bytes_text("b3", 20, 2)}};
    if (!can_run_here(run)) GTEST_SKIP();
    CliResult result = run_qj(run);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(counting(3), read_file(result.folder + "/b1"));
    EXPECT_EQ(mixed_bytes, read_file(result.folder + "/b2"));
    EXPECT_EQ(counting(40), read_file(result.folder + "/b3"));
  }
}

TEST(FormatRoom, TwentyFormatsOnTheCommandLine) {
  CliRun run;
  for (int i = 0; i < 20; ++i) run.args.push_back("-rb");
  run.args.push_back("d");
  run.files = {{"d", counting(21)}};
  CliResult result = run_qj(run);
  // Each value as %3d sets it, a blank line after the group of twenty,
  // then the group that the 21st byte begins.
  std::string expected;
  for (int i = 1; i <= 21; ++i) {
    char line[16];
    snprintf(line, sizeof line, "%3d\n", i);
    expected += (i == 21 ? "\n" : "") + std::string(line);
  }
  EXPECT_EQ(text_lines(expected), result.out);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
}

}  // namespace

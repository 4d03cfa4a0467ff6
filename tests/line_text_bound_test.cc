// line_text_bound_test.cc - the most text a record dump's lines may take:
// formats whose lines ask for more are refused before any file is opened,
// a line that grows past it as its counts come stops the dump, and what
// keeps no line text at the widths (JSON, CSV, -w) takes those formats
// still; the export holds a record's text whole, up to the same bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

const char too_wide[] =
    "Record lines too wide: the formats' lines would take more than 32 MiB "
    "of text.\n";
const char grew_too_wide[] =
    "Record line too wide: it would take the dump past 32 MiB of text.\n";

// A record of "n=l;{n}b": the count n, little-endian, then n zero bytes.
std::string counted_record(unsigned n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += (char)((n >> (8 * i)) & 0xff);
  return bytes + std::string(n, '\0');
}

// The dump's line of that record under "-rn=l;{n}b:65535", as printf makes
// it: the count at its type's width of 10 and a space, then each zero in
// 65535 characters and a space, the trailing blanks dropped.
std::string counted_line(unsigned n) {
  char text[80];
  snprintf(text, sizeof text, "%10u ", n);
  std::string line = text;
  std::string zero(65536, ' ');
  snprintf(&zero[0], zero.size() + 1, "%65535u ", 0u);
  for (unsigned i = 0; i < n; ++i) line += zero;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

// 1000 bytes 0, 1, ..., 255, 0, ...
std::string thousand_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += (char)(i & 0xff);
  return bytes;
}

// Their values apart by `separator`, each as printf's "%u" shows it.
std::string thousand_values(const char* separator) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    char value[16];
    snprintf(value, sizeof value, "%s%u", i == 0 ? "" : separator,
             (unsigned)(i & 0xff));
    text += value;
  }
  return text;
}

// n values 255 apart by commas, between `open` and `close`.
std::string all_255(size_t n, const char* open, const char* close) {
  std::string text = open;
  for (size_t i = 0; i < n; ++i) text += i == 0 ? "255" : ",255";
  return text + close;
}

struct BoundCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string want_out;
  std::string want_err;
  int want_status;
  std::string input = "";  // standard input, a pipe when not empty
};

TEST(LineTextBound, Cases) {
  // Each value takes its width and its separator, and a line its end: 511
  // values of 65536 characters and one of 65535, and the end, are 32 MiB.
  const std::string one_zero = "\0"s;
  const std::string wide_layout = "a: -r'1000b:65535'\n";
  const std::string wide_section =
      "w.qjl:1: the lines of section a would take more than 32 MiB of text\n";
  const std::vector<BoundCase> cases = {
      {"32 MiB of text fit", {"-r511b:65535;b:65534", "f"}, {{"f", ""}}, "",
       "", 0},
      {"one byte more is refused", {"-r511b:65535;b:65535", "f"},
       {{"f", one_zero}}, "", too_wide, 1},
      {"the formats of a run count together",
       {"-r256b:65535", "-r255b:65535;b:65533", "f"}, {{"f", ""}}, "", "", 0},
      {"the formats of a run, one byte more",
       {"-r256b:65535", "-r255b:65535;b:65534", "f"}, {{"f", one_zero}}, "",
       too_wide, 1},
      {"refused before a missing file is opened", {"-r1000b:65535", "nofile"},
       {}, "", too_wide, 1},
      {"a formatted dump, and no text left", {"-f", "-r1000b:65535", "f"},
       {{"f", one_zero}}, "", too_wide, 1},
      {"--edit, before the editor", {"--edit", "-r1000b:65535", "f"},
       {{"f", one_zero}}, "", too_wide, 1},
      {"--find with a dump", {"--find", "00", "-r1000b:65535", "f"},
       {{"f", one_zero}}, "", too_wide, 1},
      // JSON and CSV show values without their widths, and hold a record's
      // text whole (until it is known not to be cut): 8000000 values of
      // "255," fit 32 MiB, 8400000 do not.
      {"--json, a long record", {"--json", "-r8000000b", "f"},
       {{"f", std::string(8000000, '\xff')}}, all_255(8000000, "[", "]\n"),
       "", 0},
      {"--json, a record too long", {"--json", "-r8400000b", "f"},
       {{"f", std::string(8400000, '\xff')}}, "", grew_too_wide, 3},
      {"--csv, a record too long", {"--csv", "-r8400000b", "f"},
       {{"f", std::string(8400000, '\xff')}}, "", grew_too_wide, 3},
      {"--json keeps no line text", {"--json", "-r1000b:65535", "f"},
       {{"f", thousand_bytes()}}, "[" + thousand_values(",") + "]\n", "", 0},
      {"--csv keeps no line text", {"--csv", "-r1000b:65535", "f"},
       {{"f", thousand_bytes()}}, thousand_values(",") + "\r\n", "", 0},
      // A layout's sections alike: a text dump keeps their lines, JSON and
      // CSV keep none.
      {"a layout's section too wide", {"--layout", "w.qjl", "f"},
       {{"w.qjl", wide_layout}, {"f", one_zero}}, "", wide_section, 1},
      {"a layout's section too wide, formatted",
       {"-f", "--layout", "w.qjl", "f"},
       {{"w.qjl", wide_layout}, {"f", one_zero}}, "", wide_section, 1},
      {"a layout's section too wide, --edit",
       {"--edit", "--layout", "w.qjl", "f"},
       {{"w.qjl", wide_layout}, {"f", one_zero}}, "", wide_section, 1},
      {"--json of a layout keeps no line text",
       {"--json", "--layout", "w.qjl", "f"},
       {{"w.qjl", wide_layout}, {"f", thousand_bytes()}},
       "{\"@file\": \"f\", \"a\": [" + thousand_values(",") +
           "], \"@places\": {\"a\": {\"offset\": 0, \"end\": 1000, "
           "\"count\": 1}}}\n",
       "", 0},
      {"--csv of a layout keeps no line text",
       {"--csv", "--layout", "w.qjl", "f"},
       {{"w.qjl", wide_layout}, {"f", thousand_bytes()}},
       thousand_values(",") + "\r\n", "", 0},
      // A count from a field: the line takes what its record's count asks.
      {"a counted line just inside", {"-rn=l;{n}b:65535", "f"},
       {{"f", counted_record(511)}}, counted_line(511), "", 0},
      {"a counted line past it", {"-rn=l;{n}b:65535", "f"},
       {{"f", counted_record(1) + counted_record(512)}}, counted_line(1),
       grew_too_wide, 3},
      {"a counted line past it, from a pipe", {"-rn=l;{n}b:65535"}, {},
       counted_line(2), grew_too_wide, 3,
       counted_record(2) + counted_record(600)},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.files = c.files;
    run.input = c.input;
    if (!c.input.empty()) run.stdin_kind = STREAM_PIPE;
    if (!can_run_here(run)) continue;
    CliResult result = run_qj(run);
    // The exports write their line ends as they are on every system.
    const std::string want_out = c.args[0] == "--json" || c.args[0] == "--csv"
                                     ? c.want_out
                                     : text_lines(c.want_out);
    EXPECT_TRUE(want_out == result.out)
        << result.out.size() << " bytes out, " << c.want_out.size()
        << " wanted";
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_status, result.status);
  }
}

// -w reads the text a value at a time and keeps no line of the format's
// widths: a format refused for a dump still writes.
TEST(LineTextBound, WriteTakesWideFormats) {
  CliRun run;
  run.args = {"-w", "-r1000b:65535", "t"};
  run.files = {{"t", thousand_values(" ") + "\n"}};
  CliResult result = run_qj(run);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(thousand_bytes(), read_file(result.folder + "/t.qjb"));
}

}  // namespace

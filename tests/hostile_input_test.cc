// hostile_input_test.cc - the built qj given extreme formats, widths,
// offsets, headers and texts: each run ends with its message (or with
// valid output) and a status from 0 to 4, never with a signal or a hang.
//
// Cases whose output would be gigabytes (a line width of a billion with a
// character column, a field width of 2^31 in a dump) are given inputs that
// keep it small, or are left out: their text is what the program is asked
// for, and only producing it takes time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;                                        // standard input
  std::vector<std::pair<std::string, std::string>> files;  // made first
  int want_status;
  std::string want_err;   // exact
  std::string want_out;   // a part of standard output; "" checks nothing
  size_t most_out = 1 << 20;  // bytes standard output may take
};

// A run that hangs ends the test program (SIGALRM) instead of the test run.
class HangGuard {
 public:
  HangGuard() { alarm(300); }
  ~HangGuard() { alarm(0); }
};

std::string repeat_text(const std::string& text, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

// The largest finite ten-byte value: the significand all ones, the exponent
// 0x7ffe. Its %Lf text is about 4940 characters.
const std::string f80_max = "\xff\xff\xff\xff\xff\xff\xff\xff\xfe\x7f"s;
const std::string f64_max = "\xff\xff\xff\xff\xff\xff\xef\x7f"s;

// Lets a sanitized qj see a failed allocation as the plain program does
// (the sanitizer would end it instead); the program under test reads this
// at its start, this test program has long read its own.
void let_allocations_fail() {
  const char* options = getenv("ASAN_OPTIONS");
  std::string all = options != nullptr ? options : "";
  if (!all.empty()) all += ":";
  setenv("ASAN_OPTIONS", (all + "allocator_may_return_null=1").c_str(), 1);
}

void run_hostile(const std::vector<HostileCase>& cases) {
  HangGuard guard;
  let_allocations_fail();
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.input = c.input;
    run.files = c.files;
    if (!can_run_here(run)) continue;
    CliResult result = run_qj(run);
    ASSERT_GE(result.status, 0) << "ended by a signal";
    EXPECT_LE(result.status, 4);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    if (result.status != 0) EXPECT_NE("", result.err);
    EXPECT_LE(result.out.size(), c.most_out);
    if (!c.want_out.empty())
      EXPECT_NE(std::string::npos, result.out.find(c.want_out))
          << result.out.substr(0, 200);
  }
}

TEST(HostileInput, RecordDump) {
  run_hostile({
      // Values wider than their field widen the line.
      {"largest ten-byte value", {"-rD"}, f80_max, {}, 0, "",
       "1189731495357231765021263853030970205169"},
      {"largest double", {"-rd"}, f64_max, {}, 0, "",
       "179769313486231570814527423731704356798"},
      {"largest double with an exponent", {"-rd:.3e"}, f64_max, {}, 0, "",
       "1.798e+308"},
      {"count of 2^31 - 1 bytes", {"-r2147483647b"}, "abcdefgh", {}, 1,
       "Count too large: 2147483647b\n"},
      {"precision of 2^31 - 1", {"-rf:.2147483647"}, "\x00\x00\x80\x3f"s,
       {}, 1, "Width too large: .2147483647\n"},
      {"width of 2^31 - 1", {"-rb:2147483647", "=1"}, "a", {}, 1,
       "Width too large: 2147483647\n"},
      {"the widest width", {"-rb:65535"}, "a", {}, 0, "", "    97\n"},
      {"string of a billion", {"-r1000000000z"}, "abc\0"s, {}, 1,
       "Count too large: 1000000000z\n"},
      {"twenty items of 999999999 bytes",
       {"-r" + repeat_text("999999999b;", 19) + "999999999b"}, "abc", {}, 1,
       "Count too large: " + repeat_text("999999999b;", 19) + "999999999b\n"},
      // Each value of a byte takes four characters of the line: seven
      // items of a mebibyte fit the 32 MiB a dump's lines may take, eight
      // do not, and sixteen (64 MiB a line) are refused before reading.
      {"seven items of a mebibyte", {"-r" + repeat_text("1048576b;", 7)},
       "abc", {}, 0, "", "\b\n61 62 63"},
      {"sixteen items of a mebibyte", {"-r" + repeat_text("1048576b;", 16)},
       "abc", {}, 1,
       "Record lines too wide: the formats' lines would take more than 32 "
       "MiB of text.\n"},
      {"long string of length ffffffff", {"-rS"}, "\xff\xff\xff\xff" "abc",
       {}, 0, "", "\b\nff ff ff ff 61 62 63"},
      {"word string of length ffff", {"-rs"}, "\xff\xff" "ab", {}, 0, "",
       "\b\nff ff 61 62"},
      {"byte string of length ff", {"-rp"}, "\xff" "ab", {}, 0, "",
       "\b\nff 61 62"},
      {"two-byte string on an odd number of bytes", {"-ruz"}, "a\0b\0c"s, {},
       0, "", "\b\n61 00 62 00 63"},
      {"two-byte long string on an odd number of bytes", {"-ruS"},
       "\x02\x00\x00\x00" "a\0b"s, {}, 0, "", "\b\n"},
      {"NUL bytes and CR LF in strings", {"-r4z;2c"}, "a\r\n\0\r\n\0"s, {}, 0,
       "", "\"a..\"  ..\n"},
      {"nan and inf", {"-rf;d"},
       "\x00\x00\xc0\x7f" "\x00\x00\x00\x00\x00\x00\xf0\x7f"s, {}, 0, "",
       "nan            inf\n"},
      {"the largest six-byte real", {"-rr"}, "\xff\xff\xff\xff\xff\xff", {},
       0, "", "-170141183460314489226776631181521715200\n"},
      {"the largest six-byte real with an exponent", {"-rr:.3e"},
       "\xff\xff\xff\xff\xff\xff", {}, 0, "", "-1.701e+38\n"},
      {"twenty formats", std::vector<std::string>(20, "-rb"),
       "abcdefghijklmnopqrstuvwxyz", {}, 0, "", "97"},
  });
}

// The same extremes as JSON and CSV: no line buffer bounds them, so those
// that the dump refuses are shown whole.
TEST(HostileInput, RecordExport) {
  run_hostile({
      {"largest ten-byte value", {"--json", "-rD"}, f80_max, {}, 0, "",
       "[1.189731495357231765e+4932]\n"},
      {"largest double", {"--csv", "-rd"}, f64_max, {}, 0, "",
       "1.7976931348623157e+308\r\n"},
      {"count of 2^31 - 1 bytes", {"--json", "-r2147483647b"}, "abcdefgh", {},
       1, "Count too large: 2147483647b\n"},
      {"string of a billion", {"--csv", "-r1000000000z"}, "abc\0"s, {}, 1,
       "Count too large: 1000000000z\n"},
      {"long string of length ffffffff", {"--json", "-rS"},
       "\xff\xff\xff\xff" "abc", {}, 0, "",
       "{\"cut\": \"ffffffff616263\", \"offset\": 0}\n"},
      {"twenty items of 999999999 bytes",
       {"--json", "-r" + repeat_text("999999999b;", 19) + "999999999b"}, "abc",
       {}, 1,
       "Count too large: " + repeat_text("999999999b;", 19) + "999999999b\n"},
      {"a string of a mebibyte", {"--json", "-r1048576z"}, "abc", {}, 0, "",
       "{\"cut\": \"616263\", \"offset\": 0}\n"},
      {"a million groups of nothing", {"--json", "-ri*1000000"}, "ab", {}, 0,
       "", "[]\n[]\n"},
  });
}

TEST(HostileInput, CommandLine) {
  run_hostile({
      {"width of a billion, hex only", {"-x", "-1000000000"}, "abc", {}, 1,
       "Width too large: 1000000000\n"},
      {"width of a billion, characters only", {"-c", "-1000000000"}, "abc",
       {}, 1, "Width too large: 1000000000\n"},
      {"width of 0x7fffffff, hex only", {"-x", "-0x7fffffff"}, "abc", {}, 1,
       "Width too large: 0x7fffffff\n"},
      {"width past an int", {"-x", "-99999999999999999999"}, "", {}, 1,
       "Width too large: 99999999999999999999\n"},
      {"width 2^20 + 1 in a cluster", {"-xo1048577c"}, "", {}, 1,
       "Width too large: 1048577\n"},
      {"the widest line", {"-o", "-x", "-1048576"}, "abc", {}, 0, "",
       "61 62 63"},
      {"offsets 0 to 2^31", {"+-2147483648"}, "abcdef", {}, 0, "",
       "61 62 63 64 65 66"},
      {"offset beyond 64 bits", {"+99999999999999999999"}, "abcdef", {}, 1,
       "Bad offset: +99999999999999999999\n"},
      {"count beyond 64 bits", {"=99999999999999999999"}, "abc", {}, 1,
       "Bad count: =99999999999999999999\n"},
      {"25 formats", std::vector<std::string>(25, "-rb"), "abc", {}, 1,
       "Too many records.\n"},
      {"count past an int in a format", {"-r99999999999999999999b"}, "ab",
       {}, 1, "Count too large: 99999999999999999999b\n"},
  });
}

TEST(HostileInput, RecordWrite) {
  run_hostile({
      {"record text with NUL bytes", {"-w", "-rb;z"}, "1 \"a\0b\"\n"s, {}, 0,
       "", "\x01" "a\0b\0"s},
      {"NUL between numbers", {"-w", "-rb"}, "1 2\0 3\n"s, {}, 4,
       "Error at item 1 (line 3?): expecting decimal byte (unsigned).\n"},
      {"CR LF line ends", {"-w", "-rb"}, "1 2 3\r\n4\r\n", {}, 0, "",
       "\x01\x02\x03\x04"},
      {"a byte of 100 digits", {"-w", "-rb"}, repeat_text("1", 100) + "\n",
       {}, 0, "", "\x6f\x6f\x6f"},
      {"a double of 100 digits", {"-w", "-rd"}, repeat_text("9", 100) + "\n",
       {}, 0, ""},
      {"a negative long of 100 digits", {"-w", "-r-l"},
       "-" + repeat_text("9", 100) + "\n", {}, 4,
       "Error at item 1 (line 1?): expecting decimal long (signed).\n"},
      {"nan as a six-byte real", {"-w", "-rr"}, "nan\n", {}, 4,
       "Error at item 1 (line 1?): expecting real.\n"},
      {"inf as a six-byte real", {"-w", "-rr"}, "inf\n", {}, 4,
       "Error at item 1 (line 1?): expecting real.\n"},
      {"1e39 as a six-byte real", {"-w", "-rr"}, "1e39\n", {}, 4,
       "Error at item 1 (line 1?): expecting real.\n"},
      {"a negative quad of 100 digits", {"-w", "-r-q:101"},
       "-" + repeat_text("9", 100) + "\n", {}, 4,
       "Error at item 1 (line 1?): expecting decimal quad (signed).\n"},
      // The text reads as the double infinity, as it does for "d", and is
      // written as the half's infinity; 1e300 is finite and refused.
      {"a half of 400 digits", {"-w", "-rh"}, repeat_text("9", 400) + "\n",
       {}, 0, "", "\x00\x7c"},
      {"a half of 300 digits", {"-w", "-rh"}, repeat_text("9", 300) + "\n",
       {}, 4, "Error at item 1 (line 1?): expecting half float.\n"},
      {"a half of 400 zeros and a one", {"-w", "-rh"},
       "0." + repeat_text("0", 400) + "1\n", {}, 0, "", "\0\0"s},
      {"a width of 2^31 - 1", {"-w", "-rb:2147483647"}, "5\n", {}, 1,
       "Width too large: 2147483647\n"},
      // Twenty items of 2^31 - 1 ignored bytes, repeated 2^31 - 1 times: a
      // move past 64 bits, which the file that standard output is refuses.
      {"ignored bytes past 64 bits",
       {"-w", "-r" + repeat_text("2147483647i", 20) + "*2147483647"}, "", {},
       2, "stdout: unable to seek.\n"},
      // Its buffer is had before the text is read; a string in the text
      // would be written as a field of a billion bytes.
      {"a string of a billion", {"-w", "-r1000000000z"}, "", {}, 1,
       "Count too large: 1000000000z\n"},
      {"an unterminated quote", {"-w", "-r8p"}, "\"abc\n", {}, 4,
       "Error at item 1 (line 1?): string too long.\n"},
      {"twenty items of 999999999 bytes",
       {"-w", "-r" + repeat_text("999999999b;", 19) + "999999999b"}, "1 2 3\n",
       {}, 1,
       "Count too large: " + repeat_text("999999999b;", 19) + "999999999b\n"},
      {"a byte string count of 2^31 - 1", {"-w", "-r2000000000p"}, "\"x\"\n",
       {}, 1, "Count too large: 2000000000p\n"},
  });
}

TEST(HostileInput, FormattedFile) {
  // A name of more than 300 characters that still names data.bin.
  std::string long_name = repeat_text("./", 150) + "data.bin";
  run_hostile({
      {"a name of 300 characters",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"" + long_name + "\" +0 -rb\n\n7\n"},
        {"data.bin", "\x00\x00"s}},
       0,
       ""},
      {"a missing name of 300 characters",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"" + repeat_text("n", 300) + "\" +0\n\n00\n"}},
       2,
       repeat_text("n", 300) + ": unable to open/create.\n"},
      {"an unterminated quote",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin +0 -rb\n\n1\n"}},
       2,
       "data.qjt: not a formatted QJ file.\n"},
      {"25 formats",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +0" + repeat_text(" -rb", 25) + "\n\n1\n"}},
       2,
       "Too many records.\ndata.qjt: not a formatted QJ file.\n"},
      {"NUL bytes and CR LF",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +0 -rb\r\n\r\n1\0 2\r\n"s}},
       4,
       "Error at item 1 (line 4?): expecting decimal byte (unsigned).\n"},
      {"an offset past any file",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +99999999999999999999\n\n00\n"}},
       2,
       "data.bin: unable to seek.\n"},
      {"a width past the bound",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +0 -rb:65536\n\n1\n"}},
       2,
       "Width too large: 65536\ndata.qjt: not a formatted QJ file.\n"},
      {"a hostile format",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +0 -r1000000000z\n\n"}},
       2,
       "Count too large: 1000000000z\ndata.qjt: not a formatted QJ file.\n"},
      // A header that would grow a two-byte file to 2 GB.
      {"a byte string count of 2^31 - 1 in a header",
       {"-w", "-f", "data.qjt"},
       "",
       {{"data.qjt", "\"data.bin\" +0 -r2000000000p\n\n\"x\"\n"},
        {"data.bin", "ab"}},
       2,
       "Count too large: 2000000000p\ndata.qjt: not a formatted QJ file.\n"},
  });
}

// Positions that numbers from the command line or the text take to 2^63:
// each stops at the largest position (a seek there fails), never past it.
TEST(HostileInput, PositionsPast64Bits) {
  const std::string pairs = repeat_text("00 ", 16);
  run_hostile({
      // Standard output is a file here: a move it refuses would put the
      // bytes after it at the wrong place.
      {"ignored bytes of three items past 64 bits",
       {"-w", "-r2147483647i2147483647i2147483647i*2147483647"}, "", {}, 2,
       "stdout: unable to seek.\n"},
      {"a value after ignored bytes past 64 bits",
       {"-w", "-r2147483647i2147483647i2147483647i*2147483647", "-rb"},
       "1\n2\n", {}, 2, "stdout: unable to seek.\n", "", 0},
      // Fifteen bytes: the sixteenth would pass 2^63 - 1.
      {"a hex dump from 2^63 - 16 of a device",
       {"+0x7ffffffffffffff0", "=100", "/dev/zero"}, "", {}, 0, "",
       " " + std::string(15, '.') + "\n"},
      {"a record dump from 2^63 - 16 of a device",
       {"-o", "-rb", "+0x7ffffffffffffff0", "=100", "/dev/zero"}, "", {}, 0,
       "", "7ffffffffffffffe    0\n"},
      {"records as JSON from 2^63 - 16 of a device",
       {"--json", "-r4q", "+0x7ffffffffffffff0", "=100", "/dev/zero"}, "", {},
       0, "",
       "{\"cut\": \"" + repeat_text("00", 15) +
           "\", \"offset\": 9223372036854775792}\n"},
      {"hex text with a line at 2^63 - 1",
       {"-w", "h.txt"}, "", {{"h.txt", "000000  00\n7fffffffffffffff  01 02\n"}},
       2, "h.qjb: write error.\n"},
      {"hex text of full lines up to 2^63",
       {"-w", "h.txt"}, "",
       {{"h.txt", "0000000000000000  " + pairs + "\n7fffffffffffffe0  " +
                      pairs + "\n7ffffffffffffff0  " + pairs +
                      "\n8000000000000000  " + pairs + "\n"}},
       2, "h.qjb: write error.\n"},
  });
}

// A line that outgrows its buffer grows it, and the lines before it (still
// held for standard output) stay.
TEST(HostileInput, WideLineKeepsWhatIsHeld) {
  HostileCase c = {"a line of the group before the wide line", {"-rb", "-rf"},
                   "\x01\xca\xf2\x49\x71", {}, 0, "",
                   "  1\n1000000015047466219876688855040\n"};
  run_hostile({c});
}

// One line of hex text of 16 MB, many times the input buffer, made here
// rather than kept as a file. (A sanitized debug qj reads about 4 MB a
// second, so a longer line only makes the test slow.)
TEST(HostileInput, HexTextOfOneLongLine) {
  HangGuard guard;
  std::string text = repeat_text("0a1b", 1024);
  while (text.size() < (16u << 20)) text += text;
  CliRun run;
  run.args = {"-w", "hex.txt"};
  run.files = {{"hex.txt", text}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  std::string bytes = read_file(result.folder + "/hex.qjb");
  ASSERT_EQ(text.size() / 2, bytes.size());
  EXPECT_EQ("\x0a\x1b\x0a\x1b"s, bytes.substr(bytes.size() - 4));
}

// A new binary beside a named text whose format moves it past 64 bits: the
// move is refused, so no file is left behind, rather than one whose bytes
// stand at the wrong place.
TEST(HostileInput, RefusedMoveLeavesNoNewBinary) {
  CliRun run;
  run.args = {"-w", "-r2147483647i2147483647i2147483647i*2147483647", "-rb",
              "t.txt"};
  run.files = {{"t.txt", "1\n2\n"}};
  CliResult result = run_qj(run);
  EXPECT_EQ(2, result.status);
  EXPECT_EQ("t.qjb: unable to seek.\n", result.err);
  EXPECT_EQ(nullptr, fopen((result.folder + "/t.qjb").c_str(), "rb"));
}

// /dev/null reports position 0 whatever was written, so a move back from
// where the writer stands fails there; an output without positions is never
// refused a move.
TEST(HostileInput, MovesIntoDevNullAreNotRefused) {
  std::string command = "printf '   1\\n\\b\\n41\\n' | " + qj_program_path() +
                        " -w -r'iib' > /dev/null 2>&1";
  EXPECT_EQ(0, system(command.c_str()));
}

}  // namespace

// cut_record_test.cc - a plain record dump with a cut record writes back to
// the very bytes it was made from: the writer skips the character column of
// the cut record's hex lines by the hex dump's width rule. And --dry-run
// names the line where a changed byte of a cut record stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"
#include "write/hex_read_back.h"

using std::string_literals::operator""s;

namespace {

// Dumps `bytes` with the options, writes the text back with the same
// options, and returns what was written (or a note of the failure).
std::string round_trip(const std::vector<std::string>& options,
                       const std::string& bytes) {
  CliRun dump;
  dump.args = options;
  dump.args.push_back("k.bin");
  dump.files = {{"k.bin", bytes}};
  CliResult dumped = run_qj(dump);
  if (dumped.status != 0) return "dump failed: " + dumped.err;

  CliRun write;
  write.args = {"-w"};
  write.args.insert(write.args.end(), options.begin(), options.end());
  write.args.push_back("k.txt");
  write.files = {{"k.txt", dumped.out}};
  CliResult written = run_qj(write);
  if (written.status != 0 || written.err != "")
    return "write failed: " + written.err;
  FILE* f = fopen((written.folder + "/k.qjb").c_str(), "rb");
  if (f == nullptr) return "no k.qjb";
  std::string back;
  int c;
  while ((c = fgetc(f)) != EOF) back += (char)c;
  fclose(f);
  return back;
}

// Every byte value, so that the character column holds dots, spaces,
// letters and characters that read as hex digits ("3.", "ab").
std::string every_byte(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += (char)(i * 37 + 11);
  return bytes;
}

struct TripCase {
  std::vector<std::string> options;
  std::string bytes;
};

TEST(CutRecordWriteBack, PlainDumpsGiveTheirBytesBack) {
  const std::string letters = "ABCDEFGHIJK";
  const std::string digits = "0123456789abcdef3.12 ab";
  const TripCase cases[] = {
      // The issue's own: eight bytes of words, then three cut.
      {{"-r4W"}, letters},
      {{"-r4B"}, letters},
      {{"-r4l"}, letters},
      {{"-r3w"}, letters},
      {{"-r2L"}, letters},
      {{"-r8~W"}, letters},
      {{"-r3c"}, letters},
      // Characters of the column that look like hex pairs.
      {{"-r8W"}, digits},
      {{"-r4l"}, digits},
      {{"-r5B"}, digits},
      // Other widths and character columns.
      {{"-r8W", "-8"}, every_byte(45)},
      {{"-r8W", "-3"}, every_byte(45)},
      {{"-r4l", "-a"}, every_byte(37)},
      {{"-r4l", "-A"}, every_byte(37)},
      {{"-r7L", "-40"}, every_byte(100)},
      // A cut record longer than a line, and one of a full line.
      {{"-r40B"}, every_byte(39)},
      {{"-r40B"}, every_byte(56)},
      {{"-r17B"}, every_byte(16)},
      // Without a character column, as before.
      {{"-r4W", "-x"}, letters},
      // A record that does not fit (a string too long for its item), cut
      // in the middle of the text and closed by two backspaces.
      {{"-r4p;b"}, "\x02xy\0\0\x07\x09longer\x05"s "\x01z\0\0\0\x08"s},
  };
  for (const TripCase& c : cases) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    std::string back = round_trip(c.options, c.bytes);
    EXPECT_TRUE(back == c.bytes) << back;
  }
}

// Many records cut by a string that does not fit, among whole ones, over
// several buffers of text: their hex lines (with characters that look like
// pairs) stand at every place in the text's buffer, some across its end,
// from a file and from a pipe.
TEST(CutRecordWriteBack, ManyCutRecordsFromAFileAndAPipe) {
  std::string bytes;
  uint64_t seed = 0x1234567;
  const char letters[] = "0123456789abcdefABCDEF .xyz";
  for (int r = 0; r < 60000; ++r) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    int kind = (int)(seed >> 60);
    // "4z;b": four characters and the zero after them, then a byte; five
    // characters with no zero after four do not fit.
    std::string text;
    int n = kind < 9 ? (int)(seed >> 40) % 5 : 5;
    for (int k = 0; k < n; ++k)
      text += letters[(seed >> (8 + 3 * k)) % (sizeof letters - 1)];
    if (n < 5) text += std::string((size_t)(5 - n), '\0');
    bytes += text;
    if (n < 5) bytes += (char)(seed >> 20);
  }
  for (int pipe = 0; pipe <= 1; ++pipe) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    CliRun dump;
    dump.args = {"-r4z;b", "k.bin"};
    dump.files = {{"k.bin", bytes}};
    CliResult dumped = run_qj(dump);
    ASSERT_EQ(0, dumped.status);
    ASSERT_NE(std::string::npos, dumped.out.find("\b\b\n"));
    CliRun write;
    write.args = {"-w", "-r4z;b"};
    write.input = dumped.out;
    if (pipe) write.stdin_kind = STREAM_PIPE;
    CliResult written = run_qj(write);
    EXPECT_EQ(0, written.status);
    EXPECT_EQ("", written.err);
    EXPECT_EQ(bytes.size(), written.out.size());
    EXPECT_TRUE(bytes == written.out);
  }
}

// The column is skipped, not read: characters edited there change nothing,
// while an edited pair changes its byte.
TEST(CutRecordWriteBack, EditedColumnChangesNothing) {
  CliRun run;
  run.args = {"-w", "-r4W", "k.txt"};
  run.files = {{"k.txt", "4241 4443 4645 4847\n\b\n49 4c 4b" +
                             std::string(43, ' ') + "3.Z\n"}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  FILE* f = fopen((result.folder + "/k.qjb").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char bytes[32];
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  EXPECT_EQ("ABCDEFGHILK", std::string(bytes, n));
}

struct ColumnCase {
  std::string line;
  int width;
  int want;  // bytes, or -1
};

TEST(ColumnLineBytes, HexDumpWidthRule) {
  const std::string gap13 = std::string(3 * 13 + 3, ' ');
  const ColumnCase cases[] = {
      {"49 4a 4b " + gap13 + "IJK", 16, 3},
      {"49 4a 4b " + gap13 + "I", 16, 3},
      {"49 4a 4b " + gap13 + "   ", 16, 3},    // a column of spaces
      {"49 4a 4b " + gap13 + "IJKL", 16, -1},  // more characters than pairs
      {"49 4a 4b " + gap13, 16, -1},           // no column
      {"49 4a 4b" + gap13 + " IJK", 16, 3},
      {"49 4a 4b  " + gap13 + "IJK", 16, -1},  // a gap too wide
      {"49 4a 4b " + gap13.substr(1) + "IJK", 16, -1},
      {"49 4a 4b", 16, -1},
      {"41 42 43    ABC", 3, 3},  // a full line: the gap alone
      {"41 42    AB", 3, -1},
      {"", 16, -1},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.line);
    unsigned char bytes[64];
    EXPECT_EQ(c.want, column_line_bytes((const unsigned char*)c.line.data(),
                                        c.line.size(), c.width, bytes));
    if (c.want > 0)
      EXPECT_EQ(strtol(c.line.substr(0, 2).c_str(), nullptr, 16), bytes[0]);
  }
}

// Real files of this machine, where there are any: their -r8W and -r4l
// dumps, a cut record at the end of most, write back to the same bytes.
TEST(CutRecordWriteBack, RealFiles) {
  const char* const candidates[] = {
      "/bin/ls",
      "/usr/lib/x86_64-linux-gnu/libc.so.6",
      "/usr/share/zoneinfo/Europe/Paris",
      "/usr/share/zoneinfo/UTC",
      "/usr/share/doc/python3-pip/html/topics/deps.png",
      "/usr/share/doc/libxslt1-dev/html/processing.gif",
  };
  int found = 0;
  for (const char* name : candidates) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) continue;
    std::string bytes;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    fclose(f);
    // A sanitized test program goes slowly: a few MB are enough.
    if (bytes.size() > (4u << 20)) bytes.resize((4u << 20) + 5);
    ++found;
    for (const char* format : {"-r8W", "-r4l"}) {
      SCOPED_TRACE(std::string(name) + " " + format);
      std::string back = round_trip({format}, bytes);
      EXPECT_EQ(bytes.size(), back.size());
      EXPECT_TRUE(back == bytes);
    }
  }
  if (found == 0) GTEST_SKIP() << "none of the real files is here";
}

// --dry-run names the line of the changed byte in a cut record of any
// length: 8192 zero bytes cut from a record of 9000, an edit on line 300
// (the hex lines start on line 4) and one on line 10.
TEST(CutRecordDryRun, NamesTheLineOfTheChangedByte) {
  CliRun dump;
  dump.args = {"-f", "-r9000B", "z.bin"};
  dump.files = {{"z.bin", std::string(8192, '\0')}};
  CliResult dumped = run_qj(dump);
  ASSERT_EQ(0, dumped.status);
  FILE* f = fopen((dumped.folder + "/z.qjt").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::string text;
  int c;
  while ((c = fgetc(f)) != EOF) text += (char)c;
  fclose(f);

  struct Edit {
    int line;
    const char* want;
  };
  const Edit edits[] = {
      {300, "001280  line 300 cut record: 00 -> 11\n"},
      {10, "000060  line 10 cut record: 00 -> 11\n"},
      {4, "000000  line 4 cut record: 00 -> 11\n"},
      {515, "001ff0  line 515 cut record: 00 -> 11\n"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.line);
    std::string edited = text;
    size_t at = 0;
    for (int line = 1; line < e.line; ++line) at = edited.find('\n', at) + 1;
    ASSERT_EQ("00 ", edited.substr(at, 3));
    edited.replace(at, 2, "11");
    CliRun run;
    run.args = {"-w", "-f", "--dry-run", "z.qjt"};
    run.files = {{"z.bin", std::string(8192, '\0')}, {"z.qjt", edited}};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(std::string(e.want) + "1 values change in 1 records.\n",
              result.out);
  }

  // A plain dump's cut record with its character column: the edited pair
  // on line 3.
  CliRun plain;
  plain.args = {"-w", "--dry-run", "-r4W", "k.txt"};
  plain.files = {{"k.qjb", "ABCDEFGHIJK"},
                 {"k.txt", "4241 4443 4645 4847\n\b\n49 4c 4b" +
                               std::string(43, ' ') + "IJK\n"}};
  CliResult result = run_qj(plain);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("000009  line 3 cut record: 4a -> 4c\n"
            "1 values change in 1 records.\n",
            result.out);
}

}  // namespace

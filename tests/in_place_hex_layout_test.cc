// in_place_hex_layout_test.cc - the in-place write of hex text against the
// bytes the text stands for, worked out here from the bytes themselves:
// every layout the dump prints and a few an editor leaves, sizes around a
// line, a vector's 32 bytes and the 256 KiB blocks the binary is compared
// in, a change log larger than its memory, and a bad character at every
// place of lines on both sides of a block's end (the message, the status,
// and the binary byte for byte as it was, with no journal left).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

enum Layout {
  BARE_LOWER,     // "%02x " sixteen a line, as -f writes it
  BARE_UPPER,     // the same in capitals
  BARE_LOOSE,     // tabs, runs of spaces, "\r\n", blank lines
  DIGIT_RUNS,     // runs of 30 digits a line, no spaces
  OFFSETS_CHARS,  // the default dump: offsets, pairs, the character column
  OFFSETS_ONLY,   // offsets and pairs
  CHARS_ONLY,     // pairs and the character column
  LAYOUT_COUNT,
};

const char* const layout_names[] = {
    "bare lower", "bare upper", "bare loose", "digit runs",
    "offsets and chars", "offsets only", "chars only",
};
static_assert(sizeof layout_names / sizeof *layout_names == LAYOUT_COUNT);

// The text body for `bytes`, whose first byte stands at `start` of the
// binary, one snprintf per field as each layout is described.
std::string hex_body(const std::string& bytes, int layout, size_t start) {
  std::string text;
  char field[32];
  if (layout == DIGIT_RUNS) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      snprintf(field, sizeof field, "%02x", (unsigned char)bytes[i]);
      text += field;
      if (i % 15 == 14 || i + 1 == bytes.size()) text += "\n";
    }
    return text;
  }
  for (size_t at = 0; at < bytes.size(); at += 16) {
    size_t n = bytes.size() - at < 16 ? bytes.size() - at : 16;
    size_t line = at / 16;
    if (layout == OFFSETS_CHARS || layout == OFFSETS_ONLY) {
      snprintf(field, sizeof field, "%06lx  ", (unsigned long)(start + at));
      text += field;
    }
    for (size_t k = 0; k < n; ++k) {
      unsigned char b = (unsigned char)bytes[at + k];
      snprintf(field, sizeof field, layout == BARE_UPPER ? "%02X " : "%02x ",
               b);
      if (layout == BARE_LOOSE && (k + line) % 5 == 0) field[2] = '\t';
      if (layout == BARE_LOOSE && (k + line) % 7 == 3) text += " ";
      text += field;
    }
    if (layout == OFFSETS_CHARS || layout == CHARS_ONLY) {
      text += std::string(3 * (16 - n) + 3, ' ');
      for (size_t k = 0; k < n; ++k) {
        unsigned char b = (unsigned char)bytes[at + k];
        text += b >= 0x20 && b <= 0x7e ? (char)b : '.';
      }
    }
    if (layout == BARE_LOOSE && line % 3 == 1) text += "\r";
    text += "\n";
    if (layout == BARE_LOOSE && line % 11 == 4) text += "\n \n";
  }
  return text;
}

// The original bytes with one in about 50 changed, scattered so that the
// gaps between changes are both shorter and longer than those that join
// two changes into one, and a few whole lines.
std::string edited(const std::string& original) {
  std::string bytes = original;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if ((i * 2654435761u) % 53 == 0 || (i / 16) % 97 == 5)
      bytes[i] = (char)(bytes[i] ^ 0x5a);
  }
  return bytes;
}

std::string header(size_t start) {
  return "\"d\" +" + std::to_string(start) + "\n\n";
}

struct WriteResult {
  int status;
  std::string err;
  std::string binary;
  std::string journal;
  std::string temporary;
};

WriteResult write_in_place(const std::string& binary,
                           const std::string& text) {
  CliRun run;
  run.args = {"-w", "-f", "t.qjt"};
  run.files = {{"d", binary}, {"t.qjt", text}};
  CliResult result = run_qj(run);
  return WriteResult{result.status, result.err,
                     read_file(result.folder + "/d"),
                     read_file(result.folder + "/d.qj-undo"),
                     read_file(result.folder + "/d.qj-undo.new")};
}

// Where the text's bytes end in a file, as a byte count for the messages.
std::string where(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at " + std::to_string(i);
  return "equal";
}

}  // namespace

TEST(InPlaceHexLayouts, EveryLayoutAndSizeWritesTheTextsBytes) {
  const size_t sizes[] = {1,      15,     16,     17,     31,
                          32,     33,     47,     48,     49,
                          262143, 262144, 262145, 524305};
  for (int layout = 0; layout < LAYOUT_COUNT; ++layout) {
    for (size_t size : sizes) {
      for (size_t start : {(size_t)0, (size_t)5}) {
        if (start >= size) continue;
        SCOPED_TRACE(testing::Message() << layout_names[layout] << ", "
                                        << size << " bytes from " << start);
        const std::string original = made_bytes(size, 88172645u + size);
        std::string want = original.substr(0, start) +
                           edited(original.substr(start));
        std::string text =
            header(start) + hex_body(want.substr(start), layout, start);
        WriteResult got = write_in_place(original, text);
        EXPECT_EQ(0, got.status) << got.err;
        EXPECT_EQ("", got.err);
        EXPECT_TRUE(got.binary == want) << where(got.binary, want);
        EXPECT_EQ("<missing>", got.journal);
        EXPECT_EQ("<missing>", got.temporary);
        if (HasFailure()) return;
      }
    }
  }
}

// A text of the bytes the binary holds changes nothing and leaves no
// journal, whatever its layout.
TEST(InPlaceHexLayouts, AnUneditedTextWritesNothing) {
  const std::string original = made_bytes(300000, 521288629u);
  for (int layout = 0; layout < LAYOUT_COUNT; ++layout) {
    SCOPED_TRACE(layout_names[layout]);
    WriteResult got =
        write_in_place(original, header(0) + hex_body(original, layout, 0));
    EXPECT_EQ(0, got.status) << got.err;
    EXPECT_EQ("", got.err);
    EXPECT_TRUE(got.binary == original) << where(got.binary, original);
    EXPECT_EQ("<missing>", got.journal);
    EXPECT_EQ("<missing>", got.temporary);
  }
}

// Every byte changed, over more than the change log keeps in memory: the
// log spills to its file, and the journal holds every byte; the write
// comes out whole, and a bad last line leaves every byte as it was.
TEST(InPlaceHexLayouts, ChangesPastTheLogsMemory) {
  const std::string original = made_bytes(6 << 20, 1013904223u);
  std::string want = original;
  for (char& b : want) b = (char)~b;
  std::string text = header(0) + hex_body(want, BARE_LOWER, 0);
  WriteResult got = write_in_place(original, text);
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_TRUE(got.binary == want) << where(got.binary, want);
  EXPECT_EQ("<missing>", got.journal);

  size_t lines = want.size() / 16;
  got = write_in_place(original, text + "0g\n");
  EXPECT_EQ(4, got.status);
  EXPECT_EQ(text_lines("t.qjt: not a hex dump at line " +
                       std::to_string(lines + 3) + ".\n"),
            got.err);
  EXPECT_TRUE(got.binary == original) << where(got.binary, original);
  EXPECT_EQ("<missing>", got.journal);
  EXPECT_EQ("<missing>", got.temporary);
}

// A character that is no hex at each place of a line (its digits, the
// spaces between them, its line end), on lines at the start, on both sides
// of the end of the first 256 KiB block and at the end, after changes in
// the blocks before: the text's error, at its line, and nothing written.
TEST(InPlaceHexLayouts, ABadCharacterAnywhereWritesNothing) {
  const size_t size = 2 * 262144 + 1000;
  const std::string original = made_bytes(size, 362436069u);
  const std::string body = hex_body(edited(original), BARE_LOWER, 0);
  const size_t line_length = 49;  // 16 groups of three, and the line end
  const size_t last_line = size / 16 - 1 + (size % 16 != 0);
  for (int layout : {BARE_LOWER, OFFSETS_CHARS}) {
    std::string layout_body =
        layout == BARE_LOWER ? body : hex_body(edited(original), layout, 0);
    size_t length = layout == BARE_LOWER ? line_length : 8 + 48 + 3 + 16 + 1;
    for (size_t line :
         {(size_t)0, (size_t)16383, (size_t)16384, last_line - 1}) {
      for (size_t place = 0; place < length; ++place) {
        std::string text = layout_body;
        size_t at = line * length + place;
        // The character column may hold anything.
        if (layout == OFFSETS_CHARS && place >= 8 + 48 + 3 &&
            place < length - 1)
          continue;
        text[at] = 'g';
        SCOPED_TRACE(testing::Message() << layout_names[layout] << ", line "
                                        << line << ", place " << place);
        WriteResult got = write_in_place(original, header(0) + text);
        EXPECT_EQ(4, got.status);
        EXPECT_EQ(text_lines("t.qjt: not a hex dump at line " +
                             std::to_string(line + 3) + ".\n"),
                  got.err);
        EXPECT_TRUE(got.binary == original) << where(got.binary, original);
        EXPECT_EQ("<missing>", got.journal);
        EXPECT_EQ("<missing>", got.temporary);
        if (HasFailure()) return;
      }
    }
  }
}

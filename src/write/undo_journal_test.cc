// undo_journal_test.cc - the undo journal: a committed journal puts back
// exactly the original bytes and size; a torn, damaged or foreign one is
// never applied.
#include "write/undo_journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "cli_run.h"

namespace {

// A fresh folder with the binary "bin" holding `original`.
struct JournalFolder {
  std::string folder;
  std::string binary;
  std::string journal;

  explicit JournalFolder(const std::string& original) {
    // mkdtemp writes the folder's name over the six X's, so this must be a writable array and not
    // a string constant.
    char name[] = "/tmp/qj-journal-XXXXXX";
    folder = mkdtemp(name);
    binary = folder + "/bin";
    journal = binary + ".qj-undo";
    write_file(binary, original);
  }
  ~JournalFolder() {
    // Unlinking a file that is not there does no harm, but rmdir needs an empty folder, so other
    // files left in it would keep it.
    unlink(journal.c_str());
    unlink((journal + ".new").c_str());
    unlink(binary.c_str());
    rmdir(folder.c_str());
  }
};

// The original bytes: no two neighbours alike, so a misplaced byte shows.
std::string original_bytes() {
  std::string bytes(10000, '\0');
  // Neighbours differ by 7, or by 246 where the remainder wraps: byte 36 is 252 and byte 37 is 259
  // % 253 = 6. The pattern repeats after 253 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 7 % 253);
  return bytes;
}

// The three ranges the write changes (one at the binary's very end; the
// second crosses two 512-byte pieces).
struct Range {
  size_t offset, length;
};
const Range ranges[] = {{0, 1}, {4000, 123}, {10000 - 17, 17}};

// The binary as the write makes it: 'X' over the ranges, 'Y' past the end.
std::string patched_bytes(const std::string& original, int64_t size_after) {
  std::string patched = original;
  for (const Range& r : ranges) patched.replace(r.offset, r.length, r.length, 'X');
  patched.resize((size_t)size_after, 'Y');
  return patched;
}

// Journals the ranges of the binary for a write that grows it to
// `size_after`, then makes that write.
void journal_and_patch(const JournalFolder& f, const std::string& original,
                       int64_t size_after) {
  UndoJournal journal;
  FILE* binary = fopen(f.binary.c_str(), "rb+");
  ASSERT_NE(nullptr, binary);
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), binary,
                             (int64_t)original.size()));
  std::string patched = patched_bytes(original, size_after);
  for (const Range& r : ranges)
    journal_add(&journal, (int64_t)r.offset,
                (const unsigned char*)original.data() + r.offset,
                (const unsigned char*)patched.data() + r.offset, r.length);
  ASSERT_EQ(1, journal_commit(&journal, size_after));
  EXPECT_EQ("<missing>", read_file(f.journal + ".new"));
  fclose(binary);

  write_file(f.binary, patched);
  // The journal outlives the patch until journal_finish.
  journal.file = nullptr;
  journal_abandon(&journal);
}

int recover(const JournalFolder& f, std::string* err) {
  FILE* binary = fopen(f.binary.c_str(), "rb+");
  testing::internal::CaptureStderr();
  int result = journal_recover(f.binary.c_str(), binary);
  *err = testing::internal::GetCapturedStderr();
  fclose(binary);
  return result;
}

std::string refusal(const JournalFolder& f, const std::string& why) {
  return "qj: " + f.journal + ": journal " + why +
         ", not applied; it is left alone.\nqj: if " + f.binary +
         " is right as it is, remove " + f.journal + " to go on.\n";
}

TEST(UndoJournal, RecoverPutsBackTheOriginalBytesAndSize) {
  const std::string original = original_bytes();
  // The first size keeps the binary's length, so the entries alone restore it; the second also
  // needs the cut back to 10000 bytes.
  for (int64_t size_after : {(int64_t)original.size(), (int64_t)20000}) {
    SCOPED_TRACE(size_after);
    JournalFolder f(original);
    journal_and_patch(f, original, size_after);
    // Without a real change to the binary, the comparison after recovery would prove nothing.
    ASSERT_NE(original, read_file(f.binary));
    EXPECT_EQ(1, journal_exists(f.binary.c_str()));

    std::string err;
    EXPECT_EQ(RECOVER_DONE, recover(f, &err));
    EXPECT_EQ("qj: " + f.binary + " restored from an interrupted write.\n",
              err);
    EXPECT_TRUE(original == read_file(f.binary));
    EXPECT_EQ("<missing>", read_file(f.journal));
    // Nothing is left to do a second time.
    EXPECT_EQ(RECOVER_NONE, recover(f, &err));
    EXPECT_EQ("", err);
  }
}

// A write cut off part way leaves some pieces old and some new, and the
// binary between its two sizes: each such state is recovered.
TEST(UndoJournal, RecoverAfterAPartWrite) {
  const std::string original = original_bytes();
  const std::string patched = patched_bytes(original, 20000);
  // Each piece of the ranges old or new, by the bits of `mask`.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE(mask);
    JournalFolder f(original);
    journal_and_patch(f, original, 20000);
    std::string partial = original;
    const Range pieces[] = {{0, 1}, {4000, 96}, {4096, 27}, {9983, 17}};
    for (int i = 0; i < 4; ++i)
      if (mask >> i & 1)
        partial.replace(pieces[i].offset, pieces[i].length,
                        patched.substr(pieces[i].offset, pieces[i].length));
    partial += std::string((size_t)mask * 100, 'Y');
    write_file(f.binary, partial);
    std::string err;
    EXPECT_EQ(RECOVER_DONE, recover(f, &err));
    EXPECT_TRUE(original == read_file(f.binary));
  }
}

TEST(UndoJournal, FinishRemovesTheJournal) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  UndoJournal journal;
  FILE* binary = fopen(f.binary.c_str(), "rb");
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), binary, 10000));
  journal_add(&journal, 5, (const unsigned char*)original.data() + 5,
              (const unsigned char*)"abc", 3);
  ASSERT_EQ(1, journal_commit(&journal, 10000));
  EXPECT_NE("<missing>", read_file(f.journal));
  EXPECT_EQ(1, journal_finish(&journal));
  EXPECT_EQ("<missing>", read_file(f.journal));
  EXPECT_EQ(0, journal_exists(f.binary.c_str()));
  fclose(binary);
}

// A journal never committed (a write stopped while journaling) is removed:
// the binary was not touched.
TEST(UndoJournal, UncommittedJournalIsDropped) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  UndoJournal journal;
  FILE* binary = fopen(f.binary.c_str(), "rb");
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), binary, 10000));
  journal_add(&journal, 0, (const unsigned char*)"zzz",
              (const unsigned char*)"yyy", 3);
  fflush(journal.file);
  EXPECT_NE("<missing>", read_file(f.journal + ".new"));
  std::string err;
  EXPECT_EQ(RECOVER_NONE, recover(f, &err));
  EXPECT_EQ("", err);
  EXPECT_EQ("<missing>", read_file(f.journal + ".new"));
  EXPECT_TRUE(original == read_file(f.binary));
  journal_abandon(&journal);
  fclose(binary);
}

// The journal as laid out: 32 bytes of head, then the entries, each with
// two base-128 numbers (the first entry's are one byte each: offset 0,
// length 1), a 4-byte checksum per piece and its bytes, then the 48-byte
// trailer. Offsets here are worked out from that layout.
const size_t HEAD = 32, TRAILER = 48;

// Makes the checksum right again.
void fix_checksum(std::string* j) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < j->size() - 16; ++i)
    hash = (hash ^ (unsigned char)(*j)[i]) * 1099511628211ull;
  for (int i = 0; i < 8; ++i)
    (*j)[j->size() - 16 + i] = (char)(hash >> (8 * i));
}

// Sets the u64 at `at` and makes the checksum right again.
void set_u64(std::string* j, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) (*j)[at + i] = (char)(value >> (8 * i));
  fix_checksum(j);
}

// Puts `head` in place of the first entry's two numbers.
void set_first_head(std::string* j, const std::string& head) {
  j->replace(HEAD, 2, head);
  fix_checksum(j);
}

struct DamageCase {
  const char* name;
  std::function<void(std::string* journal, std::string* binary)> damage;
  const char* why;  // in the message
};

TEST(UndoJournal, DamagedOrForeignJournalIsLeftAlone) {
  const DamageCase cases[] = {
      {"torn in the trailer",
       [](std::string* j, std::string*) { j->resize(j->size() - 3); },
       "torn (no trailer)"},
      {"torn in an entry, trailer copied",
       [](std::string* j, std::string*) {
         std::string trailer = j->substr(j->size() - TRAILER);
         j->resize(j->size() - 60);
         *j += trailer;
       },
       "torn or damaged (bad checksum)"},
      {"a byte of an entry changed",
       [](std::string* j, std::string*) { (*j)[50] ^= 1; },
       "torn or damaged (bad checksum)"},
      {"the checksum changed",
       [](std::string* j, std::string*) { (*j)[j->size() - 12] ^= 0x80; },
       "torn or damaged (bad checksum)"},
      {"empty", [](std::string* j, std::string*) { j->clear(); },
       "not a qj journal"},
      {"an unknown version",
       [](std::string* j, std::string*) { (*j)[8] = 3; }, "not a qj journal"},
      {"binary shorter than before",
       [](std::string*, std::string* b) { b->resize(9999); },
       "of another file (other size)"},
      {"binary longer than after",
       [](std::string*, std::string* b) { b->resize(20001, 'Y'); },
       "of another file (other size)"},
      // A 4 KiB file must not become a 1 TiB one.
      {"sizes swapped",
       [](std::string* j, std::string* b) {
         b->resize(10000);
         set_u64(j, j->size() - TRAILER + 8, 1ull << 40);
         set_u64(j, j->size() - TRAILER + 16, 10000);
       },
       "damaged (sizes out of order)"},
      {"a range past the size before",
       // Offset 10000 (zigzag 20000), length 1.
       [](std::string* j, std::string*) {
         set_first_head(j, "\xa0\x9c\x01\x01");
       },
       "damaged (bad entry)"},
      {"a length past the journal",
       [](std::string* j, std::string*) { set_first_head(j, "\x00\x88\x27"); },
       "damaged (bad entry)"},
      {"an offset that does not end",
       [](std::string* j, std::string*) {
         set_first_head(j, std::string(12, '\xff'));
       },
       "damaged (bad entry)"},
      {"an entry count too high",
       [](std::string* j, std::string*) {
         set_u64(j, j->size() - TRAILER, 4);
       },
       "damaged (bad entry count)"},
      {"another file's identity",
       [](std::string* j, std::string*) { set_u64(j, 24, 12345); },
       "of another file (other identity)"},
      {"a range written since",
       [](std::string*, std::string* b) { (*b)[4001] = 'Z'; },
       "out of date (the file was written since)"},
      {"one byte of a range's own piece old, the rest new",
       [](std::string*, std::string* b) { (*b)[4000] = 'q'; },
       "out of date (the file was written since)"},
  };
  const std::string original = original_bytes();
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    JournalFolder f(original);
    journal_and_patch(f, original, 20000);
    std::string journal = read_file(f.journal);
    std::string binary = read_file(f.binary);
    c.damage(&journal, &binary);
    write_file(f.journal, journal);
    write_file(f.binary, binary);

    std::string err;
    EXPECT_EQ(RECOVER_REFUSED, recover(f, &err));
    EXPECT_EQ(refusal(f, c.why), err);
    EXPECT_TRUE(binary == read_file(f.binary));
    EXPECT_TRUE(journal == read_file(f.journal));
  }
}

// Who may have written the journal: the binary's owner (or this user), with
// no one else allowed to.
TEST(UndoJournal, JournalOfAnotherOwnerIsLeftAlone) {
  const std::string original = original_bytes();
  struct {
    const char* name;
    std::function<int(const JournalFolder& f)> change;  // 0 when done
    const char* why;
  } cases[] = {
      {"writable by the group",
       [](const JournalFolder& f) { return chmod(f.journal.c_str(), 0620); },
       "writable by others or linked elsewhere"},
      {"writable by anyone",
       [](const JournalFolder& f) { return chmod(f.journal.c_str(), 0602); },
       "writable by others or linked elsewhere"},
      {"a second name",
       [](const JournalFolder& f) {
         return link(f.journal.c_str(), (f.folder + "/other").c_str());
       },
       "writable by others or linked elsewhere"},
      {"another owner",
       [](const JournalFolder& f) {
         return geteuid() == 0 ? chown(f.journal.c_str(), 65534, 65534) : -1;
       },
       "owned by another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JournalFolder f(original);
    journal_and_patch(f, original, 20000);
    if (c.change(f) != 0) {
      std::cerr << "skipped: " << c.name << " (needs root)\n";
      continue;
    }
    std::string binary = read_file(f.binary);
    std::string err;
    EXPECT_EQ(RECOVER_REFUSED, recover(f, &err));
    EXPECT_EQ(refusal(f, c.why), err);
    EXPECT_TRUE(binary == read_file(f.binary));
    EXPECT_NE("<missing>", read_file(f.journal));
    unlink((f.folder + "/other").c_str());
  }
}

// A version 1 journal, from an earlier qj, is still recovered: it has no
// identity or piece checksums, but its owner and figures are checked.
TEST(UndoJournal, VersionOneJournalIsRecovered) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  std::string j = std::string("qj-undo\n\x01\0\0\0\0\0\0\0", 16);
  auto u64 = [](uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += (char)(v >> (8 * i));
    return s;
  };
  j += u64(4000) + u64(123) + original.substr(4000, 123);
  j += u64(1) + u64(10000) + u64(10100);
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : j) hash = (hash ^ c) * 1099511628211ull;
  j += u64(hash) + std::string("qj-end\n\0", 8);
  write_file(f.journal, j);
  write_file(f.binary, patched_bytes(original, 10100));
  std::string err;
  EXPECT_EQ(RECOVER_DONE, recover(f, &err));
  std::string want = original;
  for (const Range& r : ranges)
    if (r.offset != 4000) want.replace(r.offset, r.length, r.length, 'X');
  EXPECT_TRUE(want == read_file(f.binary));
}

// Every name of the file leads to the journal: one written through a link
// is found through the file's own name, and the other way round.
TEST(UndoJournal, JournalIsFoundThroughALink) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  std::string link_name = f.folder + "/link";
  ASSERT_EQ(0, symlink(f.binary.c_str(), link_name.c_str()));
  char* through_link = journal_name(link_name.c_str());
  EXPECT_EQ(f.journal, through_link);
  free(through_link);
  journal_and_patch(f, original, 20000);
  FILE* binary = fopen(link_name.c_str(), "rb+");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RECOVER_DONE, journal_recover(link_name.c_str(), binary));
  testing::internal::GetCapturedStderr();
  fclose(binary);
  EXPECT_TRUE(original == read_file(f.binary));
  unlink(link_name.c_str());
}

// The patch writer cuts its calls only at piece edges or where the bytes
// stop following on: checked against the bytes a plain write would leave.
TEST(UndoJournal, PatchWriterWritesWhatItIsGiven) {
  JournalFolder f(std::string(5000, '.'));
  FILE* binary = fopen(f.binary.c_str(), "rb+");
  std::string want(5000, '.');
  PatchWriter writer = {};
  writer.binary = binary;
  const Range writes[] = {{10, 5},   {15, 600}, {615, 1},   {1024, 512},
                          {2000, 3}, {4990, 20}, {100, 10}, {5010, 1}};
  char fill = 'a';
  for (const Range& w : writes) {
    std::string bytes(w.length, fill++);
    EXPECT_EQ(1, patch_write(&writer, (int64_t)w.offset,
                             (const unsigned char*)bytes.data(), w.length));
    if (want.size() < w.offset + w.length) want.resize(w.offset + w.length);
    want.replace(w.offset, w.length, bytes);
  }
  EXPECT_EQ(1, patch_flush(&writer));
  fclose(binary);
  EXPECT_TRUE(want == read_file(f.binary));
}

}  // namespace

// The journal's bytes as its layout gives them, made slowly here: each
// range one entry (none follows on the one before), the checksums FNV-1a
// byte by byte.
struct Layout {
  std::string bytes;
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += (char)(v >> (8 * i));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes += (char)(v >> (8 * i));
  }
  void varint(uint64_t v) {
    for (; v >= 0x80; v >>= 7) bytes += (char)(v | 0x80);
    bytes += (char)v;
  }
};

uint64_t slow_fnv(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

TEST(UndoJournal, EntriesAreLaidOutAsTheFormatSays) {
  std::string original(300000, '\0');
  for (size_t i = 0; i < original.size(); ++i)
    original[i] = (char)(i * 131 % 251);
  // Short entries one after another, one across a piece's edge, a long one
  // of many pieces between them, one that goes back, and short ones again.
  const Range changes[] = {{3, 16},     {100, 1},    {500, 20},  {1000, 256},
                           {2000, 257}, {5000, 9000}, {20000, 16}, {20100, 5},
                           {700, 30},   {40000, 1},  {40002, 255}, {299990, 10}};
  JournalFolder f(original);
  FILE* binary = fopen(f.binary.c_str(), "rb+");
  ASSERT_NE(nullptr, binary);
  UndoJournal journal;
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), binary,
                             (int64_t)original.size()));
  struct stat info;
  ASSERT_EQ(0, stat(f.binary.c_str(), &info));
  Layout want;
  want.bytes = "qj-undo\n";
  want.u32(2);
  want.u32(0);
  want.u64((uint64_t)info.st_dev);
  want.u64((uint64_t)info.st_ino);
  int64_t last_end = 0;
  uint64_t flags = 0;
  int64_t furthest = 0;
  for (const Range& c : changes) {
    std::string fresh(c.length, '\0');
    for (size_t i = 0; i < c.length; ++i)
      fresh[i] = (char)(original[c.offset + i] ^ (0x11 + i % 7));
    journal_add(&journal, (int64_t)c.offset,
                (const unsigned char*)original.data() + c.offset,
                (const unsigned char*)fresh.data(), c.length);
    int64_t step = (int64_t)c.offset - last_end;
    want.varint(step >= 0 ? 2 * (uint64_t)step : 2 * (uint64_t)-step - 1);
    want.varint(c.length);
    for (size_t at = 0; at < c.length;) {
      size_t edge = 512 - (c.offset + at) % 512;
      size_t n = c.length - at < edge ? c.length - at : edge;
      uint64_t hash = slow_fnv(fresh.substr(at, n));
      want.u32((uint32_t)(hash ^ (hash >> 32)));
      at += n;
    }
    want.bytes += original.substr(c.offset, c.length);
    last_end = (int64_t)(c.offset + c.length);
    if ((int64_t)c.offset < furthest) flags = 1;
    if (last_end > furthest) furthest = last_end;
  }
  ASSERT_EQ(1, journal_commit(&journal, (int64_t)original.size()));
  fclose(binary);
  want.u64(sizeof changes / sizeof changes[0]);
  want.u64(original.size());
  want.u64(original.size());
  want.u64(flags);
  want.u64(slow_fnv(want.bytes));
  want.bytes += std::string("qj-end\n\0", 8);
  EXPECT_TRUE(want.bytes == read_file(f.journal))
      << "the journal differs from its layout";
  EXPECT_EQ(1u, flags) << "a range went back";
  EXPECT_EQ(1, journal_finish(&journal));
}

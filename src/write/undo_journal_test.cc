// undo_journal_test.cc - the undo journal: a committed journal puts back
// exactly the original bytes and size; a torn, damaged or foreign one is
// never applied.
#include "write/undo_journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <unistd.h>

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

// Journals three ranges of the binary (one at its very end) for a write that
// grows it to `size_after`, then makes that write: new bytes over the
// ranges and past the end.
void journal_and_patch(const JournalFolder& f, const std::string& original,
                       int64_t size_after) {
  UndoJournal journal;
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(),
                             (int64_t)original.size()));
  // For 10000 bytes the last range is 9983 to 9999. With their heads the entries take 17, 139 and
  // 33 bytes, so the journal measures 16 + 189 + 40 = 245.
  const struct {
    size_t offset, length;
  } ranges[] = {{0, 1}, {4000, 123}, {original.size() - 17, 17}};
  for (const auto& r : ranges)
    journal_add(&journal, (int64_t)r.offset,
                (const unsigned char*)original.data() + r.offset, r.length);
  ASSERT_EQ(1, journal_commit(&journal, size_after));
  EXPECT_EQ("<missing>", read_file(f.journal + ".new"));

  std::string patched = original;
  for (const auto& r : ranges) patched.replace(r.offset, r.length, r.length, 'X');
  // With a size_after of 10000 nothing is added; with 20000 the binary gains 10000 bytes that
  // recovery must cut off again.
  patched.resize((size_t)size_after, 'Y');
  write_file(f.binary, patched);
  // The journal outlives the patch until journal_finish.
  journal.file = nullptr;
  // Frees the names by hand, since journal_finish would also remove the journal that the tests go
  // on to use.
  free(journal.name);
  free(journal.temp_name);
}

int recover(const JournalFolder& f, std::string* err) {
  FILE* binary = fopen(f.binary.c_str(), "rb+");
  testing::internal::CaptureStderr();
  int result = journal_recover(f.binary.c_str(), binary);
  *err = testing::internal::GetCapturedStderr();
  fclose(binary);
  return result;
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

TEST(UndoJournal, FinishRemovesTheJournal) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  UndoJournal journal;
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), 10000));
  journal_add(&journal, 5, (const unsigned char*)original.data() + 5, 3);
  ASSERT_EQ(1, journal_commit(&journal, 10000));
  EXPECT_NE("<missing>", read_file(f.journal));
  EXPECT_EQ(1, journal_finish(&journal));
  EXPECT_EQ("<missing>", read_file(f.journal));
  EXPECT_EQ(0, journal_exists(f.binary.c_str()));
}

// A journal never committed (a write stopped while journaling) is removed:
// the binary was not touched.
TEST(UndoJournal, UncommittedJournalIsDropped) {
  const std::string original = original_bytes();
  JournalFolder f(original);
  UndoJournal journal;
  ASSERT_EQ(1, journal_begin(&journal, f.binary.c_str(), 10000));
  // The binary starts with the bytes 0, 7 and 14, not with "zzz", so applying this entry by
  // mistake would show in the comparison below.
  journal_add(&journal, 0, (const unsigned char*)"zzz", 3);
  fflush(journal.file);
  EXPECT_NE("<missing>", read_file(f.journal + ".new"));
  std::string err;
  EXPECT_EQ(RECOVER_NONE, recover(f, &err));
  EXPECT_EQ("", err);
  EXPECT_EQ("<missing>", read_file(f.journal + ".new"));
  EXPECT_TRUE(original == read_file(f.binary));
  // The recovery has already removed the temporary file; this closes the stream and frees the
  // names.
  journal_abandon(&journal);
}

struct DamageCase {
  const char* name;
  std::function<void(std::string* journal, std::string* binary)> damage;
  const char* why;  // in the message
};

TEST(UndoJournal, DamagedOrForeignJournalIsLeftAlone) {
  // The checksum lies at size - 16 to size - 9, so size - 12 hits it. Byte 50 is in the second
  // entry's data, which starts at 49. Cutting 3 bytes moves the end mark, which is tested before
  // the checksum.
  const DamageCase cases[] = {
      {"torn in the trailer",
       [](std::string* j, std::string*) { j->resize(j->size() - 3); },
       "torn (no trailer)"},
      {"torn in an entry, trailer copied",
       [](std::string* j, std::string*) {
         // Cutting 60 bytes takes the 40 of the trailer and the last 20 of the entries. With the
         // trailer put back the end mark is right again, so it is the checksum that gives the tear
         // away.
         std::string trailer = j->substr(j->size() - 40);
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
      {"binary shorter than before",
       [](std::string*, std::string* b) { b->resize(9999); },
       "of another file (other size)"},
      {"binary longer than after",
       [](std::string*, std::string* b) { b->resize(20001, 'Y'); },
       "of another file (other size)"},
  };
  const std::string original = original_bytes();
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    JournalFolder f(original);
    // Sizes from 10000 to 20000 fit this journal, so the 9999 and 20001 of the cases lie just
    // outside.
    journal_and_patch(f, original, 20000);
    std::string journal = read_file(f.journal);
    std::string binary = read_file(f.binary);
    c.damage(&journal, &binary);
    // The damaged copies also serve as the expected contents below: a refused recovery must change
    // neither file.
    write_file(f.journal, journal);
    write_file(f.binary, binary);

    std::string err;
    EXPECT_EQ(RECOVER_REFUSED, recover(f, &err));
    EXPECT_EQ("qj: " + f.journal + ": journal " + c.why +
                  ", not applied; it is left alone.\n",
              err);
    EXPECT_TRUE(binary == read_file(f.binary));
    EXPECT_TRUE(journal == read_file(f.journal));
  }
}

}  // namespace

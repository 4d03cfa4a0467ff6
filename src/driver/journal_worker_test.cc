// journal_worker_test.cc - the journal worker against the journal made on
// one thread: the same changes, handed over in batches cut anywhere, give
// the same journal byte for byte, a log that puts the same new bytes in the
// same places, and the counts that a slow count (a division per byte)
// gives.
#include "driver/journal_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli_run.h"

namespace {

struct Change {
  int64_t offset;
  std::string now;    // what the binary holds (shorter past its end)
  std::string fresh;  // what it will hold
};

// Changes in the order a text would give them: mostly forward, of every
// length from one byte to past a journal piece, some following on from the
// last, some going back, some past the binary's end.
std::vector<Change> made_changes(const std::string& binary, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Change> changes;
  int64_t at = 0;
  for (int i = 0; i < 400; ++i) {
    int kind = (int)(random() % 10);
    if (kind == 0) at = (int64_t)(random() % binary.size());  // back
    else if (kind > 3) at += 1 + (int64_t)(random() % 200);   // a gap
    size_t length = 1 + (kind == 9 ? random() % 1500 : random() % 40);
    if (at + (int64_t)length > (int64_t)binary.size() + 300) break;
    Change c;
    c.offset = at;
    size_t held = at < (int64_t)binary.size()
                      ? std::min(length, binary.size() - (size_t)at)
                      : 0;
    c.now = binary.substr((size_t)std::min((size_t)at, binary.size()), held);
    c.fresh.resize(length);
    for (char& b : c.fresh) b = (char)random();
    changes.push_back(c);
    at += (int64_t)length;
  }
  return changes;
}

// The bytes that differ and the lines they stand on, one division each.
InPlaceCounts slow_counts(const std::vector<Change>& changes, int64_t start,
                          int64_t width) {
  InPlaceCounts counts = {0, 0};
  int64_t last_line = -1;
  for (const Change& c : changes) {
    for (size_t i = 0; i < c.fresh.size(); ++i) {
      if (i < c.now.size() && c.now[i] == c.fresh[i]) continue;
      ++counts.values;
      int64_t line = (c.offset + (int64_t)i - start) / width;
      if (line != last_line) ++counts.records;
      last_line = line;
    }
  }
  return counts;
}

// The binary with the changes laid over it in order.
std::string laid_over(std::string bytes, const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    size_t end = (size_t)c.offset + c.fresh.size();
    if (end > bytes.size()) bytes.resize(end, '\0');
    bytes.replace((size_t)c.offset, c.fresh.size(), c.fresh);
  }
  return bytes;
}

std::string committed_journal(const std::string& folder) {
  return read_file(folder + "/bin.qj-undo");
}

}  // namespace

TEST(JournalWorker, SameJournalLogAndCountsAsOneThread) {
  char name[] = "/tmp/qj-journal-worker-XXXXXX";
  const std::string folder = mkdtemp(name);
  const std::string binary_name = folder + "/bin";
  const std::string binary = made_bytes(20000, 1664525u);
  write_file(binary_name, binary);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<Change> changes = made_changes(binary, seed);
    const int64_t start = seed % 5, width = 1 + seed % 17;
    int64_t size_after = (int64_t)laid_over(binary, changes).size();
    FILE* file = fopen(binary_name.c_str(), "rb+");
    ASSERT_NE(nullptr, file);

    // One thread, journal_add alone: the reference.
    UndoJournal one;
    ASSERT_EQ(1, journal_begin(&one, binary_name.c_str(), file,
                               (int64_t)binary.size()));
    for (const Change& c : changes)
      journal_add(&one, c.offset, (const unsigned char*)c.now.data(),
                  (const unsigned char*)c.fresh.data(), c.now.size());
    ASSERT_EQ(1, journal_commit(&one, size_after));
    std::string want_journal = committed_journal(folder);
    ASSERT_EQ(1, journal_finish(&one));

    // The worker, with the log on a thread of its own for odd seeds,
    // batches handed over at random.
    std::mt19937 random(seed * 7919);
    UndoJournal journal;
    ASSERT_EQ(1, journal_begin(&journal, binary_name.c_str(), file,
                               (int64_t)binary.size()));
    ChangeLog log = {};
    HexCounting counting = {start, width, {0, 0}, -1};
    JournalWorker worker;
    journal_worker_start(&worker, &journal, &counting,
                         seed % 2 ? &log : nullptr);
    for (const Change& c : changes) {
      ASSERT_EQ(1, journal_worker_add(&worker, c.offset,
                                      (const unsigned char*)c.now.data(),
                                      c.now.size(),
                                      (const unsigned char*)c.fresh.data(),
                                      c.fresh.size()));
      if (seed % 2 == 0)
        ASSERT_EQ(1, change_log_append(&log, c.offset,
                                       (const unsigned char*)c.fresh.data(),
                                       c.fresh.size()));
      if (random() % 4 == 0) journal_worker_pass(&worker);
    }
    EXPECT_EQ(0, journal_worker_stop(&worker));
    ASSERT_EQ(1, journal_commit(&journal, size_after));
    EXPECT_TRUE(committed_journal(folder) == want_journal)
        << "the journals differ";
    ASSERT_EQ(1, journal_finish(&journal));

    InPlaceCounts want = slow_counts(changes, start, width);
    EXPECT_EQ(want.values, counting.counts.values);
    EXPECT_EQ(want.records, counting.counts.records);

    // The log read back and laid over the binary gives what the changes
    // give.
    ChangeReader reader;
    ASSERT_EQ(1, change_log_rewind(&log, &reader));
    std::vector<Change> logged;
    LoggedChange c;
    while (change_log_next(&reader, &c) > 0)
      logged.push_back({c.offset, "",
                        std::string((const char*)c.fresh, c.length)});
    change_reader_free(&reader);
    change_log_free(&log);
    EXPECT_TRUE(laid_over(binary, logged) == laid_over(binary, changes));
    fclose(file);
  }
  unlink(binary_name.c_str());
  rmdir(folder.c_str());
}

// change_log_test.cc - the change log gives back every change in order,
// byte for byte, whether it stayed in memory or went to the file, and
// whether it was logged alone or joined the one before.
#include "driver/change_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Kept {
  int64_t offset;
  std::string original, fresh;
};

TEST(ChangeLog, GivesBackEveryChangeInOrder) {
  // Up to 12 MiB of changes of many sizes: the memory fills three times, and
  // one change is larger than all of it.
  for (size_t total : {(size_t)1000, (size_t)12 << 20}) {
    SCOPED_TRACE(total);
    ChangeLog log = {};
    std::vector<Kept> kept;
    size_t logged = 0;
    for (int i = 0; logged < total; ++i) {
      size_t n = (size_t)(i * 7919 % 70000) + 1;
      if (i == 20) n = CHANGE_LOG_MEMORY + 5;
      Kept k = {(int64_t)i * 1000, std::string(n / 2, (char)i),
                std::string(n, (char)(i + 1))};
      ASSERT_EQ(1, change_log_add(&log, k.offset,
                                  (const unsigned char*)k.original.data(),
                                  k.original.size(),
                                  (const unsigned char*)k.fresh.data(),
                                  k.fresh.size()));
      logged += 2 * n;
      kept.push_back(k);
    }
    EXPECT_EQ((int64_t)kept.size(), log.count);
    EXPECT_EQ(total > CHANGE_LOG_MEMORY, log.spill != nullptr);
    for (int pass = 0; pass < 2; ++pass) {
      ChangeReader reader;
      ASSERT_EQ(1, change_log_rewind(&log, &reader));
      LoggedChange c;
      for (const Kept& k : kept) {
        ASSERT_EQ(1, change_log_next(&reader, &c));
        EXPECT_EQ(k.offset, c.offset);
        ASSERT_EQ(k.original.size(), c.original_length);
        ASSERT_EQ(k.fresh.size(), c.length);
        EXPECT_TRUE(k.original == std::string((const char*)c.original,
                                              c.original_length));
        EXPECT_TRUE(k.fresh == std::string((const char*)c.fresh, c.length));
      }
      EXPECT_EQ(0, change_log_next(&reader, &c));
      change_reader_free(&reader);
    }
    change_log_free(&log);
  }
}

// Changes of new bytes only, some following on from the one before (which
// they join while it is in memory) and some not, past the memory's size and
// mixed with changes that keep present bytes: laid over an image in the
// order read back, they give the image that laying them directly gives.
TEST(ChangeLog, AppendedChangesComeBackAsLaid) {
  const size_t image_size = 3 << 20;
  std::string direct(image_size, '.');
  std::string replayed = direct;
  ChangeLog log = {};
  uint32_t x = 12345;
  int64_t at = 0;
  for (size_t logged = 0; logged < ((size_t)CHANGE_LOG_MEMORY * 5) / 2;) {
    x = x * 1103515245u + 12345u;
    size_t n = (x >> 8) % 300 + 1;
    int follows = (x >> 20) % 4 != 0;
    if (!follows) at = (int64_t)((x >> 4) % (image_size - 400));
    if ((size_t)at + n > image_size) at = 0;
    std::string fresh(n, (char)('a' + (x >> 12) % 26));
    if ((x >> 24) % 16 == 0) {
      std::string original = direct.substr((size_t)at, n);
      ASSERT_EQ(1, change_log_add(&log, at,
                                  (const unsigned char*)original.data(), n,
                                  (const unsigned char*)fresh.data(), n));
    } else {
      ASSERT_EQ(1, change_log_append(&log, at,
                                     (const unsigned char*)fresh.data(), n));
    }
    direct.replace((size_t)at, n, fresh);
    at += (int64_t)n;
    logged += n + 24;
  }
  EXPECT_NE(nullptr, log.spill);
  ChangeReader reader;
  ASSERT_EQ(1, change_log_rewind(&log, &reader));
  LoggedChange c;
  int got;
  while ((got = change_log_next(&reader, &c)) > 0) {
    ASSERT_LE(c.offset + (int64_t)c.length, (int64_t)image_size);
    replayed.replace((size_t)c.offset, c.length, (const char*)c.fresh,
                     c.length);
  }
  EXPECT_EQ(0, got);
  EXPECT_TRUE(direct == replayed);
  change_reader_free(&reader);
  change_log_free(&log);
}

}  // namespace

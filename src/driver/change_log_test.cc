// change_log_test.cc - the change log gives back every change in order,
// byte for byte, whether it stayed in memory or went to the file.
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

}  // namespace

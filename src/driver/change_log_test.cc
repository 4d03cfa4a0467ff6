// change_log_test.cc - the change log gives back every change in order,
// byte for byte, whether it stayed in memory or went to the file, and
// whether it was logged alone or joined the one before.
#include "driver/change_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// The heads are short (distances from the change before, varint lengths),
// so offsets far apart, past 4 GiB, going back across the whole range,
// runs joined across the memory's spill, and changes larger than the
// memory must all come back as they went in. The reference lays each change
// over a sparse image as it is logged; the log, read back, must lay the
// same image, and give back the changes with present bytes in their order.
struct Put {
  int64_t offset;
  std::string original;  // empty: change_log_append
  std::string fresh;
};

using Image = std::map<int64_t, std::string>;  // 64 KiB pieces by index

void lay(Image* image, int64_t offset, const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int64_t at = offset + (int64_t)i;
    std::string& piece = (*image)[at >> 16];
    if (piece.empty()) piece.assign(1 << 16, '\0');
    piece[(size_t)(at & 0xffff)] = (char)bytes[i];
  }
}

std::string bytes_of(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = (char)(seed >> 16);
  }
  return s;
}

struct Shape {
  const char* name;
  std::vector<Put> (*make)();
};

const Shape kShapes[] = {
    {"offsets far apart, forward and back",
     [] {
       std::vector<Put> puts;
       for (int i = 0; i < 300; ++i) {
         int64_t at = (int64_t)((i * 7919) % 301) << 33;
         puts.push_back({at + i, i % 3 ? "" : bytes_of(5, i),
                         bytes_of(1 + i % 40, i + 1)});
       }
       return puts;
     }},
    {"a run joined across 4 GiB and the memory's spill",
     [] {
       std::vector<Put> puts;
       int64_t at = ((int64_t)1 << 32) - 3000;
       for (int i = 0; i < 200000; ++i) {
         size_t n = 1 + (size_t)(i % 61);
         puts.push_back({at, "", bytes_of(n, i)});
         at += (int64_t)n;
       }
       return puts;
     }},
    {"the widest distances, both ways",
     [] {
       std::vector<Put> puts;
       const int64_t far = INT64_MAX - 100;
       puts.push_back({0, "", bytes_of(3, 1)});
       puts.push_back({far, bytes_of(2, 2), bytes_of(2, 3)});
       puts.push_back({1, "", bytes_of(4, 4)});
       puts.push_back({far + 50, "", bytes_of(50, 5)});
       puts.push_back({0, "", bytes_of(1, 6)});
       puts.push_back({0, "", std::string()});
       return puts;
     }},
    {"changes larger than the memory among small ones",
     [] {
       std::vector<Put> puts;
       puts.push_back({(int64_t)1 << 40, "", bytes_of(10, 1)});
       puts.push_back({((int64_t)1 << 40) + 10, "",
                       bytes_of(CHANGE_LOG_MEMORY + 7, 2)});
       puts.push_back({((int64_t)1 << 40) + 5, "", bytes_of(100, 3)});
       puts.push_back({7, bytes_of(CHANGE_LOG_MEMORY / 2, 4),
                       bytes_of(CHANGE_LOG_MEMORY / 2 + 1, 5)});
       puts.push_back({8, "", bytes_of(20, 6)});
       return puts;
     }},
    {"many small changes going back, spilled",
     [] {
       std::vector<Put> puts;
       int64_t at = (int64_t)6 << 32;
       for (int i = 0; i < 400000; ++i) {
         at -= 17 + i % 5;
         puts.push_back({at, i % 7 ? "" : bytes_of(3, i), bytes_of(9, i)});
       }
       return puts;
     }},
};

TEST(ChangeLog, ShortHeadsGiveBackWhatWentIn) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Put> puts = shape.make();
    ChangeLog log = {};
    Image expected;
    std::vector<const Put*> with_original;
    for (const Put& put : puts) {
      const unsigned char* fresh = (const unsigned char*)put.fresh.data();
      if (put.original.empty()) {
        ASSERT_EQ(1, change_log_append(&log, put.offset, fresh,
                                       put.fresh.size()));
      } else {
        ASSERT_EQ(1, change_log_add(&log, put.offset,
                                    (const unsigned char*)put.original.data(),
                                    put.original.size(), fresh,
                                    put.fresh.size()));
        with_original.push_back(&put);
      }
      lay(&expected, put.offset, fresh, put.fresh.size());
    }
    for (int pass = 0; pass < 2; ++pass) {
      ChangeReader reader;
      ASSERT_EQ(1, change_log_rewind(&log, &reader));
      Image replayed;
      size_t next_original = 0;
      LoggedChange c;
      int got;
      while ((got = change_log_next(&reader, &c)) > 0) {
        if (c.original_length > 0) {
          ASSERT_LT(next_original, with_original.size());
          const Put& put = *with_original[next_original++];
          EXPECT_EQ(put.offset, c.offset);
          EXPECT_TRUE(put.original ==
                      std::string((const char*)c.original, c.original_length));
          EXPECT_EQ(put.fresh.size(), c.length);
        }
        lay(&replayed, c.offset, c.fresh, c.length);
      }
      EXPECT_EQ(0, got);
      EXPECT_EQ(with_original.size(), next_original);
      EXPECT_TRUE(expected == replayed);
      change_reader_free(&reader);
    }
    change_log_free(&log);
  }
}

#ifndef _WIN32
// A temporary file that cannot grow (a full disk, here a size limit) is
// told apart from memory that cannot be had, so the user is told which.
TEST(ChangeLog, ASpillThatCannotBeWrittenIsSaidSo) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    ChangeLog log{};
    std::vector<unsigned char> bytes(4096, 0x5a);
    int took = 1;
    // Changes far apart, so that none joins another: 8 MiB of them.
    for (int64_t i = 0; i < 2048 && took; ++i)
      took = change_log_append(&log, i * 8192, bytes.data(), bytes.size());
    const int said = !took && log.spill_failed;
    change_log_free(&log);
    _exit(said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

}  // namespace

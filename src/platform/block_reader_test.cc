// block_reader_test.cc - whole blocks of a regular file (read ahead by a
// thread) and of a pipe (read in the caller's thread), held to the bytes
// written: every block full but the last, which is short, and nothing lost
// or repeated at the blocks' ends.
#include "platform/block_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "test_util.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
  return s;
}

// Reads the whole file through a reader; checks the size of each block.
std::string read_all(FILE* file, size_t block) {
  BlockReader reader;
  EXPECT_EQ(1, block_reader_open(&reader, file, block));
  std::string got;
  int failed = 0;
  for (;;) {
    const unsigned char* bytes;
    size_t n = block_reader_next(&reader, &bytes, &failed);
    EXPECT_LE(n, block);
    got.append((const char*)bytes, n);
    if (n < block) break;
  }
  // After the short block there is nothing more.
  const unsigned char* bytes;
  EXPECT_EQ(0u, block_reader_next(&reader, &bytes, &failed));
  EXPECT_EQ(0, failed);
  block_reader_close(&reader);
  return got;
}

TEST(BlockReader, RegularFilesAndPipesInWholeBlocks) {
  const size_t block = 100;
  for (size_t size : {0, 1, 99, 100, 101, 300, 1234}) {
    SCOPED_TRACE(size);
    std::string bytes = pattern(size);
    FILE* file = file_with(bytes);
    EXPECT_EQ(bytes, read_all(file, block));
    fclose(file);

    // A pipe hands over what it has: the reader still makes whole blocks.
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    std::thread writer([&] {
      for (size_t i = 0; i < size; i += 37) {
        size_t n = size - i < 37 ? size - i : 37;
        EXPECT_EQ((ssize_t)n, write(ends[1], bytes.data() + i, n));
      }
      close(ends[1]);
    });
    FILE* in = fdopen(ends[0], "rb");
    EXPECT_EQ(bytes, read_all(in, block));
    writer.join();
    fclose(in);
  }
}

// A reader closed before the file's end stops its thread.
TEST(BlockReader, ClosedEarly) {
  std::string bytes = pattern(10000);
  FILE* file = file_with(bytes);
  BlockReader reader;
  ASSERT_EQ(1, block_reader_open(&reader, file, 64));
  const unsigned char* got;
  int failed = 0;
  ASSERT_EQ(64u, block_reader_next(&reader, &got, &failed));
  EXPECT_EQ(bytes.substr(0, 64), std::string((const char*)got, 64));
  block_reader_close(&reader);
  fclose(file);
}

}  // namespace

// in_stream_test.cc - the end-of-file rules and seeks of InStream.
#include "platform/in_stream.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#ifdef __linux__
#include <fcntl.h>
#endif

#include "test_util.h"

TEST(InStream, ReadThatTakesTheLastByteDoesNotSetEof) {
  TestInput input("abcd");
  char buffer[8];
  EXPECT_EQ(4u, in_read(&input.in, buffer, 4));
  EXPECT_EQ(0, input.in.eof);
  EXPECT_EQ(0u, in_read(&input.in, buffer, 1));
  EXPECT_EQ(1, input.in.eof);
}

TEST(InStream, ShortReadSetsEofAndSeekClearsIt) {
  TestInput input("abcdef");
  char buffer[8];
  EXPECT_EQ(6u, in_read(&input.in, buffer, 8));
  EXPECT_EQ(1, input.in.eof);
  EXPECT_EQ(0, in_seek(&input.in, 2));
  EXPECT_EQ(0, input.in.eof);
  EXPECT_EQ('c', in_getc(&input.in));
  EXPECT_EQ(3, in_tell(&input.in));
}

TEST(InStream, GetcAtEndSetsEofAndUngetcClearsIt) {
  TestInput input("x");
  EXPECT_EQ('x', in_getc(&input.in));
  EXPECT_EQ(0, input.in.eof);
  EXPECT_EQ(EOF, in_getc(&input.in));
  EXPECT_EQ(1, input.in.eof);
  in_ungetc(&input.in, EOF);  // ignored, like ungetc(EOF)
  EXPECT_EQ(1, input.in.eof);
}

TEST(InStream, LargeFileCrossesBufferBoundariesAndSeeksFar) {
  std::string bytes;
  for (int i = 0; i < 1000000; ++i) bytes += (char)(i * 7);
  TestInput input(bytes);
  std::string got(bytes.size(), '\0');
  EXPECT_EQ(999999u, in_read(&input.in, got.data(), 999999));
  EXPECT_EQ(0, input.in.eof);
  EXPECT_EQ(bytes.substr(0, 999999), got.substr(0, 999999));
  ASSERT_EQ(0, in_seek(&input.in, 5));  // far behind the buffer: a real seek
  EXPECT_EQ((unsigned char)bytes[5], in_getc(&input.in));
  ASSERT_EQ(0, in_seek(&input.in, 999999));
  EXPECT_EQ((unsigned char)bytes[999999], in_getc(&input.in));
  EXPECT_EQ(EOF, in_getc(&input.in));
}

// A file of many buffers reads the same through their boundaries, seeks
// back across them and meets its end as a read does.
TEST(InStream, BufferBoundariesAndSeeksBack) {
  std::string bytes;
  unsigned seed = 99;
  for (int i = 0; i < (9 << 20) + 12345; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += (char)(seed >> 16);
  }
  TestInput input(bytes);
  std::string got;
  char piece[7777];
  size_t n;
  while ((n = in_read(&input.in, piece, sizeof piece)) == sizeof piece)
    got.append(piece, n);
  got.append(piece, n);
  EXPECT_EQ(1, input.in.eof);
  EXPECT_TRUE(got == bytes);
  for (int64_t at : {int64_t{4 << 20} - 3, int64_t{1}, int64_t{8 << 20} + 5,
                     (int64_t)bytes.size() - 1}) {
    ASSERT_EQ(0, in_seek(&input.in, at));
    EXPECT_EQ(0, input.in.eof);
    EXPECT_EQ(at, in_tell(&input.in));
    EXPECT_EQ((unsigned char)bytes[(size_t)at], in_getc(&input.in));
    if ((size_t)at + 1 < bytes.size())
      EXPECT_EQ((unsigned char)bytes[(size_t)at + 1], in_getc(&input.in));
  }
  EXPECT_EQ(EOF, in_getc(&input.in));
  EXPECT_EQ(1, input.in.eof);
  // A seek past the end reads nothing.
  ASSERT_EQ(0, in_seek(&input.in, (int64_t)bytes.size() + 10));
  EXPECT_EQ(EOF, in_getc(&input.in));
}

// A file whose size changes between its open and its reads is read to the
// end it then has, and the stream leaves the descriptor after the bytes it
// took: a small file read in one read, grown or cut before that read; a
// large one, read in many reads, grown after its last read or cut before
// its first.
TEST(InStream, FileThatGrowsOrShrinksIsReadToTheEndItHas) {
  struct Case {
    const char* name;
    size_t size;        // bytes at the open
    size_t read_first;  // bytes taken before the change
    long change;        // bytes added (or, negative, cut)
  };
  const Case cases[] = {
      {"small file grows before its read", 5000, 0, 2},
      {"small file cut before its read", 5000, 0, -2000},
      {"small file cut to nothing", 5000, 0, -5000},
      {"large file grows after its last read", (1 << 20) + 5, (1 << 20) + 5, 2},
      {"large file cut before its first read", 3 << 20, 0, -(1 << 20) - 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(1 + i % 251);
    FILE* file = file_with(bytes);
    InStream in;
    ASSERT_EQ(1, in_open(&in, file));
    std::string got(c.read_first, '\0');
    ASSERT_EQ(c.read_first, in_read(&in, got.data(), c.read_first));
    EXPECT_EQ(0, in.eof);
    std::string want = bytes;
    if (c.change > 0) {
      // Written by another hand, which leaves the stream's descriptor be.
      std::string added((size_t)c.change, 'b');
      ASSERT_EQ((ssize_t)added.size(), pwrite(fileno(file), added.data(),
                                              added.size(), (off_t)c.size));
      want += added;
    } else {
      want.resize(bytes.size() - (size_t)-c.change);
      ASSERT_EQ(0, ftruncate(fileno(file), (off_t)want.size()));
    }
    char block[65536];
    size_t n;
    while ((n = in_read(&in, block, sizeof block)) > 0) got.append(block, n);
    EXPECT_EQ(1, in.eof);
    EXPECT_EQ(0, in.error);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(got == want);
    in_close(&in);
    EXPECT_EQ((off_t)want.size(), lseek(fileno(file), 0, SEEK_CUR));
    fclose(file);
  }
}

TEST(InStream, PipeIsReadInBlocks) {
  FILE* pipe = popen("head -c 3000000 /dev/zero", "r");
  ASSERT_NE(nullptr, pipe);
  InStream in;
  ASSERT_EQ(1, in_open(&in, pipe));
  size_t total = 0;
  char block[65536];
  size_t n;
  while ((n = in_read(&in, block, sizeof block)) > 0) total += n;
  EXPECT_EQ(3000000u, total);
  EXPECT_EQ(1, in.eof);
  in_close(&in);
  pclose(pipe);
}

#ifdef __linux__
// A pipe's room is what one read can bring: the stream asks for more room.
// A system that refuses (a user past the pipe limit) leaves it, and so is
// not a fault.
TEST(InStream, PipeIsWidenedWhereTheSystemAllows) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const int before = fcntl(ends[0], F_GETPIPE_SZ);
  FILE* file = fdopen(ends[0], "rb");
  ASSERT_NE(nullptr, file);
  InStream in;
  ASSERT_EQ(1, in_open(&in, file));
  const int after = fcntl(ends[0], F_GETPIPE_SZ);
  int probe[2];
  ASSERT_EQ(0, pipe(probe));
  const int allowed = fcntl(probe[0], F_SETPIPE_SZ, 1 << 20) >= 0;
  close(probe[0]);
  close(probe[1]);
  if (allowed) {
    EXPECT_EQ(1 << 20, after) << "was " << before;
  } else {
    EXPECT_EQ(before, after);
  }
  // The stream reads the pipe as before.
  ASSERT_EQ(3, write(ends[1], "abc", 3));
  close(ends[1]);
  char got[8];
  EXPECT_EQ(3u, in_read(&in, got, sizeof got));
  EXPECT_EQ(0, memcmp(got, "abc", 3));
  EXPECT_EQ(1, in.eof);
  in_close(&in);
  fclose(file);
}
#endif

TEST(InStream, FileCutShorterWhileReadIsAReadError) {
  // Large enough that it takes many reads.
  std::string bytes(12 << 20, 'x');
  FILE* file = file_with(bytes);
  InStream in;
  ASSERT_EQ(1, in_open(&in, file));
  char block[4096];
  ASSERT_EQ(sizeof block, in_read(&in, block, sizeof block));
  ASSERT_EQ(0, ftruncate(fileno(file), 4096));
  size_t total = sizeof block;
  size_t got;
  while ((got = in_read(&in, block, sizeof block)) > 0) total += got;
  EXPECT_EQ(1, in.eof);
  EXPECT_EQ(1, in.error);
  EXPECT_LE(total, bytes.size());
  in_close(&in);
  fclose(file);
}

// A file cut shorter while it is read ends at the bytes it still holds:
// every byte read is a byte of the file, none of the zeros that stand in
// for lost pages, and the read then fails. Cuts inside a buffer, on a
// buffer boundary and far past the first read.
TEST(InStream, FileCutShorterEndsAtItsNewSize) {
  const size_t cuts[] = {(3 << 20) + 100, 2 << 20, (5 << 20) + 4095};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::string bytes(12 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = (char)(1 + i % 251);  // no zero byte anywhere
    FILE* file = file_with(bytes);
    InStream in;
    ASSERT_EQ(1, in_open(&in, file));
    std::string got(4096, '\0');
    ASSERT_EQ(got.size(), in_read(&in, got.data(), got.size()));
    ASSERT_EQ(0, ftruncate(fileno(file), (off_t)cut));
    char block[65536];
    size_t n;
    while ((n = in_read(&in, block, sizeof block)) > 0) got.append(block, n);
    EXPECT_EQ(1, in.error);
    EXPECT_EQ(cut, got.size());
    EXPECT_TRUE(got == bytes.substr(0, got.size()));
    in_close(&in);
    fclose(file);
  }
}

// A limit makes a file end there: reads stop at it with the end-of-file
// rules of a file of that size, a seek back reads up to it again, and the
// bytes after it are never taken, also across buffer refills.
TEST(InStream, LimitEndsTheStreamThere) {
  struct Case {
    size_t size;   // of the file
    int64_t from;  // where the stream is seeked to
    int64_t limit;
  };
  const Case cases[] = {
      {10, 0, 4}, {10, 3, 4}, {10, 4, 4}, {10, 0, 10}, {10, 0, 0},
      {600000, 1, 300000}, {600000, 299999, 300000}, {600000, 0, 599999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) bytes[i] = (char)(i * 7 + i / 251);
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    InStream in;
    ASSERT_TRUE(in_open(&in, file));
    in_set_limit(&in, c.limit);
    ASSERT_EQ(0, in_seek(&in, c.from));
    std::string got(c.size + 1, '\0');
    size_t n = in_read(&in, &got[0], got.size());
    EXPECT_EQ(bytes.substr((size_t)c.from, (size_t)(c.limit - c.from)),
              got.substr(0, n));
    EXPECT_EQ(1, in.eof);
    EXPECT_EQ(c.limit, in_tell(&in));
    EXPECT_EQ(EOF, in_getc(&in));
    ASSERT_EQ(0, in_seek(&in, c.from));
    EXPECT_EQ(0, in.eof);
    EXPECT_EQ(c.from < c.limit ? (unsigned char)bytes[(size_t)c.from] : EOF,
              in_getc(&in));
    in_close(&in);
    fclose(file);
  }
}

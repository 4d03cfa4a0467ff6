// out_stream_test.cc - the output stream with its writes overlapped: the
// same bytes in the same order through every way of writing, everything
// written at each flush, and the first failed write stopping the stream.
#include "platform/out_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

#include "test_util.h"

// Byte i of the test text: a pattern that shows a block out of place.
static char pattern_byte(size_t i) { return (char)('a' + (i * 7 + i / 4099) % 26); }

// Enough blocks that the writer thread starts and swaps its buffers many
// times, with writes of every kind in between and flushes that must leave
// the file holding all that came before them.
TEST(OutOverlap, WritesTheSameBytesInOrder) {
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  OutStream out;
  ASSERT_EQ(1, out_open(&out, file, "test"));
  out_allow_overlap(&out);
  std::string want;
  size_t at = 0;
  for (int round = 0; round < 400; ++round) {
    switch (round % 4) {
      case 0: {  // a write of up to two buffers
        std::string piece;
        size_t n = (size_t)round * 997 % (2 * OUT_BUFFER_SIZE);
        for (size_t i = 0; i < n; ++i) piece += pattern_byte(at++);
        out_write(&out, piece.data(), piece.size());
        want += piece;
        break;
      }
      case 1: {  // text formatted in place
        size_t n = 1000 + (size_t)round % 3000;
        char* space = out_space(&out, n);
        for (size_t i = 0; i < n; ++i) space[i] = pattern_byte(at + i);
        out.length += n;
        want.append(space, n);
        at += n;
        break;
      }
      case 2:
        for (int i = 0; i < 5000; ++i) {
          out_putc(&out, pattern_byte(at));
          want += pattern_byte(at++);
        }
        break;
      default:
        out_fill(&out, 'z', 70000);
        want.append(70000, 'z');
        if (round % 40 == 3) {
          ASSERT_EQ(1, out_flush(&out));
          ASSERT_EQ(want, file_contents(file)) << "round " << round;
          fseek(file, 0, SEEK_END);
        }
        break;
    }
  }
  ASSERT_GT(want.size(), (size_t)20 * OUT_BUFFER_SIZE);
  EXPECT_EQ(1, out_close(&out));
  EXPECT_EQ(want, file_contents(file));
  fclose(file);
}

#ifndef _WIN32

// A pipe whose reader takes two buffers and goes away: the writes after
// that fail, the stream says so, and it says so soon enough that the loop
// writing to it stops after a few more buffers rather than all of them.
TEST(OutOverlap, FirstFailedWriteStopsTheStream) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  void (*saved)(int) = signal(SIGPIPE, SIG_IGN);
  const size_t wanted = 2 * OUT_BUFFER_SIZE;
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    while (got.size() < wanted) {
      size_t n = wanted - got.size() < sizeof buffer ? wanted - got.size()
                                                     : sizeof buffer;
      ssize_t r = read(ends[0], buffer, n);
      if (r <= 0) break;
      got.append(buffer, (size_t)r);
    }
    close(ends[0]);
  });

  FILE* file = fdopen(ends[1], "wb");
  ASSERT_NE(nullptr, file);
  OutStream out;
  ASSERT_EQ(1, out_open(&out, file, "pipe"));
  out_allow_overlap(&out);
  const int blocks = 64;
  int passed = 0;
  size_t at = 0;
  for (; passed < blocks && !out.error; ++passed) {
    char* space = out_space(&out, OUT_BUFFER_SIZE);
    for (size_t i = 0; i < OUT_BUFFER_SIZE; ++i) space[i] = pattern_byte(at++);
    out.length = OUT_BUFFER_SIZE;
  }
  EXPECT_EQ(0, out_close(&out));
  reader.join();
  fclose(file);
  signal(SIGPIPE, saved);

  // The pipe holds at most a few buffers besides those read.
  EXPECT_LT(passed, 16);
  ASSERT_EQ(wanted, got.size());
  for (size_t i = 0; i < wanted; ++i) {
    ASSERT_EQ(pattern_byte(i), got[i]) << "byte " << i;
  }
}

#endif

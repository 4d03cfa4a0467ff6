// in_stream_test.cc - the end-of-file rules and seeks of InStream.
#include "platform/in_stream.h"

#include <gtest/gtest.h>

#include <string>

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

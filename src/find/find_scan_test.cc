// find_scan_test.cc - the search of --find against a naive one: in memory
// (the vector filters and the plain loop), over pieces of every size, over
// a file, a stream and a pipe, with limits, skips and restarts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/exit_status.h"
#include "find/find_input.h"
#include "find/find_pattern.h"
#include "find/find_search.h"
#include "platform/platform.h"
#include "test_util.h"

namespace {

// Every start where the pattern matches, by the definition: each byte
// masked equals the pattern's byte.
std::vector<int64_t> naive_hits(const FindPattern& pattern,
                                const std::string& data, int64_t from = 0,
                                int64_t limit = INT64_MAX) {
  std::vector<int64_t> hits;
  const int64_t m = pattern.length;
  const int64_t end = limit < (int64_t)data.size() ? limit : data.size();
  for (int64_t i = from; i + m <= end; ++i) {
    bool match = true;
    for (int64_t k = 0; k < m && match; ++k)
      match = ((unsigned char)data[i + k] & pattern.mask[k]) ==
              (pattern.bytes[k] & pattern.mask[k]);
    if (match) hits.push_back(i);
  }
  return hits;
}

// A pattern from `text` (which must parse).
FindPattern pattern_of(const char* text, int ignore_case = 0) {
  FindPattern pattern;
  EXPECT_EQ(STATUS_OK, parse_find_pattern(&pattern, text, ignore_case, 0))
      << text;
  return pattern;
}

// A random pattern of `length` bytes over the letters "abAB" and a few
// wildcards and letter masks, so that it matches often in data made of
// the same letters.
FindPattern random_pattern(std::mt19937* random, int length) {
  FindPattern pattern;
  pattern.length = length;
  for (int i = 0; i < length; ++i) {
    pattern.bytes[i] = (unsigned char)"abAB"[(*random)() % 4];
    int kind = (int)((*random)() % 8);
    pattern.mask[i] = kind == 0 ? 0 : kind == 1 ? LETTER_MASK : 0xff;
  }
  plan_find_pattern(&pattern);
  return pattern;
}

std::string random_letters(std::mt19937* random, size_t n) {
  std::string data;
  for (size_t i = 0; i < n; ++i) data += "abAB"[(*random)() % 4];
  return data;
}

// find_first with and without the vectors, against the naive first hit,
// at every alignment the vector loops meet.
TEST(FindSearch, FirstHitAgainstNaive) {
  std::mt19937 random(27);
  for (int round = 0; round < 3000; ++round) {
    int length = 1 + (int)(random() % (round % 3 == 0 ? 70 : 6));
    FindPattern pattern = random_pattern(&random, length);
    std::string data = random_letters(&random, random() % 300);
    SCOPED_TRACE(round);
    std::vector<int64_t> want = naive_hits(pattern, data);
    size_t first = want.empty() ? FIND_NONE : (size_t)want[0];
    const unsigned char* bytes = (const unsigned char*)data.data();
    EXPECT_EQ(first, find_first(&pattern, bytes, data.size(), 1));
    EXPECT_EQ(first, find_first(&pattern, bytes, data.size(), 0));
  }
}

// A hit in the last start of the vectors' reach and just after it, and
// one that only the whole comparison refuses (the two bytes tested first
// match everywhere).
TEST(FindSearch, Edges) {
  FindPattern pattern = pattern_of("01 ?? 02 03");
  for (size_t n = 4; n < 200; ++n) {
    for (size_t at : {n - 4, (n - 4) / 2, (size_t)0}) {
      std::string data(n, '\0');
      data[at] = 1, data[at + 2] = 2, data[at + 3] = 3;
      const unsigned char* bytes = (const unsigned char*)data.data();
      EXPECT_EQ(at, find_first(&pattern, bytes, n)) << n << " " << at;
    }
  }
  FindPattern decoy = pattern_of("\"a\" 00 00 00 00 \"b\"");
  std::string data(500, 'a');
  for (size_t i = 5; i < data.size(); i += 7) data[i] = 'b';
  EXPECT_EQ(FIND_NONE,
            find_first(&decoy, (const unsigned char*)data.data(), data.size()));
}

// All hits of a FindInput, with a restart `jump` bytes after each hit when
// jump > 0 (as a dump from it moves the stream).
std::vector<int64_t> all_hits(FindInput* input, InStream* in = nullptr,
                              int64_t jump = 0) {
  std::vector<int64_t> hits;
  int64_t at;
  while (find_next(input, &at)) {
    hits.push_back(at);
    if (jump > 0) {
      // A memory stream cannot seek past its end.
      if (in_seek(in, at + jump) != 0) break;
      find_restart_stream(input);
    }
  }
  return hits;
}

const size_t piece_sizes[] = {1, 2, 3, 5, 7, 16, 63, 64, 65, 1000, 1 << 20};

// A file read in chunks of every size: every hit, once, in order, across
// every chunk boundary; also from an offset, up to a limit, and with the
// bytes of a pipe's start skipped.
TEST(FindInput, FileInChunks) {
  std::mt19937 random(2027);
  for (int round = 0; round < 60; ++round) {
    int length = 1 + (int)(random() % 9);
    FindPattern pattern = random_pattern(&random, length);
    std::string data = random_letters(&random, random() % 2000);
    SCOPED_TRACE(round);
    FILE* file = file_with(data);
    for (size_t chunk : piece_sizes) {
      SCOPED_TRACE(chunk);
      for (int variant = 0; variant < 3; ++variant) {
        int64_t start = variant == 0 ? 0 : (int64_t)(random() % 100);
        int64_t limit =
            variant == 2 ? start + (int64_t)(random() % 500) : INT64_MAX;
        // Variant 1 reads from the start, skipping as on a pipe.
        int64_t skip = variant == 1 ? start : 0;
        // The descriptor is read straight: it is moved, not the stdio
        // stream, which would not know it has moved.
        ASSERT_EQ(0, input_seek(file, variant == 1 ? 0 : start));
        FindInput input;
        ASSERT_TRUE(find_open_file(&input, &pattern, file,
                                   variant == 1 ? 0 : start, skip, limit,
                                   chunk));
        EXPECT_EQ(naive_hits(pattern, data, start, limit), all_hits(&input));
        EXPECT_EQ(0, input.error);
        find_close(&input);
      }
    }
    fclose(file);
  }
}

// A stream in pieces of every size, and with restarts after each hit.
TEST(FindInput, StreamInPieces) {
  std::mt19937 random(72);
  for (int round = 0; round < 60; ++round) {
    int length = 1 + (int)(random() % 9);
    FindPattern pattern = random_pattern(&random, length);
    std::string data = random_letters(&random, random() % 2000);
    SCOPED_TRACE(round);
    for (size_t chunk : piece_sizes) {
      SCOPED_TRACE(chunk);
      InStream in;
      in_open_memory(&in, data.data(), data.size());
      FindInput input;
      find_open_stream(&input, &pattern, &in, INT64_MAX, chunk);
      EXPECT_EQ(naive_hits(pattern, data), all_hits(&input));

      // A restart 3 bytes on after each hit finds the first hit from
      // there each time.
      std::vector<int64_t> want;
      std::vector<int64_t> every = naive_hits(pattern, data);
      for (int64_t at : every)
        if (want.empty() || at >= want.back() + 3) want.push_back(at);
      in_open_memory(&in, data.data(), data.size());
      find_open_stream(&input, &pattern, &in, INT64_MAX, chunk);
      EXPECT_EQ(want, all_hits(&input, &in, 3));
    }
  }
}

// A stream over a file, from an offset and up to a limit.
TEST(FindInput, FileStreamWithLimit) {
  std::mt19937 random(9);
  FindPattern pattern = pattern_of("\"aB\" ??", 1);
  std::string data = random_letters(&random, 300000);
  TestInput file(data);
  ASSERT_EQ(0, in_seek(&file.in, 1000));
  FindInput input;
  find_open_stream(&input, &pattern, &file.in, 250000);
  EXPECT_EQ(naive_hits(pattern, data, 1000, 250000), all_hits(&input));
}

// Occurrences overlap: each start is its own occurrence.
TEST(FindInput, Overlapping) {
  FindPattern pattern = pattern_of("\"aaa\"");
  std::string data = "aaaaaa-aaa-aa";
  for (size_t chunk : piece_sizes) {
    InStream in;
    in_open_memory(&in, data.data(), data.size());
    FindInput input;
    find_open_stream(&input, &pattern, &in, INT64_MAX, chunk);
    EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3, 7}), all_hits(&input)) << chunk;
  }
}

// A pipe fed in pieces of odd sizes, read as they come.
TEST(FindInput, Pipe) {
  std::mt19937 random(5);
  FindPattern pattern = pattern_of("62 ?? \"A\"");
  std::string data = random_letters(&random, 1 << 20);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  std::thread feeder([&] {
    std::mt19937 sizes(6);
    for (size_t at = 0; at < data.size();) {
      size_t n = 1 + sizes() % 5000;
      if (n > data.size() - at) n = data.size() - at;
      ssize_t put = write(ends[1], data.data() + at, n);
      if (put <= 0) break;
      at += (size_t)put;
    }
    close(ends[1]);
  });
  FILE* file = fdopen(ends[0], "rb");
  FindInput input;
  ASSERT_TRUE(find_open_file(&input, &pattern, file, 0, 17, INT64_MAX));
  EXPECT_EQ(naive_hits(pattern, data, 17), all_hits(&input));
  find_close(&input);
  feeder.join();
  fclose(file);
}

// Empty and one-byte inputs, and hits at the first and the last byte.
TEST(FindInput, EmptyOneByteAndEnds) {
  FindPattern one = pattern_of("7f");
  FindPattern two = pattern_of("7f 7f");
  struct EndCase {
    std::string data;
    const FindPattern* pattern;
    std::vector<int64_t> want;
  };
  const EndCase end_cases[] = {
      {"", &one, {}},
      {"\x7f", &one, {0}},
      {"\x7f", &two, {}},
      {"x", &one, {}},
      {"\x7f\x7fxx\x7f\x7f", &two, {0, 4}},
  };
  for (const EndCase& c : end_cases) {
    for (size_t chunk : piece_sizes) {
      FILE* file = file_with(c.data);
      FindInput input;
      ASSERT_TRUE(
          find_open_file(&input, c.pattern, file, 0, 0, INT64_MAX, chunk));
      EXPECT_EQ(c.want, all_hits(&input));
      find_close(&input);
      fclose(file);
    }
  }
}

}  // namespace

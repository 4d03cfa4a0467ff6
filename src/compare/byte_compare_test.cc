// byte_compare_test.cc - the fast scans held to a byte-at-a-time loop: the
// first difference, the end of a run, and the runs of a stream however its
// blocks are cut.
#include "compare/byte_compare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

size_t naive_first(const std::string& a, const std::string& b, size_t from,
                   size_t n, bool want_equal) {
  for (size_t i = 0; i < n; ++i)
    if ((a[from + i] == b[from + i]) == want_equal) return i;
  return n;
}

const unsigned char* bytes(const std::string& s, size_t at = 0) {
  return (const unsigned char*)s.data() + at;
}

// Every length up to past two vector steps of 64, from every start within
// a word, with one planted difference (or match) at every place: the fast
// scans meet it in each of their loops.
TEST(ByteCompare, FirstDifferenceAndMatchAtEveryPlace) {
  std::mt19937 random(28);
  std::string a(300, '\0');
  for (char& c : a) c = (char)random();
  for (size_t from = 0; from < 9; ++from) {
    for (size_t n = 0; n + from <= 200; ++n) {
      for (size_t at = 0; at <= n; ++at) {
        std::string b = a;
        if (at < n) b[from + at] = (char)(b[from + at] ^ (1 << (at % 8)));
        ASSERT_EQ(naive_first(a, b, from, n, false),
                  first_difference(bytes(a, from), bytes(b, from), n))
            << from << " " << n << " " << at;
        // All differ but one byte.
        std::string c = a;
        for (size_t i = 0; i < c.size(); ++i) c[i] = (char)~c[i];
        if (at < n) c[from + at] = a[from + at];
        ASSERT_EQ(naive_first(a, c, from, n, true),
                  first_match(bytes(a, from), bytes(c, from), n))
            << from << " " << n << " " << at;
      }
    }
  }
}

// A byte that differs from its partner only in its high bit, or only by
// one, is still a difference (a word test that looks at parts of bytes
// would miss it); a zero byte beside a one is still a match.
TEST(ByteCompare, NearMissBytes) {
  for (int value = 0; value < 256; ++value) {
    for (int other : {value ^ 0x80, value ^ 0x01, (value + 1) & 0xff}) {
      std::string a(64, (char)value), b = a;
      b[37] = (char)other;
      EXPECT_EQ(37u, first_difference(bytes(a), bytes(b), 64)) << value;
      std::string c(64, (char)other);
      c[45] = (char)value;
      EXPECT_EQ(45u, first_match(bytes(a), bytes(c), 64)) << value;
    }
  }
}

struct FoundRun {
  int64_t offset;
  int64_t length;
  std::string old_shown;
  std::string new_shown;
  bool operator==(const FoundRun&) const = default;
};

void PrintTo(const FoundRun& run, std::ostream* os) {
  *os << "{" << run.offset << ", " << run.length << "}";
}

// The runs as a byte loop finds them.
std::vector<FoundRun> naive_runs(const std::string& a, const std::string& b,
                                 int64_t position, size_t limit) {
  std::vector<FoundRun> runs;
  for (size_t i = 0; i < a.size();) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < a.size() && a[j] != b[j]) ++j;
    size_t shown = j - i < limit ? j - i : limit;
    runs.push_back({position + (int64_t)i, (int64_t)(j - i), a.substr(i, shown),
                    b.substr(i, shown)});
    i = j;
  }
  return runs;
}

void take_run(void* context, const ByteRun* run) {
  ((std::vector<FoundRun>*)context)
      ->push_back({run->offset, run->length,
                   std::string((const char*)run->old_bytes, run->shown),
                   std::string((const char*)run->new_bytes, run->shown)});
}

// Random pairs with runs of every length planted at and across the ends of
// blocks, cut into blocks of sizes around the vector step: the runs found
// do not depend on the cuts.
TEST(ByteCompare, RunsDoNotDependOnBlocks) {
  std::mt19937 random(2027);
  for (int trial = 0; trial < 40; ++trial) {
    size_t size = trial == 0 ? 0 : 1 + random() % 3000;
    std::string a(size, '\0');
    for (char& c : a) c = (char)random();
    std::string b = a;
    // Differences around multiples of 64 (the mask step) and of the block
    // sizes below, and some long runs.
    for (size_t at = 63; at < size; at += 64) {
      size_t length = random() % 4;
      for (size_t i = at; i < at + length && i < size; ++i) b[i] = (char)~a[i];
    }
    for (int k = 0; k < 5 && size > 0; ++k) {
      size_t at = random() % size;
      size_t length = random() % 200;
      for (size_t i = at; i < at + length && i < size; ++i)
        b[i] = (char)(a[i] + 1 + random() % 255);
    }
    if (trial == 1) b = a;  // the same
    if (trial == 2)         // all differ
      for (size_t i = 0; i < size; ++i) b[i] = (char)~a[i];
    for (size_t limit : {1, 4, 16, 100}) {
      std::vector<FoundRun> want = naive_runs(a, b, 1000, limit);
      for (size_t block : {1, 3, 63, 64, 65, 127, 128, 4096}) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " limit "
                                        << limit << " block " << block);
        std::vector<FoundRun> got;
        std::vector<unsigned char> kept(2 * limit);
        RunScan scan;
        run_scan_begin(&scan, 1000, (int64_t)limit, kept.data(),
                       kept.data() + limit, take_run, &got);
        for (size_t i = 0; i < size; i += block) {
          size_t n = size - i < block ? size - i : block;
          run_scan_block(&scan, bytes(a, i), bytes(b, i), n);
        }
        run_scan_end(&scan);
        ASSERT_EQ(want, got);
        int64_t differ = 0;
        for (const FoundRun& run : want) differ += run.length;
        EXPECT_EQ(differ, scan.bytes_differ);
        EXPECT_EQ((int64_t)want.size(), scan.runs);
        EXPECT_EQ(1000 + (int64_t)size, scan.position);
      }
    }
  }
}

}  // namespace

// hex_chunks_test.cc - the hex dump in chunks on several threads against
// the one-thread dump with its plain loops: the same text, and the stream
// left at the same place with the same end-of-file and error state, for
// every layout, lengths on both sides of each line and chunk boundary,
// counts and starts; the streams it leaves to one thread; a file cut before
// or while it is read; and an output that fails.
#include "dump/hex_chunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <unistd.h>

#include <thread>
#endif

#include "test_util.h"

namespace {

std::string noise(size_t n, uint64_t seed) {
  std::string bytes(n, '\0');
  uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = (char)(state >> 24);
  }
  return bytes;
}

// What a dump left: its text and the stream's state.
struct Dumped {
  std::string text;
  int64_t position;
  int eof;
  int error;
};

bool operator==(const Dumped& a, const Dumped& b) {
  return a.text == b.text && a.position == b.position && a.eof == b.eof &&
         a.error == b.error;
}

std::ostream& operator<<(std::ostream& os, const Dumped& d) {
  return os << d.text.size() << " bytes of text, position " << d.position
            << ", eof " << d.eof << ", error " << d.error;
}

// How the input reaches the dump.
enum Source {
  FROM_FILE,    // a regular file, from where the stream was moved
  FROM_HELD,    // the same, with a byte already read by getc
  FROM_MEMORY,  // bytes in memory
  FROM_PIPE,    // a pipe, fed by a thread
};

// Whether the last dump() was made in chunks.
int dumped_in_chunks = 0;

// Dumps `bytes` from `start` (byte_count of them) into a file, chunked
// when `run` is given and dump_hex_chunks takes it, else by dump_hex (with
// its plain loops when `run` is null).
Dumped dump(const std::string& bytes, Source source, int64_t start,
            int64_t byte_count, const Settings& settings,
            const HexChunkRun* run) {
  TestOutput output;
  HexContext context = {};
  context.plain_loops = run == nullptr;
  InStream in;
  FILE* file = nullptr;
#ifndef _WIN32
  std::thread feeder;
#endif
  if (source == FROM_MEMORY) {
    in_open_memory(&in, bytes.data(), bytes.size());
  } else if (source == FROM_PIPE) {
#ifndef _WIN32
    int ends[2];
    EXPECT_EQ(0, pipe(ends));
    file = fdopen(ends[0], "rb");
    int write_end = ends[1];
    feeder = std::thread([&bytes, write_end] {
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t k = write(write_end, bytes.data() + done, bytes.size() - done);
        if (k <= 0) break;
        done += (size_t)k;
      }
      close(write_end);
    });
    in_open(&in, file);
#endif
  } else {
    file = file_with(bytes);
    in_open_file(&in, file, (int64_t)bytes.size());
  }
  in_seek_start(&in, start);
  if (source == FROM_HELD) {
    // A byte read and put back: the stream holds the bytes of a read.
    in_ungetc(&in, in_getc(&in));
  }
  const int64_t before = in_tell(&in);
  dumped_in_chunks =
      run != nullptr &&
      dump_hex_chunks(&in, &output.out, byte_count, &settings, &context, run);
  if (!dumped_in_chunks) {
    // Refused, the run read nothing.
    EXPECT_EQ(before, in_tell(&in));
    dump_hex(&in, &output.out, byte_count, &settings, &context);
  }
  Dumped got = {output.text(), in_tell(&in), in.eof, in.error};
#ifndef _WIN32
  // A pipe is read to its end, so that its feeder ends.
  if (source == FROM_PIPE) {
    while (in_fill(&in) > 0) in_consume(&in, in_count(&in));
    feeder.join();
  }
#endif
  in_close(&in);
  if (file != nullptr) fclose(file);
  free_hex_context(&context);
  return got;
}

struct LayoutCase {
  const char* name;
  int hex_mode;
  int char_mode;
  int show_offsets;
  int line_width;
};

const LayoutCase layouts[] = {
    {"default", 1, 2, 1, 16},
    {"-x -o", 1, 0, 0, 16},
    {"characters alone", 0, 3, 1, 16},
    {"letters and digits", 1, 1, 1, 16},
    {"nothing but offsets", 0, 0, 1, 16},
    {"width 5", 1, 2, 1, 5},
    {"width 1, no offsets", 1, 3, 0, 1},
    {"width 40", 1, 2, 1, 40},
};

Settings settings_of(const LayoutCase& layout) {
  Settings settings;
  settings.hex_mode = layout.hex_mode;
  settings.char_mode = layout.char_mode;
  settings.show_offsets = layout.show_offsets;
  settings.line_width = layout.line_width;
  return settings;
}

TEST(HexChunks, EveryLayoutLengthAndCountShowsWhatOneThreadShows) {
  // Lengths around lines and chunks of 16, 48 and 1000 bytes (a chunk is
  // whole lines, so 1000 is 992 at width 16 and 1000 at width 40).
  const size_t lengths[] = {0,  1,   15,  16,   17,   47,   48,
                            49, 991, 992, 1000, 1001, 4097, 70001};
  const size_t chunks[] = {1, 48, 1000, 0};
  const int workers[] = {2, 7};
  for (const LayoutCase& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Settings settings = settings_of(layout);
    for (size_t length : lengths) {
      SCOPED_TRACE(length);
      const std::string bytes = noise(length, length);
      const int64_t counts[] = {
          -1, 1, 33, (int64_t)length - 1, (int64_t)length, (int64_t)length + 5};
      for (int64_t count : counts) {
        if (count == 0 && length != 1) continue;
        for (int64_t start : {0, 7}) {
          SCOPED_TRACE(testing::Message()
                       << "count " << count << ", start " << start);
          const Dumped want =
              dump(bytes, FROM_FILE, start, count, settings, nullptr);
          for (size_t chunk : chunks) {
            // Chunks of a line are for the short inputs.
            if (chunk == 1 && length > 5000) continue;
            for (int w : workers) {
              SCOPED_TRACE(testing::Message()
                           << "chunk " << chunk << ", " << w << " workers");
              const HexChunkRun run = {w, chunk};
              EXPECT_EQ(want,
                        dump(bytes, FROM_FILE, start, count, settings, &run));
              // Any line at all is made in chunks.
              const int64_t line = layout.line_width;
              EXPECT_EQ((int64_t)length - start >= line &&
                            (count < 0 || count >= line),
                        dumped_in_chunks);
            }
          }
        }
      }
    }
  }
}

// Streams that cannot be read at their positions stay with the one-thread
// dump: the run refuses them before reading anything. So do inputs of less
// than a line, and a count of nothing.
TEST(HexChunks, OtherStreamsAreLeftUnread) {
  struct Refused {
    const char* name;
    Source source;
    size_t length;
    int64_t count;
  };
  const Refused cases[] = {
      {"bytes already held", FROM_HELD, 100000, -1},
      {"bytes in memory", FROM_MEMORY, 100000, -1},
#ifndef _WIN32
      {"a pipe", FROM_PIPE, 100000, -1},
#endif
      {"less than a line", FROM_FILE, 15, -1},
      {"a count of less than a line", FROM_FILE, 100000, 15},
      {"a count of nothing", FROM_FILE, 100000, 0},
  };
  const Settings settings = settings_of(layouts[0]);
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = noise(c.length, 3);
    const Dumped want = dump(bytes, c.source, 0, c.count, settings, nullptr);
    const HexChunkRun run = {3, 48};
    EXPECT_EQ(want, dump(bytes, c.source, 0, c.count, settings, &run));
    EXPECT_EQ(0, dumped_in_chunks);
  }
}

#ifndef _WIN32

// A file cut after its stream learnt its size. Cut before the first read,
// the file simply ends where it is cut; cut after bytes of it were read, the
// read that finds it shorter fails, and the dump shows what was there.
TEST(HexChunks, FileCutShortIsWhatOneThreadFinds) {
  struct CutCase {
    const char* name;
    size_t read_first;  // bytes taken before the dump (0: none)
    size_t cut_to;
  };
  const size_t length = 1 << 20;
  const CutCase cases[] = {
      {"cut before any read", 0, 300000},
      {"cut before any read, inside a line", 0, 300007},
      {"cut to nothing before any read", 0, 0},
      {"cut after a buffer was read", 262144, 600000},
      {"cut after a buffer was read, inside a line", 262144, 600009},
  };
  const std::string bytes = noise(length, 99);
  const Settings settings = settings_of(layouts[0]);
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dumped results[3];
    const HexChunkRun runs[] = {{1, 0}, {2, 48}, {5, 0}};
    for (int r = 0; r < 3; ++r) {
      TestOutput output;
      HexContext context = {};
      FILE* file = file_with(bytes);
      InStream in;
      in_open_file(&in, file, (int64_t)length);
      std::string taken(c.read_first, '\0');
      ASSERT_EQ(c.read_first, in_read(&in, taken.data(), c.read_first));
      ASSERT_EQ(0u, in_count(&in));
      ASSERT_EQ(0, ftruncate(fileno(file), (off_t)c.cut_to));
      if (r == 0 ||
          !dump_hex_chunks(&in, &output.out, -1, &settings, &context, &runs[r]))
        dump_hex(&in, &output.out, -1, &settings, &context);
      results[r] = {output.text(), in_tell(&in), in.eof, in.error};
      in_close(&in);
      fclose(file);
      free_hex_context(&context);
    }
    EXPECT_EQ(c.read_first != 0, results[0].error);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
  }
}

#endif

// An output whose writes fail after some blocks: what reaches it is the
// start of the dump, and nothing is taken after the first failure.
struct FailingSink {
  size_t blocks_left;
  std::string taken;
  int calls_after_failure;
  int failed;
};

int take_or_fail(void* context, int64_t, const char* bytes, size_t n) {
  FailingSink* sink = (FailingSink*)context;
  if (sink->failed) ++sink->calls_after_failure;
  if (sink->blocks_left == 0) {
    sink->failed = 1;
    return 0;
  }
  --sink->blocks_left;
  sink->taken.append(bytes, n);
  return 1;
}

TEST(HexChunks, FailedWriteStopsTheDump) {
  const std::string bytes = noise(3 << 20, 5);
  const Settings settings = settings_of(layouts[0]);
  const std::string whole =
      dump(bytes, FROM_FILE, 0, -1, settings, nullptr).text;
  for (size_t blocks : {(size_t)0, (size_t)1, (size_t)9}) {
    SCOPED_TRACE(blocks);
    FILE* file = file_with(bytes);
    InStream in;
    in_open_file(&in, file, (int64_t)bytes.size());
    FailingSink sink = {blocks, "", 0, 0};
    OutStream out;
    ASSERT_TRUE(out_open_sink(&out, "sink", take_or_fail, &sink));
    HexContext context = {};
    const HexChunkRun run = {4, 0};
    ASSERT_TRUE(dump_hex_chunks(&in, &out, -1, &settings, &context, &run));
    EXPECT_TRUE(out.error);
    EXPECT_FALSE(out_close(&out));
    EXPECT_EQ(blocks * OUT_BUFFER_SIZE, sink.taken.size());
    EXPECT_TRUE(whole.compare(0, sink.taken.size(), sink.taken) == 0);
    EXPECT_EQ(0, sink.calls_after_failure);
    in_close(&in);
    fclose(file);
  }
}

TEST(HexChunks, ColourAndHugeLinesStayOnOneThread) {
  Settings settings;
  settings.hex_mode = 1;
  settings.char_mode = 2;
  settings.show_offsets = 1;
  EXPECT_TRUE(hex_chunks_can_dump(&settings));
  settings.hex_colour = 1;
  EXPECT_FALSE(hex_chunks_can_dump(&settings));
  settings.hex_colour = 0;
  settings.line_width = 1 << 20;
  EXPECT_FALSE(hex_chunks_can_dump(&settings));
  settings.line_width = 0;
  EXPECT_FALSE(hex_chunks_can_dump(&settings));
}

}  // namespace

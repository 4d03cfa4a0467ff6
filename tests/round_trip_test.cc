// round_trip_test.cc - random files and random record formats of exact
// types: a formatted dump written back must give the same file, byte for
// byte.
//
// The data is made record by record to suit its format (strings that fit or
// deliberately do not, printable characters, finite floating values), so
// that every value the dump shows reads back to the same bytes; a truncated
// record at the end comes back through the cut-record marker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

enum Kind { INTEGER, FLOAT, REAL48, DOUBLE, F80, CHAR, STRING, IGNORE, HALF };

struct Item {
  Kind kind;
  int count;
  int size;          // bytes per value, or of the length field of a string
  bool reverse;
  bool unicode;
  bool zero_string;  // 'z'
  std::string text;  // the item as written in the format
};

struct Format {
  std::vector<Item> items;
  int repeat;
  std::string text;
};

struct Maker {
  std::mt19937 random;
  bool wide = false;  // also the 64-bit integers and half floats
  int below(int n) { return (int)(random() % (unsigned)n); }
  bool chance(int percent) { return below(100) < percent; }

  std::string separator(bool needed) {
    static const char* const choices[] = {"", ";", ",", "+", ";;", ",;"};
    std::string s = choices[below(6)];
    if (needed && (s.empty() || s == "+")) s = ";";
    return s;
  }

  Item make_item(bool last) {
    Item item = {};
    item.reverse = chance(30);
    std::string modifiers = item.reverse ? "~" : "";
    int pick = below(last ? 7 : 8);
    if (pick == 7) {
      item.kind = IGNORE;
      item.count = 1 + below(3);
      item.size = 1;
      item.text = std::to_string(item.count) + "i";
      return item;
    }
    if (pick <= 2 && wide) {  // integers, 64-bit ones among them
      static const char letters[] = "bwtlqBWTLQ";
      static const int sizes[] = {1, 2, 3, 4, 8};
      int l = below(10);
      item.kind = INTEGER;
      item.size = sizes[l % 5];
      item.count = 1 + below(4);
      if (l < 5 && chance(50)) modifiers += "-";
      item.text = std::to_string(item.count) + modifiers + letters[l] +
                  separator(l < 5);
      return item;
    }
    if (pick == 3 && wide && chance(30)) {  // halves: five digits hold them
      item.kind = HALF;
      item.size = 2;
      item.count = 1 + below(3);
      item.text = std::to_string(item.count) + modifiers + "h:13.4e" +
                  separator(true);
      return item;
    }
    if (pick <= 2) {  // integers
      static const char letters[] = "bwtlBWTL";
      int l = below(8);
      item.kind = INTEGER;
      item.size = l % 4 + 1;
      item.count = 1 + below(4);
      if (l < 4 && chance(50)) modifiers += "-";
      // A decimal value narrower than its width takes white space before
      // it, so without a separator it would run into the next one.
      item.text = std::to_string(item.count) + modifiers + letters[l] +
                  separator(l < 4);
      return item;
    }
    if (pick == 3) {  // floating values, printed with enough digits
      static const Kind kinds[] = {FLOAT, REAL48, DOUBLE, F80, F80};
      static const char* const texts[] = {"f:16.8e", "r:24.16e", "d:24.16e",
                                          "D:30.20e", "G:30.20e"};
      static const int sizes[] = {4, 6, 8, 10, 10};
      int k = below(5);
      item.kind = kinds[k];
      item.size = sizes[k];
      item.count = 1 + below(2);
      item.unicode = k == 4;  // "G": two pad bytes
      item.text = std::to_string(item.count) + modifiers + texts[k] +
                  separator(true);
      return item;
    }
    if (pick == 4) {
      item.kind = CHAR;
      item.unicode = chance(40);
      item.count = 1 + below(4);
      item.size = item.unicode ? 2 : 1;
      item.text = std::to_string(item.count) + modifiers +
                  (item.unicode ? "u" : "") + "c" + separator(false);
      return item;
    }
    item.kind = STRING;  // z p s S
    static const char letters[] = "zpsS";
    static const int sizes[] = {0, 1, 2, 4};
    int l = below(4);
    item.zero_string = l == 0;
    item.size = sizes[l];
    item.unicode = chance(30);
    item.count = chance(40) ? 1 : 2 + below(7);
    item.text = std::to_string(item.count) + modifiers +
                (item.unicode ? "u" : "") + letters[l] + separator(false);
    return item;
  }

  Format make_format() {
    Format format;
    int n = 1 + below(4);
    for (int i = 0; i < n; ++i) {
      format.items.push_back(make_item(i == n - 1));
      format.text += format.items.back().text;
    }
    format.repeat = 1 + below(3);
    if (format.repeat > 1) format.text += "*" + std::to_string(format.repeat);
    return format;
  }

  void put(std::string* bytes, uint64_t value, int n, bool reverse) {
    for (int i = 0; i < n; ++i) {
      int shift = 8 * (reverse ? n - 1 - i : i);
      *bytes += (char)(value >> shift);
    }
  }

  // A character the dump shows as itself: no control character, and for a
  // character item no white space; strings also leave out the quote.
  int shown_char(bool in_string) {
    for (;;) {
      int c = 32 + below(224);
      if (in_string ? c != '"' : c != ' ') return c;
    }
  }

  uint64_t random_bits(int bits) {
    uint64_t v = ((uint64_t)random() << 32) | random();
    return bits == 64 ? v : v & ((1ull << bits) - 1);
  }

  // Appends the bytes of one value item; returns false for a string that
  // does not fit its item, after which the dump goes on with the next
  // format.
  bool put_item(std::string* bytes, const Item& item) {
    if (item.kind == STRING) return put_string(bytes, item);
    for (int i = 0; i < item.count; ++i) {
      switch (item.kind) {
        case INTEGER:
        case IGNORE:
          put(bytes, random_bits(8 * item.size), item.size, item.reverse);
          if (item.kind == IGNORE) bytes->back() = 0;  // written back as holes
          break;
        case CHAR:
          put(bytes, (uint64_t)shown_char(false), item.size, item.reverse);
          break;
        case HALF: {
          uint32_t bits;
          do bits = (uint32_t)random_bits(16);
          while (((bits >> 10) & 0x1f) == 0x1f);
          put(bytes, bits, 2, item.reverse);
          break;
        }
        case FLOAT: {
          uint32_t bits;
          do bits = (uint32_t)random_bits(32);
          while (((bits >> 23) & 0xff) == 0xff);
          put(bytes, bits, 4, item.reverse);
          break;
        }
        case DOUBLE: {
          uint64_t bits;
          do bits = random_bits(64);
          while (((bits >> 52) & 0x7ff) == 0x7ff);
          put(bytes, bits, 8, item.reverse);
          break;
        }
        case REAL48: {
          uint64_t bits = random_bits(48);
          if ((bits & 0xff) == 0) bits = 0;  // exponent 0 is zero only
          put(bytes, bits, 6, item.reverse);
          break;
        }
        case F80: {
          uint64_t mantissa = random_bits(64) | (1ull << 63);
          uint64_t exponent = 1 + random_bits(15) % 0x7ffe;
          if (chance(50)) exponent = 16383 + below(200) - 100;
          exponent |= chance(50) ? 0x8000 : 0;
          std::string value;
          put(&value, mantissa, 8, false);
          put(&value, exponent, 2, false);
          if (item.reverse) value = std::string(value.rbegin(), value.rend());
          *bytes += value;
          if (item.unicode) *bytes += std::string(2, '\0');
          break;
        }
        default:
          break;
      }
    }
    return true;
  }

  void put_unit(std::string* bytes, int c, const Item& item) {
    put(bytes, (uint64_t)c, item.unicode ? 2 : 1, item.reverse);
  }

  bool put_string(std::string* bytes, const Item& item) {
    int limit = item.count == 1 ? 12 : item.count;
    bool misfit = item.count > 1 && chance(10);
    if (misfit) {
      if (item.zero_string) {
        for (int i = 0; i <= item.count; ++i)
          put_unit(bytes, shown_char(true), item);
      } else {
        put(bytes, (uint64_t)(item.count + 1 + below(5)), item.size,
            item.reverse);
      }
      return false;
    }
    int length = below(limit + 1);
    if (!item.zero_string) put(bytes, (uint64_t)length, item.size, item.reverse);
    for (int i = 0; i < length; ++i) put_unit(bytes, shown_char(true), item);
    int fill = item.count > 1 ? item.count - length : 0;
    if (item.zero_string) fill += 1;
    for (int i = 0; i < fill; ++i) put_unit(bytes, 0, item);
    return true;
  }

  // One use of a format: its repeat passes, or fewer after a misfit.
  void put_record_use(std::string* bytes, const Format& format) {
    for (int pass = 0; pass < format.repeat; ++pass)
      for (const Item& item : format.items)
        if (!put_item(bytes, item)) return;
  }
};

// Dumps random files of random formats with -f and writes the text back.
void check_random_round_trips(Maker maker, int trials) {
  for (int trial = 0; trial < trials; ++trial) {
    std::vector<Format> formats(1 + (size_t)maker.below(3));
    std::vector<std::string> args = {"-f"};
    if (maker.chance(20)) args.push_back("-~");
    for (Format& format : formats) {
      format = maker.make_format();
      args.push_back("-r" + format.text);
    }
    if (args[1] == "-~")  // the toggle reverses every item that follows
      for (Format& format : formats)
        for (Item& item : format.items) item.reverse = !item.reverse;

    std::string bytes;
    int groups = 1 + maker.below(5);
    for (int g = 0; g < groups; ++g)
      for (const Format& format : formats) maker.put_record_use(&bytes, format);
    // A truncated record of the first format at the end.
    std::string tail;
    maker.put_record_use(&tail, formats[0]);
    if (tail.size() > 1 && maker.chance(60))
      bytes += tail.substr(0, 1 + (size_t)maker.below((int)tail.size() - 1));

    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace + "(" + std::to_string(bytes.size()) + " bytes)");
    args.push_back("d");
    CliRun dump;
    dump.args = args;
    dump.files = {{"d", bytes}};
    CliResult dumped = run_qj(dump);
    ASSERT_EQ(0, dumped.status) << dumped.err;
    ASSERT_EQ("", dumped.err);
    std::string text = read_file(dumped.folder + "/d.qjt");

    CliRun write;
    write.args = {"-w", "-f", "d.qjt"};
    write.files = {{"d.qjt", text}};  // "d" itself is made anew
    CliResult written = run_qj(write);
    ASSERT_EQ(0, written.status) << written.err << "\n" << text;
    std::string back = read_file(written.folder + "/d");
    EXPECT_TRUE(back == bytes) << text;
    if (back != bytes) break;
  }
}

TEST(RoundTrip, FormattedDumpWritesBackTheSameFile) {
  check_random_round_trips(Maker{std::mt19937(20261222)}, 150);
}

TEST(RoundTrip, QuadsAndHalvesWriteBackTheSameFile) {
  Maker maker{std::mt19937(15)};
  maker.wide = true;
  check_random_round_trips(maker, 150);
}

// Dumps `bytes` with the one format and writes the text back into a new
// file; returns what it holds.
std::string dumped_and_written(const std::string& format,
                               const std::string& bytes) {
  CliRun dump;
  dump.args = {"-f", "-r" + format, "d"};
  dump.files = {{"d", bytes}};
  CliResult dumped = run_qj(dump);
  EXPECT_EQ(0, dumped.status) << dumped.err;
  EXPECT_EQ("", dumped.err);
  CliRun write;
  write.args = {"-w", "-f", "d.qjt"};
  write.files = {{"d.qjt", read_file(dumped.folder + "/d.qjt")}};
  CliResult written = run_qj(write);
  EXPECT_EQ(0, written.status) << written.err;
  return read_file(written.folder + "/d");
}

std::string bytes_of(uint64_t value, int n, bool reverse) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    bytes += (char)(value >> 8 * (reverse ? n - 1 - i : i));
  }
  return bytes;
}

// The edges of the 64-bit types, every power of two and its neighbours and
// their negations, in both byte orders and in the default width and wider
// ones, come back as they were.
TEST(RoundTrip, EveryQuadEdgeWritesBack) {
  std::vector<uint64_t> values = {0, 1, UINT64_MAX, 0x8000000000000000ull,
                                  0x7fffffffffffffffull,
                                  10000000000000000000ull,
                                  9999999999999999999ull};
  for (int k = 0; k < 64; ++k) {
    uint64_t power = 1ull << k;
    for (uint64_t v : {power, power - 1, power + 1, 0 - power}) {
      values.push_back(v);
    }
  }
  for (const char* format : {"4q", "4-q", "4Q", "4~q", "4~-q", "4~Q",
                             "4q:25", "4-q:021", "4Q:24", "4Q:0"}) {
    SCOPED_TRACE(format);
    bool reverse = strchr(format, '~') != nullptr;
    std::string bytes;
    for (uint64_t v : values) bytes += bytes_of(v, 8, reverse);
    EXPECT_TRUE(dumped_and_written(format, bytes) == bytes);
  }
}

// All 65536 halves, printed with all their digits, come back as they were;
// a NaN comes back as the quiet NaN of its sign, since "nan" is all that
// the text says of it.
TEST(RoundTrip, EveryHalfWritesBack) {
  for (const char* format : {"8h:31.24", "8~h:31.24", "8h:040.24"}) {
    SCOPED_TRACE(format);
    bool reverse = strchr(format, '~') != nullptr;
    std::string bytes, want;
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
      bytes += bytes_of(bits, 2, reverse);
      bool nan = (bits & 0x7c00) == 0x7c00 && (bits & 0x3ff) != 0;
      want += bytes_of(nan ? (bits & 0x8000) | 0x7e00 : bits, 2, reverse);
    }
    EXPECT_TRUE(dumped_and_written(format, bytes) == want);
  }
}

// Every layout of the hex dump written back gives the file again. The files
// have a run of one repeated byte, so that squeezed dumps leave lines out
// (and a hole could not stand in for them), and end inside such a run.
TEST(RoundTrip, EveryHexLayoutWritesBackTheSameFile) {
  std::mt19937 random(1222);
  std::string pool(1 << 20, '\0');
  for (char& c : pool) c = (char)random();
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 1u << 20}) {
    std::string bytes = pool.substr(0, size);
    for (size_t i = size / 2; i < size; ++i)
      if (i < size / 2 + size / 8 || i >= size - size / 4) bytes[i] = 'Z';
    for (const char* width : {"-1", "-16", "-33"}) {
      for (const char* option : {"", "-o", "-x", "-xo", "--squeeze", "+5"}) {
        SCOPED_TRACE(std::to_string(size) + " " + width + " " + option);
        std::vector<std::string> args = {width, "f"};
        if (*option != '\0') args.push_back(option);
        CliRun dump;
        dump.args = args;
        dump.files = {{"f", bytes}};
        CliResult text = run_qj(dump);
        ASSERT_EQ(0, text.status) << text.err;

        CliRun write;
        write.args = {"-w", width, "t"};
        if (option[0] == '+') write.args.push_back(option);
        write.files = {{"t", text.out}};
        CliResult written = run_qj(write);
        ASSERT_EQ(0, written.status) << written.err;
        // From +5 the bytes before offset 5 are not in the text: the new
        // file has zeros there.
        std::string want = bytes;
        if (option[0] == '+')
          want = size <= 5 ? "" : std::string(5, '\0') + bytes.substr(5);
        std::string back = read_file(written.folder + "/t.qjb");
        EXPECT_TRUE(want == back) << back.size() << " bytes back";
        if (want != back) return;
      }
    }
  }
}

// Formats of every type, flag, width, precision, separator, count and
// repeat, over random bytes: whatever the dump shows (values printed at a
// precision, dots for control characters, string fill, cut records), a write
// onto the same binary leaves it as it was, compared with a copy kept aside.
struct AnyFormat {
  std::mt19937 random;
  int below(int n) { return (int)(random() % (unsigned)n); }

  std::string item() {
    static const char types[] = "bwtlqBWTLQfhrdDGcizpsS";
    std::string text;
    if (below(3) == 0) text += std::to_string(1 + below(4));
    if (below(4) == 0) text += "-";
    if (below(4) == 0) text += "~";
    if (below(5) == 0) text += "u";
    text += types[below((int)sizeof types - 1)];
    if (below(3) == 0) {
      text += ":";
      if (below(3) == 0) text += "0";
      if (below(2) == 0) text += std::to_string(below(12));
      if (below(2) == 0) text += "." + std::to_string(below(8));
      if (below(4) == 0) text += "e";
    }
    static const char* const separators[] = {"", ";", ",", "+", ";;"};
    text += separators[below(5)];
    return text;
  }

  std::string format() {
    std::string text;
    int n = 1 + below(4);
    for (int i = 0; i < n; ++i) text += item();
    if (below(4) == 0) text += "*" + std::to_string(2 + below(3));
    return text;
  }
};

// Wide values at a negative precision, which printf reads as its default of
// six decimals: an unedited text writes nothing back. The writer once kept
// room for the text of a value by the precision as written, too little to
// hold the dump's text of the old bytes, so it could not see that a "G"
// value with pad bytes other than zero was unchanged, and zeroed them.
TEST(RoundTrip, WideFloatsAtNegativePrecisionWriteBackNothing) {
  struct Case {
    const char* format;
    std::string bytes;  // least significant first
  } cases[] = {
      // The largest ten-byte value, then two pad bytes.
      {"-rG:12.-56406",
       std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xfe\x7f\xc7\x64", 12)},
      {"-rG:.-6000",
       std::string("\x66\x3b\xe6\x2d\x3d\xff\xff\xff\x1f\x7c\x01\x02", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CliRun dump;
    dump.args = {"-f", c.format, "d"};
    dump.files = {{"d", c.bytes}};
    CliResult dumped = run_qj(dump);
    ASSERT_EQ(0, dumped.status) << dumped.err;
    std::string text = read_file(dumped.folder + "/d.qjt");
    CliRun dry;
    dry.args = {"-w", "-f", "--dry-run", "d.qjt"};
    dry.files = {{"d.qjt", text}, {"d", c.bytes}};
    CliResult listed = run_qj(dry);
    EXPECT_EQ(text_lines("0 values change in 0 records.\n"), listed.out);
    CliRun write;
    write.args = {"-w", "-f", "d.qjt"};
    write.files = {{"d.qjt", text}, {"d", c.bytes}};
    CliResult written = run_qj(write);
    EXPECT_EQ(0, written.status) << written.err;
    EXPECT_EQ(c.bytes, read_file(written.folder + "/d"));
  }
}

TEST(RoundTrip, RandomBytesWriteBackOntoTheBinaryUnchanged) {
  AnyFormat maker{std::mt19937(1122)};
  int tried = 0;
  for (int trial = 0; trial < 400 && tried < 150; ++trial) {
    std::vector<std::string> args = {"-f"};
    if (maker.below(5) == 0) args.push_back("-~");
    int formats = 1 + maker.below(3);
    for (int f = 0; f < formats; ++f) args.push_back("-r" + maker.format());
    std::string bytes;
    int size = maker.below(300);
    for (int i = 0; i < size; ++i) bytes += (char)maker.below(256);

    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace + "(" + std::to_string(bytes.size()) + " bytes)");
    args.push_back("d");
    CliRun dump;
    dump.args = args;
    dump.files = {{"d", bytes}};
    CliResult dumped = run_qj(dump);
    if (dumped.status == 1) continue;  // a format the parser refuses
    ++tried;
    ASSERT_EQ(0, dumped.status) << dumped.err;
    std::string text = read_file(dumped.folder + "/d.qjt");

    CliRun dry;
    dry.args = {"-w", "-f", "--dry-run", "d.qjt"};
    dry.files = {{"d.qjt", text}, {"d", bytes}};
    CliResult listed = run_qj(dry);
    EXPECT_EQ(0, listed.status) << listed.err << "\n" << text;
    EXPECT_EQ(text_lines("0 values change in 0 records.\n"), listed.out) << text;

    CliRun write;
    write.args = {"-w", "-f", "d.qjt"};
    write.files = {{"d.qjt", text}, {"d", bytes}};
    CliResult written = run_qj(write);
    ASSERT_EQ(0, written.status) << written.err << "\n" << text;
    std::string back = read_file(written.folder + "/d");
    EXPECT_TRUE(back == bytes) << text;
    if (back != bytes) break;
  }
}

}  // namespace

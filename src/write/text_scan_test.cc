// text_scan_test.cc - the scanners against the C library's fscanf.
//
// Every case runs the C library's fscanf with the one conversion on the same
// bytes and compares the result, the value stored, the number of characters
// consumed (which also fixes the character left unread) and the end-of-file
// indicator. Our side reads through an InStream whose buffer ends at a chosen
// point, so the scans also cross a refill.
//
// The randomized comparison runs a few thousand cases with a fixed seed; set
// QJ_LONG_DIFF=1 in the environment for a run a hundred times longer.
#include "write/text_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"
#include "write/window_scan.h"

using namespace std::string_literals;

namespace {

// The value that "%ld", "%lu" or "%lx" stores where long has 64 bits, and
// "%lld", "%llu" or "%llx" everywhere, derived from ScannedInteger:
// strtol saturates at LONG_MIN and LONG_MAX, so a negative magnitude above
// 2^63 or a positive one above 2^63 - 1 gives those limits; strtoul gives
// ULONG_MAX whenever the magnitude overflowed (whatever the sign), and
// otherwise negates modulo 2^64 when there was a minus sign.
uint64_t stored_integer(char letter, const ScannedInteger& v) {
  const uint64_t long_max = (uint64_t)INT64_MAX;
  if (letter == 'd') {
    if (v.negative) {
      return v.overflow || v.magnitude > long_max + 1 ? long_max + 1
                                                      : 0 - v.magnitude;
    }
    return v.overflow || v.magnitude > long_max ? long_max : v.magnitude;
  }
  if (v.overflow) return UINT64_MAX;
  return v.negative ? 0 - v.magnitude : v.magnitude;
}

// The integer kinds come first: "%ld" and its kin, then "%lld" and its kin,
// which the 64-bit types of the record writer follow on every host.
enum Kind {
  K_D, K_U, K_X, K_LLD, K_LLU, K_LLX,
  K_HEX_PAIR, K_F, K_LF, K_LLF, K_CHAR, K_QUOTED
};

// The conversion letter of an integer kind.
char integer_letter(Kind kind) { return "duxdux"[kind - K_D]; }

// What one scan did. `value` holds the bytes stored (only compared when the
// result is 1).
struct Outcome {
  int result;
  size_t consumed;
  int eof;
  std::string value;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.consumed == b.consumed && a.eof == b.eof &&
         (a.result != 1 || a.value == b.value);
}

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += (char)c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{result " << o.result << ", consumed " << o.consumed << ", eof "
            << o.eof << ", value " << printable(o.value) << "}";
}

template <typename T>
std::string bytes_of(const T& v, size_t n = sizeof(T)) {
  return std::string((const char*)&v, n);
}

// The conversion text; `width` is the field width of the integers and the
// length of the quoted string.
std::string conversion(Kind kind, int width) {
  switch (kind) {
    case K_D:
      return "%" + std::to_string(width) + "ld";
    case K_U:
      return "%" + std::to_string(width) + "lu";
    case K_X:
      return "%" + std::to_string(width) + "lx";
    case K_LLD:
      return "%" + std::to_string(width) + "lld";
    case K_LLU:
      return "%" + std::to_string(width) + "llu";
    case K_LLX:
      return "%" + std::to_string(width) + "llx";
    case K_HEX_PAIR:
      return "%2x";
    case K_F:
      return "%f";
    case K_LF:
      return "%lf";
    case K_LLF:
      return "%Lf";
    case K_CHAR:
      return " %c";
    case K_QUOTED:
      return " \"%n%" + std::to_string(width) + "[^\"]%n";
  }
  return "";
}

// The C library's side, on a stream over a copy of the text.
Outcome library_scan(Kind kind, int width, const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  // fmemopen of no bytes is not a plain empty stream everywhere.
  FILE* f = text.empty() ? tmpfile() : fmemopen(copy.data(), copy.size(), "r");
  std::string conv = conversion(kind, width);
  const char* c = conv.c_str();
  Outcome o = {};
  union {
    long l;
    long long ll;
    unsigned u;
    float f;
    double d;
    long double ld;
    char ch;
  } v;
  memset(&v, 0, sizeof v);
  std::vector<char> str(kind == K_QUOTED ? width + 2 : 1, '\x7f');
  int before = -1, after = -1;
  switch (kind) {
    case K_D:
    case K_U:
    case K_X:
      o.result = fscanf(f, c, &v.l);
      o.value = bytes_of(v.l);
      break;
    case K_LLD:
    case K_LLU:
    case K_LLX:
      o.result = fscanf(f, c, &v.ll);
      o.value = bytes_of(v.ll);
      break;
    case K_HEX_PAIR:
      o.result = fscanf(f, c, &v.u);
      o.value = bytes_of(v.u);
      break;
    case K_F:
      o.result = fscanf(f, c, &v.f);
      o.value = bytes_of(v.f);
      break;
    case K_LF:
      o.result = fscanf(f, c, &v.d);
      o.value = bytes_of(v.d);
      break;
    case K_LLF:
      o.result = fscanf(f, c, &v.ld);
      o.value = bytes_of(v.ld, 10);
      break;
    case K_CHAR:
      o.result = fscanf(f, c, &v.ch);
      o.value = bytes_of(v.ch);
      break;
    case K_QUOTED:
      o.result = fscanf(f, c, &before, str.data(), &after);
      if (o.result == 1) o.value = std::string(str.data(), after - before + 1);
      break;
  }
  o.eof = feof(f) != 0;
  clearerr(f);
  size_t rest = 0;
  while (getc(f) != EOF) ++rest;
  o.consumed = text.size() - rest;
  fclose(f);
  return o;
}

// Our side. The InStream's buffer holds the first `split` bytes of the text
// and the rest waits in the file, so the first refill comes at `split`.
Outcome our_scan(Kind kind, int width, const std::string& text, size_t split) {
  TestInput input(text.substr(split));
  InStream* in = &input.in;
  memcpy(in->data, text.data(), split);
  in->end = split;
  Outcome o = {};
  ScannedInteger n = {7, 7, 7};
  unsigned u = 0;
  float f = 0;
  double d = 0;
  long double ld = 0;
  int ch = 0;
  std::vector<char> str(kind == K_QUOTED ? width + 2 : 1, '\x7f');
  int64_t taken = -1;
  switch (kind) {
    case K_D:
    case K_U:
    case K_X:
    case K_LLD:
    case K_LLU:
    case K_LLX: {
      char letter = integer_letter(kind);
      o.result = scan_integer(in, width, letter, &n);
      o.value = bytes_of(stored_integer(letter, n));
      break;
    }
    case K_HEX_PAIR:
      o.result = scan_hex_pair(in, &u);
      o.value = bytes_of(u);
      break;
    case K_F:
      o.result = scan_float(in, &f);
      o.value = bytes_of(f);
      break;
    case K_LF:
      o.result = scan_double(in, &d);
      o.value = bytes_of(d);
      break;
    case K_LLF:
      o.result = scan_long_double(in, &ld);
      o.value = bytes_of(ld, 10);
      break;
    case K_CHAR:
      o.result = scan_char(in, &ch);
      o.value = bytes_of((char)ch);
      break;
    case K_QUOTED:
      o.result = scan_quoted_string(in, width, str.data(), &taken);
      // The text and its terminating zero.
      if (o.result == 1) o.value = std::string(str.data(), taken + 1);
      break;
  }
  o.eof = in->eof;
  o.consumed = (size_t)in_tell(in);
  return o;
}

void expect_same(Kind kind, int width, const std::string& text, size_t split) {
  Outcome want = library_scan(kind, width, text);
  Outcome got = our_scan(kind, width, text, split);
  EXPECT_EQ(want, got) << conversion(kind, width) << " on \""
                       << printable(text.substr(0, 200)) << "\" ("
                       << text.size() << " bytes), split at " << split;
}

// Each text under the conversion, with the buffer ending at every point.
void expect_same_all_splits(Kind kind, int width,
                            const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    for (size_t split = 0; split <= text.size(); ++split) {
      expect_same(kind, width, text, split);
    }
  }
}

const std::vector<std::string> integer_texts = {
    "",
    "   ",
    " \t\n\v\f\r42",
    "-",
    "+",
    "-x",
    "+-1",
    "--1",
    "0",
    "-0",
    "0x",
    "0X",
    "0x41",
    "0X4g",
    "0xg",
    "-0x1f",
    "+0xFF ",
    "00x1",
    "0x0x",
    "1234567",
    "-1234 5",
    "12a",
    "ab",
    "AbCdEf9",
    "fff",
    "g",
    "\0"s,
    "7\0"s,
    "18446744073709551615",
    "18446744073709551616",
    "-18446744073709551615",
    "-18446744073709551616",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "ffffffffffffffff",
    "10000000000000000",
    "-ffffffffffffffff",
    "99999999999999999999999",
    std::string(100, '9'),
    std::string(100, '0') + "7",
};

TEST(ScanInteger, MatchesLibraryAtEveryWidthAndSplit) {
  for (Kind kind : {K_D, K_U, K_X, K_LLD, K_LLU, K_LLX}) {
    for (int width : {1, 2, 3, 4, 5, 11, 20, 21, 25, INT_MAX}) {
      SCOPED_TRACE(conversion(kind, width));
      expect_same_all_splits(kind, width, integer_texts);
    }
  }
}

TEST(ScanHexPair, MatchesLibraryAtEverySplit) {
  expect_same_all_splits(
      K_HEX_PAIR, 2,
      {"", " ", "41", "4142", "414", " \n41 zz", "0x41", "0X", "0xz", "-1",
       "+ff", "-", "-g", "00", "a", "G1", "\r\n\t\v\f 7f", "-0x1"});
}

// The prefix and sign rules that the record writer's widths meet; written out
// so that a change in the library would show here too.
struct IntegerCase {
  const char* conv_letter_width;  // for the trace only
  int width;
  char letter;
  const char* text;
  int want_result;
  int64_t want_value;
  size_t want_consumed;
  int want_eof;
};

const IntegerCase integer_cases[] = {
    {"%2lx", 2, 'x', "0x41", 1, 0, 2, 0},  // the prefix fills the width
    {"%1lx", 1, 'x', "0x41", 1, 0, 1, 0},  // no room for the x
    {"%3lx", 3, 'x', "0x41", 1, 4, 3, 0},
    {"%lx", 8, 'x', "0xg", 1, 0, 2, 0},  // "0x" alone is zero
    {"%2lx", 2, 'x', "-0x1f", 1, 0, 2, 0},
    {"%1ld", 1, 'd', "-5", 0, 0, 1, 0},   // a sign alone fails
    {"%2ld", 2, 'd', "-5", 1, -5, 2, 1},  // the look past the end
    {"%3lu", 3, 'u', "1234", 1, 123, 3, 0},
    {"%3lu", 3, 'u', "-1", 1, -1, 2, 1},
    {"%4ld", 4, 'd', "0x10", 1, 0, 1, 0},  // no prefix in decimal
};

TEST(ScanInteger, PrefixAndSignCases) {
  for (const IntegerCase& c : integer_cases) {
    SCOPED_TRACE(std::string(c.conv_letter_width) + " on " + c.text);
    TestInput input(c.text);
    ScannedInteger v;
    EXPECT_EQ(c.want_result, scan_integer(&input.in, c.width, c.letter, &v));
    if (c.want_result == 1) {
      EXPECT_EQ((uint64_t)c.want_value, stored_integer(c.letter, v));
    }
    EXPECT_EQ((int64_t)c.want_consumed, in_tell(&input.in));
    EXPECT_EQ(c.want_eof, input.in.eof);
  }
}

const std::vector<std::string> float_texts = {
    "",
    " ",
    "1",
    "-1.5",
    "+.5",
    ".",
    "-.",
    ".x",
    "-",
    "-x",
    "+-1",
    "1e",
    "1e+",
    "1e-x",
    "1E5",
    "1e5e",
    "1.5.3",
    "e5",
    "+.e",
    "1.e3",
    ".e3",
    "0",
    "00.10",
    "0x",
    "0X1",
    "0x.",
    "-0x.",
    "0x.g",
    "0x.8",
    "0xp3",
    "0x1p",
    "0x1P-3",
    "0x1.8p1",
    "0x1e",
    "0x1e+2",
    "0xg",
    "00x1",
    "in",
    "inx",
    "inf",
    "INF",
    "infi",
    "infx",
    "infinit",
    "infinitx",
    "infinity",
    "-Infinity9",
    "n",
    "na",
    "nx",
    "nan",
    "NaN",
    "-nan",
    "nan(12)",
    "nanx",
    "1e999999",
    "1e-999999",
    "-0",
    "3.4028235e38",
    "3.4028236e38",
    "1.17549435e-38",
    "1.4e-45",
    "7e-46",
    "2.4703282292062327e-324",
    "1.797693134862316e308",
    "1.18973149535723176502e4932",
    "3.6451995318824746e-4951",
    "0.1000000000000000055511151231257827021181583404541015625",
    "4\0"s,
    "1\x01",
    "1e\0"s,
};

TEST(ScanFloating, MatchesLibraryAtEverySplit) {
  for (Kind kind : {K_F, K_LF, K_LLF}) {
    SCOPED_TRACE(conversion(kind, 0));
    expect_same_all_splits(kind, 0, float_texts);
  }
}

// Decimal digits of n * 5^k, for building exact halfway points.
std::string times_power_of_five(uint64_t n, int k) {
  std::vector<uint32_t> limbs;  // base 1e9, least significant first
  while (n != 0) {
    limbs.push_back((uint32_t)(n % 1000000000));
    n /= 1000000000;
  }
  for (int i = 0; i < k; ++i) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      uint64_t x = (uint64_t)limb * 5 + carry;
      limb = (uint32_t)(x % 1000000000);
      carry = x / 1000000000;
    }
    if (carry != 0) limbs.push_back((uint32_t)carry);
  }
  std::string digits = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    char part[16];
    snprintf(part, sizeof part, "%09u", limbs[i]);
    digits += part;
  }
  return digits;
}

// odd * 2^-16446 for an odd number below 2^64: a point halfway between two
// neighbouring subnormal long doubles (or, for 2^64 - 1, between the largest
// subnormal and the smallest normal one), written as "0.000...ddd" with over
// 11000 significant digits, all of which the rounding needs.
std::string long_double_halfway(uint64_t odd) {
  std::string digits = times_power_of_five(odd, 16446);
  return "0." + std::string(16446 - digits.size(), '0') + digits;
}

TEST(ScanFloating, LongTextsKeepTheirValue) {
  // A tie rounds to the even neighbour: up from 2^63 - 1, down from 2^63 - 2.
  // A nonzero digit far behind the tie, past every digit kept, must still
  // round it up; one digit less at the end must round it down.
  std::string tie_up = long_double_halfway(UINT64_MAX);
  std::string tie_down = long_double_halfway(UINT64_MAX - 2);
  std::string far_one = std::string(20000, '0') + "1";
  std::string many(100000, '7');
  std::vector<std::string> texts = {
      "1" + std::string(100000, '0') + "e-100000",
      "0." + std::string(100000, '0') + "1e100001",
      "-" + std::string(100000, '0') + "." + std::string(100000, '0'),
      many,
      "." + many + "e-99999",
      many + "." + many + "x",
      "1e" + std::string(100000, '0') + "5",
      "0x" + std::string(30000, 'f') + "p-120000",
      "0x." + std::string(30000, '0') + "1p120001",
      "0x1" + std::string(30000, '0') + "1p-120000",
      "1e-" + std::string(30, '9'),
      "0e" + std::string(30, '9'),
  };
  for (const std::string& tie : {tie_up, tie_down}) {
    std::string below = tie;
    below.back() = (char)(below.back() - 1);  // a tie ends in 5
    texts.push_back(tie);
    texts.push_back(tie + std::string(20000, '0'));
    texts.push_back(tie + far_one);
    texts.push_back(below + std::string(20000, '9'));
  }
  for (Kind kind : {K_F, K_LF, K_LLF}) {
    for (const std::string& text : texts) {
      expect_same(kind, 0, text, 0);
      expect_same(kind, 0, text, text.size() / 2);
    }
  }
  // The cases above do tell the neighbours apart.
  EXPECT_NE(library_scan(K_LLF, 0, tie_down).value,
            library_scan(K_LLF, 0, tie_down + far_one).value);
  std::string below_up = tie_up;
  below_up.back() = (char)(below_up.back() - 1);
  EXPECT_NE(library_scan(K_LLF, 0, tie_up).value,
            library_scan(K_LLF, 0, below_up).value);
}

TEST(ScanChar, MatchesLibraryAtEverySplit) {
  expect_same_all_splits(
      K_CHAR, 1,
      {"", " ", " \t\r\n\v\fx", "\0"s, "\x08\n", "\"", "\xff", "ab"});
}

TEST(ScanQuotedString, MatchesLibraryAtEverySplit) {
  const std::vector<std::string> texts = {
      "",
      "  ",
      "\"",
      "  \"",
      "\"\"",
      "x\"a\"",
      "\"a\"",
      "\"abc\"",
      "\"abcd\"",
      "\"abc",
      "\n\t\"a b\tc\"d",
      "\"a\0b\"c"s,
      "\"\0\"x"s,
      "\"" + std::string(1500, 'q') + "\"",
  };
  for (int n : {1, 2, 3, 4, 1040}) {
    SCOPED_TRACE(n);
    expect_same_all_splits(K_QUOTED, n, texts);
  }
}

// Random texts from pieces that matter to the conversions.
std::string random_text(std::mt19937_64* rng,
                        const std::vector<std::string>& pieces) {
  std::string text;
  int count = (int)((*rng)() % 7);
  for (int i = 0; i < count; ++i) text += pieces[(*rng)() % pieces.size()];
  return text;
}

TEST(TextScan, RandomTextsMatchLibrary) {
  const std::vector<std::string> number_pieces = {
      " ",
      "\t",
      "\n",
      "\v",
      "\f",
      "\r",
      "-",
      "+",
      "0",
      "0x",
      "0X",
      "1",
      "7",
      "9",
      "a",
      "F",
      "e",
      "E",
      "p",
      "P",
      ".",
      "g",
      "z",
      "\0"s,
      "\"",
      "in",
      "inf",
      "infinity",
      "nan",
      "na",
      "(",
      "123456789",
      std::string(100, '5'),
      "18446744073709551616",
      "9223372036854775808",
  };
  const std::vector<std::string> string_pieces = {
      " ", "\n", "\"", "a", "bc", "\0"s, "\x08", std::string(50, 's'),
  };
  int rounds = getenv("QJ_LONG_DIFF") != nullptr ? 400000 : 4000;
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < rounds; ++i) {
    Kind kind = (Kind)(rng() % (K_QUOTED + 1));
    int width = kind <= K_LLX ? 1 + (int)(rng() % 25) : 0;
    if (kind == K_QUOTED) width = 1 + (int)(rng() % 60);
    std::string text =
        random_text(&rng, kind == K_QUOTED ? string_pieces : number_pieces);
    expect_same(kind, width, text, rng() % (text.size() + 1));
    if (HasFailure()) break;
  }
}

}  // namespace

namespace {

// The window scans decide texts whose following character is in the buffer
// already: each case runs with the whole text held, behind a character that
// ends the value, and the window scan's own answer, where it gives one, is
// held against the library's as well.
const std::vector<std::string> value_ends = {" ", "\n", "x", "9", "."};

void expect_window_agrees(Kind kind, int width, const std::string& text) {
  expect_same(kind, width, text, text.size());
  Outcome want = library_scan(kind, width, text);
  TestInput input("");
  InStream* in = &input.in;
  memcpy(in->data, text.data(), text.size());
  in->end = text.size();
  Outcome got = {};
  if (kind <= K_LLX) {
    ScannedInteger n;
    char letter = integer_letter(kind);
    got.result =
        scan_integer_in_window(in, width, letter == 'x' ? 16 : 10, &n);
    got.value = bytes_of(stored_integer(letter, n));
  } else if (kind == K_F) {
    float f;
    got.result = scan_floating_in_window(in, &f);
    got.value = bytes_of(f);
  } else {
    double d;
    got.result = scan_floating_in_window(in, &d);
    got.value = bytes_of(d);
  }
  if (got.result == SCAN_UNDECIDED) {
    EXPECT_EQ(0u, in->next) << "an undecided scan moved the stream";
    return;
  }
  got.consumed = in->next;
  got.eof = in->eof;
  EXPECT_EQ(want, got) << "window scan, " << conversion(kind, width)
                       << " on \"" << printable(text) << "\"";
}

TEST(WindowScan, IntegersAgreeWithLibrary) {
  for (Kind kind : {K_D, K_U, K_X, K_LLD, K_LLU, K_LLX}) {
    for (int width : {1, 2, 3, 4, 5, 11, 15, 16, 19, 20, 25, INT_MAX}) {
      for (const std::string& text : integer_texts) {
        for (const std::string& end : value_ends) {
          expect_window_agrees(kind, width, text + end);
          expect_window_agrees(kind, width, "  " + text + end + "1 2");
        }
      }
    }
  }
}

TEST(WindowScan, DecimalFloatsAgreeWithLibrary) {
  for (Kind kind : {K_F, K_LF}) {
    for (const std::string& text : float_texts) {
      for (const std::string& end : value_ends)
        expect_window_agrees(kind, 0, text + end);
    }
  }
  // Random plain decimal texts: digits around a point, exponents that reach
  // the subnormals, the overflow and the halfway points of long digit runs.
  const char* const pieces[] = {"0", "1", "5", "9", "49999999999",
                                "50000000001", "1175494", "2250738585072014",
                                "."};
  const char* const exponents[] = {"", "e", "e-", "E+", "e3", "e-38", "e-45",
                                   "e-46", "e38", "e39", "e-308", "e-324",
                                   "e308", "e309", "e+0"};
  std::mt19937_64 rng(7177);
  int rounds = getenv("QJ_LONG_DIFF") != nullptr ? 200000 : 3000;
  for (int i = 0; i < rounds && !HasFailure(); ++i) {
    std::string text = " "s.substr(0, rng() % 2) + "-+"s.substr(rng() % 3, 1);
    int count = 1 + (int)(rng() % 6);
    for (int k = 0; k < count; ++k) text += pieces[rng() % 9];
    text += exponents[rng() % 15];
    text += value_ends[rng() % value_ends.size()];
    expect_window_agrees(rng() % 2 ? K_F : K_LF, 0, text);
  }
}

TEST(WindowScan, DecidesTheDumpsCommonTexts) {
  const struct {
    const char* text;
    int width;
    int base;
  } integers[] = {{"ce0a b9d2", 4, 16}, {" -6686 ", 6, 10}, {"0x7f ", 4, 16}};
  for (const auto& c : integers) {
    InStream in;
    in_open_memory(&in, c.text, strlen(c.text));
    ScannedInteger n;
    EXPECT_EQ(1, scan_integer_in_window(&in, c.width, c.base, &n)) << c.text;
  }
  for (const char* text : {"135.45 ", "-946420.545\n", "1.5e+10 "}) {
    InStream in;
    in_open_memory(&in, text, strlen(text));
    double d;
    EXPECT_EQ(1, scan_floating_in_window(&in, &d)) << text;
    EXPECT_EQ(strtod(text, nullptr), d) << text;
  }
}

}  // namespace

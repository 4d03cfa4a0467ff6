// record_export_test.cc - --json and --csv read by Python's json and csv
// modules, each value compared with what struct.unpack (or, for the six- and
// ten-byte reals, an exact decoding kept in the script) makes of the same
// bytes; integers by their exact text, 64-bit ones too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "python_check.h"

namespace {

// Walks the data file by a layout of its own (one token per value, as the
// record format reads them) and checks every line of qj's output against
// it; prints "ok", or what differs. Tokens: struct codes with their byte
// order ("<b", ">H", "<q", "<e", "<f"), "t"/"T" signed/unsigned 24-bit little-endian,
// "r" a six-byte real, "D" a ten-byte float, "G" one with two pad bytes,
// "c" a character, "uc" a two-byte character, "pN" a string after a length
// byte in a field of N, "z" a zero-terminated string, "usN" two-byte units
// after a two-byte length in a field of N units. A record the data cuts
// must come out as {"cut": HEX, "offset": N} (or cut,N,HEX).
const char* const checker = R"PY(
import codecs, csv, io, json, struct, sys
from fractions import Fraction

data = open(sys.argv[1], 'rb').read()
style = sys.argv[2]
layout = sys.argv[3].split()
text = open(sys.argv[4], 'rb').read()

def fail(message):
    print(message)
    sys.exit(0)

def real48(b):
    if b[0] == 0:
        return Fraction(0)
    frac = int.from_bytes(b[1:6], 'little') & ((1 << 39) - 1)
    value = Fraction((1 << 39) + frac, 1 << 39) * Fraction(2) ** (b[0] - 129)
    return -value if b[5] & 0x80 else value

def f80(b):
    mantissa = int.from_bytes(b[0:8], 'little')
    top = int.from_bytes(b[8:10], 'little')
    exponent = top & 0x7fff
    sign = -1 if top & 0x8000 else 1
    if exponent == 0x7fff:
        return 'nan' if mantissa & ((1 << 63) - 1) else ('inf' if sign > 0 else '-inf')
    e = max(exponent, 1) - 16383 - 63
    return sign * Fraction(mantissa) * Fraction(2) ** e, Fraction(2) ** e

# A two-byte string as its UTF-16, each unpaired surrogate U+FFFD.
def units_text(units):
    return b''.join(struct.pack('<H', u) for u in units).decode('utf-16-le', 'replace')

# A byte string as its UTF-8, each byte that is no part of valid UTF-8 the
# character of its value.
codecs.register_error('byte_value', lambda e: (
    ''.join(chr(b) for b in e.object[e.start:e.end]), e.end))
def bytes_text(values):
    return bytes(values).decode('utf-8', 'byte_value')

def string_text(kind, want):
    return units_text(want) if kind == 'str' else bytes_text(want)

def digits(text):
    mantissa = text.lstrip('-').split('e')[0].replace('.', '').lstrip('0')
    return len(mantissa.rstrip('0')) or 1

def packed(kind, value):
    # A half refuses what is beyond its range: that does not read back.
    try:
        return struct.pack(kind, value)
    except OverflowError:
        return None

def check_float(kind, got, raw):
    # got is the number's text (or a special string); raw its bytes.
    if kind in ('<e', '>e', '<f', '>f', '<d', '>d'):
        value = struct.unpack(kind, raw)[0]
        if value != value:
            return got == 'nan'
        if value in (float('inf'), float('-inf')):
            return got == ('inf' if value > 0 else '-inf')
        if got in ('nan', 'inf', '-inf'):
            return False
        # What a reader makes of it: json.loads reads "3" as an integer.
        read = json.loads(got) if style == 'json' else float(got)
        if packed(kind, read) != raw:
            return False
        # The shortest: one digit fewer does not read back (a whole number
        # may also be written out in full, when that is no longer).
        d = digits(got)
        return d == 1 or ('.' not in got and 'e' not in got) or packed(kind, float('%.*g' % (d - 1, value))) != raw
    if kind == 'r':
        return float(got) == float(real48(raw))
    decoded = f80(raw)
    if isinstance(decoded, str):
        return got == decoded
    exact, ulp = decoded
    if exact == 0:
        return float(got) == 0 and got.startswith('-') == (raw[9] >= 0x80)
    return abs(Fraction(got) - exact) * 2 <= ulp

def expected_record(pos):
    values = []  # (kind, expected) pairs
    for token in layout:
        if token in ('<b', '<B', '<h', '>H', '<h', '<i', '>I', '<I', '>i', '<H', '>h',
                     '<q', '>q', '<Q', '>Q'):
            n = struct.calcsize(token)
            if pos + n > len(data): return None, pos
            values.append(('int', struct.unpack(token, data[pos:pos + n])[0])); pos += n
        elif token in ('t', 'T'):
            if pos + 3 > len(data): return None, pos
            values.append(('int', int.from_bytes(data[pos:pos + 3], 'little', signed=token == 't'))); pos += 3
        elif token in ('<e', '>e', '<f', '>f', '<d', '>d', 'r', 'D', 'G'):
            n = {'r': 6, 'D': 10, 'G': 10}.get(token) or struct.calcsize(token)
            if pos + n > len(data): return None, pos
            values.append((token if token != 'G' else 'D', data[pos:pos + n])); pos += n
            if token == 'G': pos += 2
        elif token == 'c':
            values.append(('bytes', [data[pos]])); pos += 1
        elif token == 'uc':
            values.append(('str', [struct.unpack('<H', data[pos:pos + 2])[0]])); pos += 2
        elif token.startswith('p'):
            field = int(token[1:]); n = data[pos]
            values.append(('bytes', list(data[pos + 1:pos + 1 + n]))); pos += 1 + field
        elif token == 'z':
            end = data.index(0, pos)
            values.append(('bytes', list(data[pos:end]))); pos = end + 1
        elif token.startswith('us'):
            field = int(token[2:]); n = struct.unpack('<H', data[pos:pos + 2])[0]
            units = list(struct.unpack('<%dH' % n, data[pos + 2:pos + 2 + 2 * n]))
            values.append(('str', units)); pos += 2 + 2 * field
        else:
            fail('bad token ' + token)
    return values, pos

# Valid UTF-8 throughout, whatever the bytes.
text.decode('utf-8')
if style == 'json':
    lines = text.split(b'\n')
    if lines[-1] != b'': fail('no line end after the last line')
    rows = []
    for line in lines[:-1]:
        # Numbers as their text, to check them exactly.
        rows.append(json.loads(line, parse_float=lambda s: ('num', s),
                               parse_int=lambda s: ('num', s)))
else:
    if text and not text.endswith(b'\r\n'): fail('rows do not end with CR LF')
    rows = list(csv.reader(io.StringIO(text.decode('utf-8'), newline='')))

pos = 0
for i, row in enumerate(rows):
    values, next_pos = expected_record(pos)
    if values is None:
        # The data ends inside this record: it must be the last, shown cut.
        if i != len(rows) - 1: fail('cut record %d is not the last' % i)
        if style == 'json':
            if not isinstance(row, dict) or sorted(row) != ['cut', 'offset']:
                fail('row %d: %r is not a cut record' % (i, row))
            hex_text, offset = row['cut'], row['offset']
            if offset != ('num', str(pos)): fail('row %d: offset %r' % (i, offset))
        else:
            if len(row) != 3 or row[0] != 'cut' or row[1] != str(pos):
                fail('row %d: %r is not a cut record at %d' % (i, row, pos))
            hex_text = row[2]
        if bytes.fromhex(hex_text) != data[pos:]: fail('cut bytes differ')
        pos = len(data)
        break
    if len(row) != len(values): fail('row %d: %r has %d values' % (i, row, len(row)))
    for got, (kind, want) in zip(row, values):
        if style == 'json':
            if kind in ('str', 'bytes'):
                if got != string_text(kind, want): fail('row %d: %r, not %r' % (i, got, want))
                continue
            if isinstance(got, tuple): got = got[1]
            elif kind == 'int' or got not in ('nan', 'inf', '-inf'):
                fail('row %d: %r is not a number' % (i, got))
        elif kind in ('str', 'bytes'):
            if got != string_text(kind, want): fail('row %d: %r, not %r' % (i, got, want))
            continue
        if kind == 'int':
            if got != str(want): fail('row %d: %s, not %d' % (i, got, want))
        elif not check_float(kind, got, want):
            fail('row %d: %s does not read back as %s %s' % (i, got, kind, want.hex()))
    pos = next_pos
if pos != len(data): fail('records stop at %d of %d bytes' % (pos, len(data)))
print('ok')
)PY";

std::string check(const std::string& data, const std::string& style,
                  const std::string& layout, const std::string& output) {
  return run_python_checker(checker, data, style, layout, output);
}

void put_le(std::string* s, uint64_t value, int n) {
  for (int i = 0; i < n; ++i) s->push_back((char)(value >> (8 * i)));
}

// Random integers and floats of every integer width, both byte orders, with
// a cut record at the end; random bits make NaNs, infinities, subnormals and
// negative zeros often enough.
std::string random_numbers() {
  std::mt19937_64 random(2026);
  std::string data;
  for (int record = 0; record < 400; ++record) {
    for (int i = 0; i < 32; ++i) data.push_back((char)random());
    // The float is bytes 20 to 23, little-endian; the double 24 to 31,
    // big-endian.
    char* r = &data[data.size() - 32];
    if (record % 7 == 0) {  // -0 and -0
      memcpy(r + 20, "\x00\x00\x00\x80", 4);
      memcpy(r + 24, "\x80\x00\x00\x00\x00\x00\x00\x00", 8);
    }
    if (record % 11 == 0) {  // inf and -inf
      memcpy(r + 20, "\x00\x00\x80\x7f", 4);
      memcpy(r + 24, "\xff\xf0\x00\x00\x00\x00\x00\x00", 8);
    }
    if (record % 13 == 0) {  // 3 and 0.1 (whole numbers and short ones)
      memcpy(r + 20, "\x00\x00\x40\x40", 4);
      memcpy(r + 24, "\x3f\xb9\x99\x99\x99\x99\x99\x9a", 8);
    }
  }
  data += "\x01\x02\x03\x04\x05\x06\x07";  // the record the data cuts
  return data;
}

// Six-byte reals and ten-byte floats: random fractions at exponents of
// their whole range, zeros, and infinities and a NaN of the ten-byte kind.
std::string random_reals() {
  std::mt19937_64 random(7);
  std::string data;
  for (int record = 0; record < 300; ++record) {
    // r: the exponent byte, 39 bits of fraction, the sign bit.
    uint64_t fraction = random() & ((1ull << 39) - 1);
    uint64_t sign = random() & 1;
    int exponent = record % 50 == 0 ? 0 : (int)(random() % 255) + 1;
    data.push_back((char)exponent);
    put_le(&data, fraction | sign << 39, 5);
    // D and G: the mantissa with its integer bit, the sign and exponent.
    for (int k = 0; k < 2; ++k) {
      uint64_t mantissa = random() | 1ull << 63;
      uint64_t top = (random() & 0x8000) | (16383 - 4000 + random() % 8000);
      if (record % 40 == 1) top = 0x7fff, mantissa = 1ull << 63;  // infinity
      if (record % 40 == 2) top = 0xffff, mantissa = 3ull << 62;  // a NaN
      if (record % 40 == 3) top = 0x8000, mantissa = 0;           // -0
      put_le(&data, mantissa, 8);
      put_le(&data, top, 2);
      if (k == 1) put_le(&data, 0xabcd, 2);  // the pad bytes of G
    }
  }
  return data;
}

// Characters and strings with every kind of unit: quotation marks,
// backslashes, commas, control characters, bytes above 127, and two-byte
// units with a surrogate pair and an unpaired half.
std::string strings_data() {
  std::string data;
  // Byte strings with UTF-8 (two to four bytes a character), and bytes
  // that are no part of valid UTF-8: stray, cut short, overlong, a
  // surrogate, past U+10FFFF.
  const std::string texts[] = {"plain", "a \"q\"", "b\\s", "a, b",
                               "t\tn\nc\r", "\x01\x7f\xe9\xff", "",
                               "caf\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x98\x80",
                               "\xe2\x82x\xc3", "\xc0\xaf\xed\xa0\x80",
                               "\xf4\x90\x80\x80\xf0", "\x80\xbf\xf8\xe0\x9f"};
  int k = 0;
  for (const std::string& t : texts) {
    for (int c = 0; c < 8; ++c) {
      data.push_back((char)(k * 37 + c * 29));  // c: any byte
      put_le(&data, (uint64_t)(k * 9000 + c * 1111) & 0xffff, 2);  // uc
      data.push_back((char)t.size());  // 8p
      data += t + std::string(8 - t.size(), '\x55');
      data += t;  // z
      data.push_back('\0');
      static const uint16_t units[][3] = {{0x263a, 0x41, 0x22},
                                          {0xd83d, 0xde00, 0x5c},
                                          {0xdc00, 0x0a, 0xe9},
                                          {0xd800, 0x42, 0x2c}};
      const uint16_t* u = units[(k + c) % 4];
      int n = (k + c) % 4;  // 4us: 0 to 3 units
      put_le(&data, (uint64_t)n, 2);
      for (int i = 0; i < 4; ++i) put_le(&data, i < n ? u[i] : 0x3f3f, 2);
      ++k;
    }
  }
  return data;
}

// Zero-terminated strings of every byte value: each after and before
// others (a lead byte with the continuation bytes at its edges, then a
// stray one), and all of them in a row.
std::string every_byte_strings() {
  std::string data;
  for (int b = 1; b < 256; ++b) {
    for (const char* after : {"A", "\x80", "\xbf", "\x80\x80\x80", "\xa0\x80"}) {
      data.push_back((char)b);
      data += after;
      data.push_back((char)b);
      data.push_back('\0');
    }
  }
  for (int b = 1; b < 256; ++b) data.push_back((char)b);
  data.push_back('\0');
  return data;
}

// Every 16-bit value once, lowest first.
std::string every_word() {
  std::string data;
  for (uint32_t value = 0; value < 1u << 16; ++value) put_le(&data, value, 2);
  return data;
}

void put_be(std::string* s, uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i) s->push_back((char)(value >> (8 * i)));
}

// The 64-bit values that break a conversion: zero, the ends of both
// ranges, the powers of two and their neighbours (2^53 + 1 is the first a
// double does not hold), ten digits of 10^19, and random ones.
std::vector<uint64_t> edge_quads() {
  std::vector<uint64_t> values = {0, UINT64_MAX, 1ull << 63, (1ull << 63) - 1,
                                  (1ull << 53) + 1, 10000000000000000000ull,
                                  9999999999999999999ull,
                                  0x0123456789abcdefull};
  for (int k = 0; k < 64; ++k) {
    values.push_back(1ull << k);
    values.push_back((1ull << k) - 1);
    values.push_back(0 - (1ull << k));  // -2^k as a signed quad
  }
  std::mt19937_64 random(64);
  for (int i = 0; i < 200; ++i) values.push_back(random() >> (random() % 64));
  return values;
}

// Each edge quad in all six fields of "-q;q;Q;~-q;~q;~Q", then a record
// the data cuts.
std::string quads_data() {
  std::string data;
  for (uint64_t value : edge_quads()) {
    for (int i = 0; i < 3; ++i) put_le(&data, value, 8);
    for (int i = 0; i < 3; ++i) put_be(&data, value, 8);
  }
  data += "\x01\x02\x03\x04\x05";
  return data;
}

// Halves (subnormals, the largest, infinities, NaNs, zeros of both signs)
// and quads beside a string, which takes the records off the fast path:
// "h;~h;~-q;Q;z".
std::string halves_and_quads_beside_strings() {
  static const uint16_t halves[] = {
      0x0000, 0x8000, 0x0001, 0x8001, 0x03ff, 0x0400, 0x3c00, 0xbc00,
      0x3555, 0x2e66, 0x7bff, 0xfbff, 0x7c00, 0xfc00, 0x7e00, 0xfd01};
  std::vector<uint64_t> quads = edge_quads();
  std::string data;
  for (size_t i = 0; i < quads.size(); ++i) {
    put_le(&data, halves[i % 16], 2);
    put_be(&data, halves[(i + 5) % 16], 2);
    put_be(&data, quads[i], 8);
    put_le(&data, quads[quads.size() - 1 - i], 8);
    data += std::string(i % 3, 'x') + '\0';
  }
  put_le(&data, 0x3c00, 2);  // a record the data cuts
  return data;
}

struct ExportCase {
  const char* name;
  std::string (*data)();
  const char* format;  // -r
  const char* layout;  // the checker's tokens for the same record
};

const ExportCase export_cases[] = {
    {"integers and floats", random_numbers, "-r-b;B;-w;~W;-t;T;-l;~L;f;~d",
     "<b <B <h >H t T <i >I <f >d"},
    {"six- and ten-byte reals", random_reals, "-rr;D;G", "r D G"},
    {"characters and strings", strings_data, "-rc;uc;8p;z;4us",
     "c uc p8 z us4"},
    {"strings of every byte", every_byte_strings, "-rz", "z"},
    {"every word, as hex words", every_word, "-r8W",
     "<H <H <H <H <H <H <H <H"},
    {"every word, signed and reversed", every_word, "-r~-w", ">h"},
    {"edge quads of every kind", quads_data, "-r-q;q;Q;~-q;~q;~Q",
     "<q <Q <Q >q >Q >Q"},
    {"every half", every_word, "-r8h", "<e <e <e <e <e <e <e <e"},
    {"every half, reversed", every_word, "-r~h", ">e"},
    {"halves and quads beside strings", halves_and_quads_beside_strings,
     "-rh;~h;~-q;Q;z", "<e >e >q <Q z"},
};

// jq reads every line of the JSON text of strings of any bytes and any
// units (lone surrogates among them), where it is installed.
TEST(RecordExport, JqReadsTheStrings) {
  if (system("jq --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "jq is not installed";
  CliRun run;
  run.args = {"--json", "-rc;uc;8p;z;4us", "data.bin"};
  run.files = {{"data.bin", strings_data()}};
  CliResult result = run_qj(run);
  ASSERT_EQ(0, result.status);
  char folder[] = "/tmp/qj_jq_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string base = folder;
  write_file(base + "/out.json", result.out);
  // jq stops at the first line it refuses, with a status of its own.
  std::string line = "jq -c . " + base + "/out.json 2>/dev/null | wc -l";
  int status = system(("jq -c . " + base + "/out.json >/dev/null 2>&1").c_str());
  FILE* pipe = popen(line.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char printed[64] = {};
  size_t n = fread(printed, 1, sizeof printed - 1, pipe);
  pclose(pipe);
  system(("rm -rf " + base).c_str());
  EXPECT_EQ(0, status);
  size_t lines = 0;
  for (char c : result.out) lines += c == '\n';
  EXPECT_EQ(std::to_string(lines) + "\n", std::string(printed, n));
}

TEST(RecordExport, PythonReadsTheSameValues) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  for (const ExportCase& c : export_cases) {
    for (const char* style : {"json", "csv"}) {
      SCOPED_TRACE(std::string(c.name) + " as " + style);
      std::string data = c.data();
      CliRun run;
      run.args = {std::string("--") + style, c.format, "data.bin"};
      run.files = {{"data.bin", data}};
      CliResult result = run_qj(run);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      EXPECT_EQ("ok", check(data, style, c.layout, result.out));
    }
  }
}

}  // namespace

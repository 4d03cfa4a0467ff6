// named_export_test.cc - --json and --csv of formats with names, read by
// Python's json module and csv.DictReader and compared, key by key, with
// what struct.unpack makes of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "python_check.h"

namespace {

// Walks the data by a layout of its own and checks qj's output against it;
// prints "ok" or what differs. The layout is a list of "KEY:CODE:COUNT":
// CODE a struct code with its byte order, "pN" a string after a length byte
// in a field of N, "c" a character, "i" ignored bytes (no KEY, no value).
// A run (COUNT above 1) is a JSON array, and the CSV columns KEY[1] to
// KEY[COUNT]. The record the data cuts at the end must come out as
// {"cut": HEX, "offset": N} (or cut,N,HEX).
const char* const checker = R"PY(
import csv, io, json, math, struct, sys

data = open(sys.argv[1], 'rb').read()
style = sys.argv[2]
layout = [t.split(':') for t in sys.argv[3].split()]
text = open(sys.argv[4], 'rb').read().decode('utf-8')

def fail(message):
    print(message)
    sys.exit(0)

def size(code, count):
    if code == 'i': return count
    if code[0] == 'p': return 1 + int(code[1:])
    if code == 'c': return count
    return struct.calcsize(code) * count

record = sum(size(c, int(n)) for _, c, n in layout)

def value(code, at):
    if code[0] == 'p':
        n = data[at]
        return data[at + 1:at + 1 + n].decode('ascii')
    if code == 'c':
        return chr(data[at])
    v = struct.unpack_from(code, data, at)[0]
    if isinstance(v, float) and math.isnan(v): return 'nan'
    if isinstance(v, float) and math.isinf(v): return 'inf' if v > 0 else '-inf'
    return v

# The record at `at` as (key, value) pairs, in order; a run is a list.
def expected(at):
    pairs = []
    for key, code, count in layout:
        count = int(count)
        if code == 'i':
            at += count
            continue
        one = 1 if code[0] == 'p' else size(code, 1)
        values = [value(code, at + k * one) for k in range(count if code[0] != 'p' else 1)]
        at += size(code, count)
        pairs.append((key, values if len(values) > 1 else values[0]))
    return pairs

def same(got, want, code):
    if isinstance(want, list):
        return isinstance(got, list) and len(got) == len(want) and all(
            same(g, w, code) for g, w in zip(got, want))
    if isinstance(want, float):
        # The shortest text that reads back to the same value of its type.
        return struct.pack(code, float(got)) == struct.pack(code, want)
    return got == want

codes = {key: code for key, code, _ in layout if code != 'i'}
records = len(data) // record
cut = len(data) % record

if style == 'json':
    lines = text.split('\n')
    if lines[-1] != '': fail('no line end')
    lines = lines[:-1]
    if len(lines) != records + (cut > 0): fail('%d lines' % len(lines))
    for r in range(records):
        got = json.loads(lines[r])
        want = expected(r * record)
        if list(got.keys()) != [k for k, _ in want]:
            fail('record %d keys %s' % (r, list(got.keys())))
        for key, w in want:
            if not same(got[key], w, codes[key]):
                fail('record %d %s: %r, not %r' % (r, key, got[key], w))
else:
    reader = csv.DictReader(io.StringIO(text, newline=''))
    header = []
    for key, code, count in layout:
        if code == 'i': continue
        n = int(count)
        header += [key] if n == 1 or code[0] == 'p' else ['%s[%d]' % (key, k) for k in range(1, n + 1)]
    if reader.fieldnames != header: fail('header %s' % reader.fieldnames)
    rows = list(reader)
    if len(rows) != records + (cut > 0): fail('%d rows' % len(rows))
    for r in range(records):
        row = rows[r]
        for key, w in expected(r * record):
            ws = w if isinstance(w, list) else [w]
            names = [key] if not isinstance(w, list) else ['%s[%d]' % (key, k) for k in range(1, len(ws) + 1)]
            for name, one in zip(names, ws):
                got = row[name]
                if isinstance(one, float):
                    ok = struct.pack(codes[key], float(got)) == struct.pack(codes[key], one)
                elif isinstance(one, int):
                    ok = int(got) == one
                else:
                    ok = got == str(one)
                if not ok: fail('record %d %s: %r, not %r' % (r, name, got, one))
    if cut:
        text_lines = text.split('\r\n')
        if text_lines[-2] != 'cut,%d,%s' % (records * record, data[records * record:].hex()):
            fail('cut row %r' % text_lines[-2])
if style == 'json' and cut:
    want = {'cut': data[records * record:].hex(), 'offset': records * record}
    if json.loads(lines[-1]) != want: fail('cut record %s' % lines[-1])
print('ok')
)PY";

std::string check(const std::string& data, const std::string& style,
                  const std::string& layout, const std::string& output) {
  return run_python_checker(checker, data, style, layout, output);
}

struct NamedCase {
  const char* what;
  const char* format;
  const char* layout;
  int record;  // bytes of one record
  int strings;  // the data holds a string field at this offset (-1: none)
};

// Numbers alone take the fast path of records at hand; a string or a
// character sends the record the general way. Both must key alike.
const NamedCase named_cases[] = {
    {"numbers", "-rid=w;count=l;price=f;rgb=3B;2i;-w;big=~q;d*2",
     "id:<H:1 count:<I:1 price:<f:1 rgb:B:3 _:i:2 _6:<h:1 big:>Q:1 _8:<d:1",
     41, -1},
    {"strings", "-rid=w;name=8p;tag=2c;price=d;~l",
     "id:<H:1 name:p8:1 tag:c:2 price:<d:1 _5:>I:1", 25, 2},
    {"one name", "-rh;2f;x=b", "_1:<e:1 _2:<f:2 x:B:1", 11, -1},
};

std::string named_data(const NamedCase& c) {
  std::mt19937_64 random(25);
  std::string data;
  for (int record = 0; record < 300; ++record) {
    for (int i = 0; i < c.record; ++i) data.push_back((char)random());
    if (c.strings >= 0) {
      char* s = &data[data.size() - c.record + c.strings];
      int n = (int)(random() % 9);
      s[0] = (char)n;
      for (int i = 1; i <= 8; ++i) s[i] = (char)('a' + random() % 26);
      // The two characters after the field: printable, so that they
      // compare as one character each.
      s[9] = (char)('A' + random() % 26);
      s[10] = (char)('A' + random() % 26);
    }
  }
  data += "\x01\x02\x03";  // a record cut short
  return data;
}

TEST(NamedExport, PythonReadsEachValueByItsName) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  for (const NamedCase& c : named_cases) {
    for (const char* style : {"json", "csv"}) {
      SCOPED_TRACE(std::string(c.what) + " as " + style);
      std::string data = named_data(c);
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

// The exact text: an ignored item has no key, a run is an array; several
// formats each start their CSV rows with their own header, and a format
// without names keeps its arrays and plain rows.
TEST(NamedExport, ExactText) {
  const std::string data("BM\x46\0\0\0\0\0\0\0\x36\0\0\0", 14);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--json", "-rmagic=2c;size=l;4i;pixels=l", "=1", "f"},
       "{\"magic\":[\"B\",\"M\"],\"size\":70,\"pixels\":54}\n"},
      {{"--json", "-r2c;l;4i;l", "f"}, "[\"B\",\"M\",70,54]\n"},
      {{"--csv", "-rm=2c;l;4i;p=l", "f"},
       "m[1],m[2],_2,p\r\n\"B\",\"M\",70,54\r\n"},
      {{"--csv", "-r2c;l;4i;l", "f"}, "\"B\",\"M\",70,54\r\n"},
      {{"--csv", "-rm=w", "-rl", "-rn=w;z=i;x=3b", "f"},
       "m\r\n19778\r\n70\r\nn,x[1],x[2],x[3]\r\n0,0,54,0\r\n0\r\n"},
      {{"--json", "-rm=w", "-rl", "-rn=w;z=i;x=3b", "f"},
       "{\"m\":19778}\n[70]\n{\"n\":0,\"x\":[0,54,0]}\n{\"m\":0}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    CliRun run;
    run.args = c.args;
    run.files = {{"f", data}};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.out, result.out);
  }
}

}  // namespace

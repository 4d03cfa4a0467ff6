// compare_test.cc - qj --compare held to a slow reference: a Python script
// that compares the two byte strings one byte at a time and reads records
// with struct.unpack, on random pairs with changes planted at the ends of
// blocks. The compare runs in the process with small blocks, and as the
// built qj with its own; then the messages and statuses of the command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "cli_run.h"
#include "python_check.h"
#include "driver/compare_run.h"
#include "format/format_parser.h"
#include "platform/out_stream.h"
#include "test_util.h"

using namespace std::string_literals;

namespace {

// argv: a b name_a name_b start count width [layout]. The layout is a list
// of formats, each "endian repeat item item ...", formats split by "|",
// each item "code:count:style" with a struct code and a style of the text
// the dump shows (int, hex2, hex4, hex8, float, skip).
const char reference[] = R"PY(
import math, struct, sys
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
names = [sys.argv[3], sys.argv[4]]
start, count, width = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
layout = None
if len(sys.argv) > 8:
    layout = []
    for f in sys.argv[8].split('|'):
        words = f.split()
        items = [w.split(':') for w in words[2:]]
        layout.append((words[0], int(words[1]),
                       [(c, int(n), s) for c, n, s in items]))
out = []
def hexes(bs):
    return ' '.join('%02x' % c for c in bs)
def change(x, y):
    if len(x) <= width:
        return hexes(x) + ' -> ' + hexes(y)
    return (hexes(x[:width]) + ' ... -> ' + hexes(y[:width]) +
            ' ... (%d bytes)' % len(x))
def text(endian, code, style, bs):
    v = struct.unpack(endian + code, bs)[0]
    if style == 'int': return str(v)
    if style.startswith('hex'): return '%0*x' % (int(style[3:]), v)
    if math.isnan(v): return '-nan' if math.copysign(1, v) < 0 else 'nan'
    t = '%.3f' % v
    if '.' in t: t = t.rstrip('0').rstrip('.')
    return t
group = sum(r * sum(struct.calcsize(e + c) * n for c, n, s in items)
            for e, r, items in layout) if layout else 1
limit = None if count < 0 else count * group
ra, rb = a[start:], b[start:]
if limit is not None: ra, rb = ra[:limit], rb[:limit]
common = min(len(ra), len(rb))
differ = runs = 0
if layout is None:
    i = 0
    while i < common:
        if ra[i] == rb[i]:
            i += 1
            continue
        j = i
        while j < common and ra[j] != rb[j]: j += 1
        out.append('%06x  %s' % (start + i, change(ra[i:j], rb[i:j])))
        differ += j - i
        runs += 1
        i = j
else:
    pos, record, last = 0, 1, 0
    while pos < common:
        for endian, repeat, items in layout:
            for p in range(repeat):
                size = sum(struct.calcsize(endian + c) * n for c, n, s in items)
                if pos >= common: break
                if pos + size > common:
                    if ra[pos:common] != rb[pos:common]:
                        out.append('%06x  record %d cut record: %s' % (
                            start + pos, record,
                            change(ra[pos:common], rb[pos:common])))
                        differ += 1
                        runs += record != last
                        last = record
                    pos = common
                    break
                at = pos
                for number, (code, n, style) in enumerate(items):
                    step = struct.calcsize(endian + code)
                    for k in range(n):
                        x, y = ra[at:at + step], rb[at:at + step]
                        if style != 'skip' and x != y:
                            tx = text(endian, code, style, x)
                            ty = text(endian, code, style, y)
                            place = ' (number %d)' % (k + 1) if n > 1 else ''
                            line = '%06x  record %d item %d%s: %s -> %s' % (
                                start + at, record, number + 1, place, tx, ty)
                            if tx == ty:
                                line += ' (%s -> %s)' % (hexes(x), hexes(y))
                            out.append(line)
                            differ += 1
                            runs += record != last
                            last = record
                        at += step
                pos += size
                record += 1
if len(ra) != len(rb):
    longer = 1 if len(rb) > len(ra) else 0
    out.append('%s ends at %06x; %s has %d more bytes from there.' % (
        names[1 - longer], start + common, names[longer],
        abs(len(ra) - len(rb))))
if layout is None:
    out.append('%d bytes differ in %d runs.' % (differ, runs))
else:
    out.append('%d values differ in %d records.' % (differ, runs))
sys.stdout.write(''.join(l + '\n' for l in out))
)PY";


// A fresh folder under /tmp, removed by the destructor.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/qj_compare_XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~Folder() {
    if (!path.empty()) system(("rm -rf '" + path + "'").c_str());
  }
};

// What the reference prints for the pair.
std::string expected(const Folder& folder, int64_t start, int64_t count,
                     int width, const std::string& layout) {
  write_file(folder.path + "/reference.py", reference);
  std::string line = "python3 " + folder.path + "/reference.py " +
                     folder.path + "/a " + folder.path + "/b a b " +
                     std::to_string(start) + " " + std::to_string(count) +
                     " " + std::to_string(width);
  if (!layout.empty()) line += " '" + layout + "'";
  std::string printed;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "no python";
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0)
    printed.append(block, n);
  pclose(pipe);
  return printed;
}

// A pair of random files: b is a with changes planted around multiples of
// `step` (one, two or three bytes, at, before and across each multiple),
// some runs of up to 150 bytes, and then each cut to its size.
struct Pair {
  std::string a, b;
};

Pair make_pair(unsigned seed, size_t size_a, size_t size_b, size_t step) {
  std::mt19937 random(seed);
  size_t size = size_a > size_b ? size_a : size_b;
  std::string a(size, '\0');
  for (char& c : a) c = (char)random();
  std::string b = a;
  if (step > 0) {
    for (size_t at = step; at < size + 2; at += step) {
      int kind = (int)(random() % 4);
      size_t from = kind == 0 ? at : at - 1 - random() % 2;
      size_t length = 1 + (size_t)kind;
      for (size_t i = from; i < from + length && i < size; ++i)
        b[i] = (char)(a[i] ^ (1 + random() % 255));
    }
    for (int k = 0; k < 3 && size > 0; ++k) {
      size_t at = random() % size;
      size_t length = 1 + random() % 150;
      for (size_t i = at; i < at + length && i < size; ++i)
        b[i] = (char)(a[i] ^ 0x5a);
    }
  }
  a.resize(size_a);
  b.resize(size_b);
  return {a, b};
}

struct PairCase {
  const char* name;
  unsigned seed;
  size_t size_a, size_b;
  size_t step;  // 0: no change planted
};

const PairCase pair_cases[] = {
    {"both empty", 1, 0, 0, 0},
    {"a empty", 2, 0, 100, 0},
    {"b empty", 3, 77, 0, 0},
    {"the same", 4, 1000, 1000, 0},
    {"a a prefix of b", 5, 640, 700, 0},
    {"b a prefix of a", 6, 4099, 4096, 0},
    {"changes at the 64-byte steps", 7, 2000, 2000, 64},
    {"changes at the 100-byte steps", 8, 1000, 1003, 100},
    {"changes at every 7 bytes", 9, 700, 690, 7},
    {"changes across 4 KiB blocks", 10, 20000, 20000, 4096},
    {"one byte each", 11, 1, 1, 1},
};

struct FormCase {
  const char* name;
  std::vector<const char*> formats;  // none: the hex form
  int reverse;                       // -~ before them
  std::string layout;                // for the reference
  int64_t start;
  int64_t count;  // bytes or record groups; -1 all
  int width;      // -<num>
};

const FormCase form_cases[] = {
    {"hex", {}, 0, "", 0, -1, 16},
    {"hex, runs cut at 4 bytes", {}, 0, "", 0, -1, 4},
    {"hex, runs of up to 100 bytes whole", {}, 0, "", 0, -1, 100},
    {"hex from 13, 900 bytes", {}, 0, "", 13, 900, 16},
    {"hex past the end", {}, 0, "", 1 << 20, -1, 16},
    {"bytes", {"4b"}, 0, "< 1 B:4:int", 0, -1, 16},
    {"words, a signed long, a hex word",
     {"2w;-l;W"}, 0, "< 1 H:2:int i:1:int H:1:hex4", 0, -1, 16},
    {"floats and doubles, reversed",
     {"f;d"}, 1, "> 1 f:1:float d:1:float", 0, -1, 16},
    {"ignored bytes and a repeat",
     {"b;2i;w*3"}, 0, "< 3 B:1:int x:2:skip H:1:int", 0, -1, 16},
    {"two formats from 5, 40 groups",
     {"-b;B", "l"}, 0, "< 1 b:1:int B:1:hex2|< 1 I:1:int", 5, 40, 16},
    {"a record of 11 bytes, cut records shown at 3",
     {"L;3b;f"}, 0, "< 1 I:1:hex8 B:3:int f:1:float", 0, -1, 3},
};

// Runs compare_streams in the process with a block of `block` bytes.
struct InProcess {
  std::string out;
  std::string err;
  int status;
};

InProcess compare_in_process(const Folder& folder, const FormCase& form,
                             size_t block) {
  RecordFormat formats[MAX_RECORDS];
  int count = 0;
  for (const char* text : form.formats)
    EXPECT_EQ(1, parse_record_format(&formats[count++], text,
                                     form.reverse ? F_REVERSE : 0u));
  FILE* a = fopen((folder.path + "/a").c_str(), "rb");
  FILE* b = fopen((folder.path + "/b").c_str(), "rb");
  FILE* out_file = tmpfile();
  OutStream out;
  out_open(&out, out_file, "out");
  CompareSetup setup = {{a, b},        {"a", "b"}, form.start, form.count,
                        formats,       count,      form.width, 0,
                        block};
  testing::internal::CaptureStderr();
  int status = compare_streams(&setup, &out);
  out_close(&out);
  InProcess result = {file_contents(out_file),
                      testing::internal::GetCapturedStderr(), status};
  fclose(out_file);
  fclose(a);
  fclose(b);
  return result;
}

std::vector<std::string> qj_args(const FormCase& form) {
  std::vector<std::string> args = {"--compare"};
  if (form.reverse) args.push_back("-~");
  for (const char* text : form.formats)
    args.push_back(std::string("-r") + text);
  if (form.start != 0) args.push_back("+" + std::to_string(form.start));
  if (form.count >= 0) args.push_back("=" + std::to_string(form.count));
  if (form.width != 16) args.push_back("-" + std::to_string(form.width));
  args.push_back("a");
  args.push_back("b");
  return args;
}

TEST(Compare, AgreesWithPythonOnEveryPairAndBlockSize) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  for (const PairCase& pair_case : pair_cases) {
    Pair pair = make_pair(pair_case.seed, pair_case.size_a, pair_case.size_b,
                          pair_case.step);
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    write_file(folder.path + "/a", pair.a);
    write_file(folder.path + "/b", pair.b);
    for (const FormCase& form : form_cases) {
      SCOPED_TRACE(std::string(pair_case.name) + ", " + form.name);
      std::string want =
          expected(folder, form.start, form.count, form.width, form.layout);
      ASSERT_NE("", want);
      // Every difference takes a line before the last.
      int want_status = std::count(want.begin(), want.end(), '\n') > 1
                            ? STATUS_DIFFERENT
                            : STATUS_OK;
      for (size_t block : {(size_t)1, (size_t)7, (size_t)64, (size_t)100,
                           (size_t)4096, (size_t)COMPARE_BLOCK_SIZE}) {
        // Blocks of a few bytes cost a thread's hand-over each: the large
        // pairs, cut by the larger blocks, take those on the way.
        if (block < 64 && pair.a.size() + pair.b.size() > 4000) continue;
        SCOPED_TRACE(block);
        InProcess got = compare_in_process(folder, form, block);
        EXPECT_EQ(want, got.out);
        EXPECT_EQ("", got.err);
        EXPECT_EQ(want_status, got.status);
      }
      CliRun run;
      run.args = qj_args(form);
      run.files = {{"a", pair.a}, {"b", pair.b}};
      CliResult result = run_qj(run);
      EXPECT_EQ(text_lines(want), result.out);
      EXPECT_EQ("", result.err);
      EXPECT_EQ(want_status, result.status);
    }
  }
}

// The command's own cases: its messages, every status, standard input,
// the range, the long-run cut and values that show alike.
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::pair<std::string, std::string>> files;
  std::string want_out;
  std::string want_err;
  int want_status;
  CliStream stdin_kind = STREAM_FILE;
  CliStream stdout_kind = STREAM_FILE;
};

// "Hello, world" and its changed copy; floats at three decimals.
const std::string hello = "Hello, world";
const std::string hallo = "Hallo, World!";
const std::string float_a = "\x19\x04\x9e\x3f\x00\x00\x00\x40"s;
const std::string float_b = "\x6c\x04\x9e\x3f\x00\x00\x20\x40"s;

const std::vector<std::pair<std::string, std::string>> hello_files = {
    {"a", hello}, {"b", hallo}};

const CommandCase command_cases[] = {
    {"a run each, and the longer file",
     {"--compare", "a", "b"}, "", hello_files,
     "000001  65 -> 61\n"
     "000007  77 -> 57\n"
     "a ends at 00000c; b has 1 more bytes from there.\n"
     "2 bytes differ in 2 runs.\n", "", STATUS_DIFFERENT},
    {"the same files", {"--compare", "a", "a"}, "", hello_files,
     "0 bytes differ in 0 runs.\n", "", STATUS_OK},
    {"the range", {"--compare", "+2-11", "a", "b"}, "", hello_files,
     "000007  77 -> 57\n1 bytes differ in 1 runs.\n", "", STATUS_DIFFERENT},
    {"a count that ends before the change", {"--compare", "=7", "a", "b"}, "",
     hello_files, "000001  65 -> 61\n1 bytes differ in 1 runs.\n", "",
     STATUS_DIFFERENT},
    {"a range with nothing changed", {"--compare", "+2-6", "a", "b"}, "",
     hello_files, "0 bytes differ in 0 runs.\n", "", STATUS_OK},
    {"a long run cut at the width",
     {"--compare", "-4", "a", "b"}, "",
     {{"a", std::string(10, 'a')}, {"b", std::string(10, 'b')}},
     "000000  61 61 61 61 ... -> 62 62 62 62 ... (10 bytes)\n"
     "10 bytes differ in 1 runs.\n", "", STATUS_DIFFERENT},
    {"an empty file", {"--compare", "e", "a"}, "", {{"e", ""}, {"a", hello}},
     "e ends at 000000; a has 12 more bytes from there.\n"
     "0 bytes differ in 0 runs.\n", "", STATUS_DIFFERENT},
    {"quiet, the same", {"--compare", "--quiet", "a", "a"}, "", hello_files,
     "", "", STATUS_OK},
    {"quiet, they differ", {"--quiet", "--compare", "a", "b"}, "",
     hello_files, "", "", STATUS_DIFFERENT},
    {"quiet, a prefix", {"--compare", "--quiet", "a", "b"}, "",
     {{"a", hello}, {"b", hello + "!"}}, "", "", STATUS_DIFFERENT},
    {"standard input as the first", {"--compare=-", "b"}, hello, hello_files,
     "000001  65 -> 61\n"
     "000007  77 -> 57\n"
     "stdin ends at 00000c; b has 1 more bytes from there.\n"
     "2 bytes differ in 2 runs.\n", "", STATUS_DIFFERENT},
    {"standard input through a pipe, from an offset",
     {"--compare=-", "+4", "b"}, hello, hello_files,
     "000007  77 -> 57\n"
     "stdin ends at 00000c; b has 1 more bytes from there.\n"
     "1 bytes differ in 1 runs.\n", "", STATUS_DIFFERENT, STREAM_PIPE},
    {"values that show alike",
     {"--compare", "-r2f", "f", "g"}, "", {{"f", float_a}, {"g", float_b}},
     "000000  record 1 item 1 (number 1): 1.235 -> 1.235 "
     "(19 04 9e 3f -> 6c 04 9e 3f)\n"
     "000004  record 1 item 1 (number 2): 2 -> 2.5\n"
     "2 values differ in 1 records.\n", "", STATUS_DIFFERENT},
    {"records, a cut one and the longer file",
     {"--compare", "-r5b", "a", "b"}, "", hello_files,
     "000001  record 1 item 1 (number 2): 101 -> 97\n"
     "000007  record 2 item 1 (number 3): 119 -> 87\n"
     "a ends at 00000c; b has 1 more bytes from there.\n"
     "2 values differ in 2 records.\n", "", STATUS_DIFFERENT},
    {"a cut record", {"--compare", "-r5b", "a", "b"}, "",
     {{"a", "0123456"}, {"b", "0123457"}},
     "000005  record 2 cut record: 35 36 -> 35 37\n"
     "1 values differ in 1 records.\n", "", STATUS_DIFFERENT},
    {"records counted by groups", {"--compare", "-r2b", "=3", "a", "b"}, "",
     hello_files, "000001  record 1 item 1 (number 2): 101 -> 97\n"
     "1 values differ in 1 records.\n", "", STATUS_DIFFERENT},

    {"records, quiet", {"--compare", "--quiet", "-r2b", "a", "b"}, "",
     hello_files, "", "", STATUS_DIFFERENT},
    {"records from a pipe, from an offset",
     {"--compare=-", "-r3b", "+1", "b"}, hello, hello_files,
     "000001  record 1 item 1 (number 1): 101 -> 97\n"
     "000007  record 3 item 1 (number 1): 119 -> 87\n"
     "stdin ends at 00000c; b has 1 more bytes from there.\n"
     "2 values differ in 2 records.\n", "", STATUS_DIFFERENT, STREAM_PIPE},
    {"a range past both ends", {"--compare", "+100", "a", "b"}, "",
     hello_files, "0 bytes differ in 0 runs.\n", "", STATUS_OK},
    {"a directory", {"--compare", "a", "."}, "", hello_files, "",
     ".: unable to open.\n", STATUS_FILE},

    {"one name", {"--compare", "a"}, "", hello_files, "",
     "--compare takes two file names.\n", STATUS_COMMAND_LINE},
    {"three names", {"--compare", "a", "b", "a"}, "", hello_files, "",
     "--compare takes two file names.\n", STATUS_COMMAND_LINE},
    {"standard input and two names", {"--compare=-", "a", "b"}, "",
     hello_files, "", "--compare=- takes one file name.\n",
     STATUS_COMMAND_LINE},
    {"quiet alone", {"--quiet", "a"}, "", hello_files, "",
     "--quiet goes with --compare.\n", STATUS_COMMAND_LINE},
    {"with -w", {"--compare", "-w", "a", "b"}, "", hello_files, "",
     "--compare cannot be used with -w.\n", STATUS_COMMAND_LINE},
    {"with -f", {"-f", "--compare", "a", "b"}, "", hello_files, "",
     "--compare cannot be used with -f.\n", STATUS_COMMAND_LINE},
    {"with --json", {"--json", "-rb", "--compare", "a", "b"}, "", hello_files,
     "", "--compare cannot be used with --json.\n", STATUS_COMMAND_LINE},
    {"records with a string", {"--compare", "-rb;4z", "a", "b"}, "",
     hello_files, "",
     "--compare cannot compare records that hold strings; compare them as "
     "hex.\n", STATUS_COMMAND_LINE},
    {"a missing file", {"--compare", "a", "missing"}, "", hello_files, "",
     "missing: unable to open.\n", STATUS_FILE},
    {"a missing first file", {"--compare", "missing", "a"}, "", hello_files,
     "", "missing: unable to open.\n", STATUS_FILE},
    {"standard output full", {"--compare", "a", "b"}, "", hello_files, "",
     "stdout: write error.\n", STATUS_FILE, STREAM_FILE, STREAM_FULL},
};

TEST(Compare, CommandCases) {
  for (const CommandCase& c : command_cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.input = c.input;
    run.files = c.files;
    run.stdin_kind = c.stdin_kind;
    run.stdout_kind = c.stdout_kind;
    if (!can_run_here(run)) continue;
    CliResult result = run_qj(run);
    EXPECT_EQ(text_lines(c.want_out), result.out);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_status, result.status);
  }
}

}  // namespace

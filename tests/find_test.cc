// find_test.cc - qj --find from the command line: its lines, dumps,
// statuses and messages as golden cases, and its offsets against Python's
// bytes.find in a loop over random files with patterns planted at the ends
// of the read pieces, typed values packed by Python's struct.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// A PNG's signature and the start of its IHDR chunk: 256 x 200.
const std::string png =
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x01\x00\x00\x00\x00\xc8"
    "\x08\x06\x00\x00\x00"s;

// run_qj, where a search that stops reading a pipe early leaves the rest of
// its input unwritten rather than ending the test with SIGPIPE.
CliResult run_search(const CliRun& run) {
  void (*handler)(int) = signal(SIGPIPE, SIG_IGN);
  CliResult result = run_qj(run);
  signal(SIGPIPE, handler);
  return result;
}

struct FindCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::string want_out;
  std::string want_err;
  int want_status;
  std::string input = "";  // standard input, a pipe when not empty
};

void run_find_cases(const std::vector<FindCase>& cases) {
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.args = c.args;
    run.files = c.files;
    run.input = c.input;
    if (!c.input.empty()) run.stdin_kind = STREAM_PIPE;
    if (!can_run_here(run)) continue;
    CliResult result = run_search(run);
    EXPECT_EQ(text_lines(c.want_out), result.out);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    EXPECT_EQ(c.want_status, result.status);
  }
}

const std::string abc = "abcabcXabc";

TEST(Find, LinesAndStatuses) {
  run_find_cases({
      {"offsets", {"--find", "\"abc\"", "f"}, {{"f", abc}},
       "000000\n000003\n000007\n", "", 0},
      {"the pattern joined", {"--find=61 62 ?? \"a\"", "f"}, {{"f", abc}},
       "000000\n", "", 0},
      {"overlapping", {"--find", "\"aa\"", "f"}, {{"f", "aaaa"}},
       "000000\n000001\n000002\n", "", 0},
      {"nothing found", {"--find", "\"abd\"", "f"}, {{"f", abc}}, "", "", 5},
      {"an empty file", {"--find", "00", "f"}, {{"f", ""}}, "", "", 5},
      {"a one-byte file", {"--find", "00", "f"}, {{"f", "\0"s}},
       "000000\n", "", 0},
      {"one byte short", {"--find", "00 00", "f"}, {{"f", "\0"s}}, "", "", 5},
      {"standard input, a pipe", {"--find", "\"bc\""}, {},
       "000001\n000004\n000008\n", "", 0, abc},
      {"several files: names first",
       {"--find", "\"abc\"", "f", "g"}, {{"f", abc}, {"g", "--abc"}},
       "f:000000\nf:000003\nf:000007\ng:000002\n", "", 0},
      {"found in one file of two", {"--find", "\"X\"", "f", "g"},
       {{"f", abc}, {"g", "--abc"}}, "f:000006\n", "", 0},
      {"an unusable file among others",
       {"--find", "\"X\"", "f", "missing", "."}, {{"f", abc}},
       "f:000006\n", "missing: unable to open.\n.: unable to open.\n", 2},
      {"an unusable file alone", {"--find", "\"X\"", "missing"}, {}, "",
       "missing: unable to open.\n", 2},
      {"=N: the first N", {"--find", "\"abc\"", "=2", "f"}, {{"f", abc}},
       "000000\n000003\n", "", 0},
      {"+A-B: each whole within", {"--find", "\"abc\"", "+1-9", "f"},
       {{"f", abc}}, "000003\n000007\n", "", 0},
      {"+A-B: one byte short", {"--find", "\"abc\"", "+1-8", "f"},
       {{"f", abc}}, "000003\n", "", 0},
      {"+A on a pipe", {"--find", "\"abc\"", "+4"}, {},
       "000007\n", "", 0, abc},
      {"+A past the end", {"--find", "\"abc\"", "+100", "f"}, {{"f", abc}},
       "", "", 5},
      {"a file called --find after --", {"--find", "61", "--", "--find"},
       {{"--find", "a"}}, "000000\n", "", 0},
      {"--count", {"--find", "\"abc\"", "--count", "f"}, {{"f", abc}},
       "3\n", "", 0},
      {"--count of nothing", {"--count", "--find", "\"q\"", "f"},
       {{"f", abc}}, "0\n", "", 5},
      {"--count of several", {"--find", "\"abc\"", "--count", "f", "g"},
       {{"f", abc}, {"g", "x"}}, "f:3\ng:0\n", "", 0},
      {"--count with =N", {"--find", "\"abc\"", "--count", "=2", "f"},
       {{"f", abc}}, "2\n", "", 0},
      {"ignoring case", {"--find", "\"ABC\"", "--find-ignore-case", "f"},
       {{"f", "aBc-ABC-abd"}}, "000000\n000004\n", "", 0},
      {"a typed value", {"--find", "-w=-2", "f"},
       {{"f", "\x01\xfe\xff\xfe"s}}, "000001\n", "", 0},
      {"-~ before --find", {"-~", "--find", "W=0x01fe", "f"},
       {{"f", "\x01\xfe\xff\xfe"s}}, "000000\n", "", 0},
      {"a format with names, a count from its field",
       {"--find", "n=b;{n}c=3 abc", "-rn=b;{n}c", "f"},
       {{"f", "\x03" "abd\x02" "ab\x03" "abc"s}}, "000007\n  3 abc\n", "", 0},
      {"offsets past six digits", {"--find", "01", "+0x1000000", "f"},
       {{"f", std::string(0x1000000, '\0') + "\x01"}}, "1000000\n", "", 0},
  });
}

TEST(Find, DumpsFromEachOccurrence) {
  run_find_cases({
      {"a PNG's width and height",
       {"--find", "\"IHDR\"", "-r4c;~l;~l", "a.png"}, {{"a.png", png}},
       "00000c\nI H D R        256        200\n", "", 0},
      {"records with offsets, two each",
       {"--find", "\"abc\"", "-rc", "-o", "=2", "f"}, {{"f", "abcabc"}},
       "000000\n000000  a\n000001  b\n000003\n000003  a\n000004  b\n", "",
       0},
      {"a record cut by the end", {"--find", "\"c\"", "-rw", "f"},
       {{"f", "abc"}},
       "000002\n\b\n63" + std::string(49, ' ') + "c\n", "", 0},
      {"several formats: a group each", {"--find", "\"b\"", "-rc", "-rB", "f"},
       {{"f", "abab"}}, "000001\nb\n61\n\n000003\nb\n", "", 0},
      {"+A-B in bytes, with -r too",
       {"--find", "\"b\"", "-rc", "+1-3", "f"}, {{"f", "abab"}},
       "000001\nb\n000003\nb\n", "", 0},
      {"records from a pipe", {"--find", "\"IHDR\"", "-r4c;~l;~l"}, {},
       "00000c\nI H D R        256        200\n", "", 0, png},
      {"a hex line", {"--find", "\"bc\"", "-x", "f"}, {{"f", abc}},
       "000001\n000001  62 63 61 62 63 58 61 62 63 \n"
       "000004\n000004  62 63 58 61 62 63 \n000008\n000008  62 63 \n",
       "", 0},
      {"=N bytes of characters", {"--find", "\"X\"", "-c", "=3", "f"},
       {{"f", abc}}, "000006\n000006  Xab\n", "", 0},
      // A pipe cannot go back further than the bytes it keeps; records of
      // ignored bytes show as empty lines.
      {"a dump past what a pipe keeps",
       {"--find", "\"X\"", "-r60000i", "=10"}, {},
       "000000\n" + std::string(10, '\n'),
       "stdin: the dump from 000000 went past what a pipe keeps.\n",
       2, "X" + std::string(1000000, '\0') + "X"},
  });
}

TEST(Find, CommandLineErrors) {
  run_find_cases({
      {"no pattern", {"f", "--find"}, {}, "",
       "Missing pattern after --find.\n", 1},
      {"a bad pattern", {"--find", "4g", "f"}, {{"f", abc}}, "",
       "Bad hex byte in find pattern: 4g\n", 1},
      {"a bad value", {"--find", "b=300", "f"}, {{"f", abc}}, "",
       "Bad value for the format in find pattern: b=300\n", 1},
      {"a bad format", {"--find", "y=1", "f"}, {{"f", abc}}, "",
       "Unknown type: y\n", 1},
      {"--count alone", {"--count", "f"}, {{"f", abc}}, "",
       "--count goes with --find.\n", 1},
      {"--find-ignore-case alone", {"--find-ignore-case", "f"},
       {{"f", abc}}, "", "--find-ignore-case goes with --find.\n", 1},
      {"with -w", {"--find", "00", "-w", "f"}, {{"f", abc}}, "",
       "--find cannot be used with -w.\n", 1},
      {"with -f", {"--find", "00", "-f", "f"}, {{"f", abc}}, "",
       "--find cannot be used with -f.\n", 1},
      {"with --json", {"--find", "00", "--json", "-rb", "f"}, {{"f", abc}},
       "", "--find cannot be used with --json.\n", 1},
      {"--count with a dump", {"--find", "00", "--count", "-x", "f"},
       {{"f", abc}}, "",
       "--count cannot be used with -r, -x or -c.\n",
       1},
  });
}

// A search whose output cannot be written fails as a dump does.
TEST(Find, OutputError) {
  CliRun run;
  run.args = {"--find", "\"abc\"", "f"};
  run.files = {{"f", abc}};
  run.stdout_kind = STREAM_FULL;
  if (!can_run_here(run)) return;
  CliResult result = run_qj(run);
  EXPECT_EQ(text_lines("stdout: write error.\n"), result.err);
  EXPECT_EQ(2, result.status);
}

// Makes the random files and their cases in the folder given, writes one
// case a line to cases.txt: the inputs (comma-separated), 1 when the one
// input goes through a pipe, the arguments, the lines qj is to print, the
// status; fields split by \t, list items by \x1f.
const char* const generator = R"PY(
import random, struct, sys

folder = sys.argv[1]
rnd = random.Random(27)
CHUNK = 1 << 18  # the bytes read at a time
cases = []

def hits(data, needle, mask=None, lower=False):
    # Every start, by bytes.find in a loop; with a mask, bytes.find of the
    # first byte that must be there, and the rest compared by hand.
    if lower:
        data, needle = data.lower(), needle.lower()
    found = []
    if mask is None:
        i = data.find(needle)
        while i >= 0:
            found.append(i)
            i = data.find(needle, i + 1)
        return found
    k = mask.index(1)
    i = data.find(needle[k:k + 1], k)
    while i >= 0:
        s = i - k
        if s + len(needle) > len(data):
            break
        if all(not m or data[s + j] == needle[j] for j, m in enumerate(mask)):
            found.append(s)
        i = data.find(needle[k:k + 1], i + 1)
    return found

def plant(data, needle, places):
    for p in places:
        data[p:p + len(needle)] = needle

def boundary_places(size, n):
    # A few anywhere, then across the pieces' ends (by one byte, by all but
    # one, by some), just before and just after one, and at both ends of
    # the file; the later ones are planted whole over the earlier.
    places = [rnd.randrange(size - n) for _ in range(5)]
    edges = list(range(CHUNK, size, CHUNK))
    if n > 1:
        places += [edges[0] - 1, edges[1] - (n - 1),
                   edges[2] - rnd.randrange(1, n)]
    places += [edges[3] - n, edges[3], 0, size - n]
    return places

def add(name, data):
    with open(folder + '/' + name, 'wb') as f:
        f.write(bytes(data))

def case(inputs, args, lines, pipe=0):
    status = 0 if lines else 5
    cases.append('\t'.join([','.join(inputs), str(pipe), '\x1f'.join(args),
                            '\x1f'.join(lines), str(status)]))

def offsets(found, name=None):
    return [('%s:' % name if name else '') + '%06x' % p for p in found]

size = 4 * CHUNK + 1234
n_file = 0
def random_file(needle, places=None):
    global n_file
    n_file += 1
    data = bytearray(rnd.randbytes(size))
    plant(data, needle, places if places is not None
          else boundary_places(size, len(needle)))
    name = 'r%d.bin' % n_file
    add(name, data)
    return name, bytes(data)

# Hex bytes, spaced at random.
for n in (1, 2, 3, 4, 7, 16, 33):
    needle = rnd.randbytes(n)
    text = ''.join('%02x%s' % (b, ' ' * rnd.randrange(2)) for b in needle)
    name, data = random_file(needle)
    case([name], ['--find', text], offsets(hits(data, needle)))
    if n in (4, 33):
        case([name], ['--find', text], offsets(hits(data, needle)), pipe=1)

# Wildcards.
for n, wild in ((4, (1,)), (6, (0, 4)), (9, (2, 3, 4, 5, 6))):
    needle = bytearray(rnd.randbytes(n))
    mask = [0 if j in wild else 1 for j in range(n)]
    text = ' '.join('??' if not mask[j] else '%02x' % needle[j]
                    for j in range(n))
    name, data = random_file(needle)
    case([name], ['--find', text], offsets(hits(data, needle, mask)))

# Text, and text whose letters match either case.
for word in (b'IHDR', b'Hello, qj'):
    name, data = random_file(word)
    case([name], ['--find', '"%s"' % word.decode()],
         offsets(hits(data, word)))
mixed = [b''.join(rnd.choice((bytes([c]).lower(), bytes([c]).upper()))
                  for c in b'hello')
         for _ in range(20)]
data = bytearray(rnd.randbytes(size))
for i, p in enumerate(boundary_places(size, 5)):
    data[p:p + 5] = mixed[i % len(mixed)]
add('mixed.bin', data)
case(['mixed.bin'], ['--find', '"HeLLo"', '--find-ignore-case'],
     offsets(hits(bytes(data), b'hello', lower=True)))

# Typed values, packed by struct as the file would hold them.
typed = [
    (['l=1200'], '<I', 1200), (['-l=-1200'], '<i', -1200),
    (['-w=-2'], '<h', -2), (['w=65535'], '<H', 65535),
    (['b=7'], '<B', 7), (['f=1.5'], '<f', 1.5), (['d=-0.1'], '<d', -0.1),
    (['Q=0xdeadbeef'], '<Q', 0xdeadbeef), (['-q=-5'], '<q', -5),
    (['h=0.5'], '<e', 0.5), (['~l=1200'], '>I', 1200),
    (['-~', 'L=0x01020304'], '>I', 0x01020304), (['~d=2.5'], '>d', 2.5),
]
for pattern, layout, value in typed:
    needle = struct.pack(layout, value)
    name, data = random_file(needle)
    args = pattern[:-1] + ['--find', pattern[-1]]
    case([name], args, offsets(hits(data, needle)))

# Overlapping occurrences in runs.
needle = b'\x55\x55\x55'
name, data = random_file(b'\x55' * 9)
case([name], ['--find', '55 55 55'], offsets(hits(data, needle)))

# =N, +A-B, and several files.
needle = b'\xa7'
name, data = random_file(needle)
found = hits(data, needle)
case([name], ['--find', 'a7', '=3'], offsets(found[:3]))
needle = rnd.randbytes(5)
name, data = random_file(needle)
lo, hi = 1000, CHUNK + 2
case([name], ['--find', needle.hex(), '+%d-%d' % (lo, hi)],
     offsets([p for p in hits(data, needle) if p >= lo and p + 4 <= hi]))
case([name], ['--find', needle.hex(), '+%d-%d' % (lo, hi)],
     offsets([p for p in hits(data, needle) if p >= lo and p + 4 <= hi]),
     pipe=1)
other, other_data = random_file(needle)
case([name, other], ['--find', needle.hex()],
     offsets(hits(data, needle), name) +
     offsets(hits(other_data, needle), other))

# A hex line of three bytes dumped from each occurrence, the last ones cut
# by the end of the file; in a file and through a pipe.
needle = rnd.randbytes(2)
name, data = random_file(needle)
lines = []
for p in hits(data, needle):
    lines += ['%06x' % p,
              '%06x  ' % p + ''.join('%02x ' % b for b in data[p:p + 3])]
case([name], ['--find', needle.hex(), '-x', '=3'], lines)
case([name], ['--find', needle.hex(), '-x', '=3'], lines, pipe=1)

# Empty and one-byte files.
add('empty.bin', b'')
add('one.bin', b'\x42')
case(['empty.bin'], ['--find', '42'], [])
case(['one.bin'], ['--find', '42'], ['000000'])
case(['one.bin'], ['--find', '42'], ['000000'], pipe=1)
case(['one.bin'], ['--find', '42 42'], [])

with open(folder + '/cases.txt', 'w') as f:
    f.write('\n'.join(cases) + '\n')
)PY";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  if (parts.size() == 1 && parts[0].empty()) parts.clear();
  return parts;
}

TEST(Find, AgainstPython) {
  if (system("python3 -c '' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  char folder_name[] = "/tmp/qj_find_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder_name));
  std::string folder = folder_name;
  // The folder goes however the test ends.
  struct Remover {
    std::string folder;
    ~Remover() { system(("rm -rf " + folder).c_str()); }
  } remover{folder};
  write_file(folder + "/make.py", generator);
  ASSERT_EQ(0, system(("python3 " + folder + "/make.py " + folder).c_str()));

  std::vector<std::string> lines = split(read_file(folder + "/cases.txt"), '\n');
  EXPECT_GT(lines.size(), 30u);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line, '\t');
    ASSERT_EQ(5u, fields.size()) << line;
    SCOPED_TRACE(fields[2] + " in " + fields[0] +
                 (fields[1] == "1" ? " (a pipe)" : ""));
    CliRun run;
    run.args = split(fields[2], '\x1f');
    for (const std::string& name : split(fields[0], ',')) {
      std::string bytes = read_file(folder + "/" + name);
      if (fields[1] == "1") {
        run.input = bytes;
        run.stdin_kind = STREAM_PIPE;
      } else {
        run.files.push_back({name, bytes});
        run.args.push_back(name);
      }
    }
    if (!can_run_here(run)) continue;
    std::string want;
    for (const std::string& out : split(fields[3], '\x1f')) want += out + "\n";
    // A search that ends at its range stops reading the pipe.
    CliResult result = run_search(run);
    EXPECT_EQ(text_lines(want), result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(atoi(fields[4].c_str()), result.status);
  }
}

}  // namespace

// count_field_test.cc - formats whose items take their count from an
// earlier field of the record ("data={length}B"), run through qj: chunked
// data (a length, a type, that many bytes, a CRC, as in PNG) dumped in every
// output form and checked by a Python parse of the same bytes with struct
// and zlib; written back plain and in place against bytes made by hand; and
// the errors of each direction.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "python_check.h"

namespace {

using namespace std::string_literals;

const char* const chunk_format = "-rlength=l;type=4c;data={length}B;crc=L";

// Walks the chunks of the data with struct (each CRC checked by zlib, so
// that the fixture is what it claims) and compares qj's output of the given
// style with them, then the bytes after the last whole chunk with the cut
// record that must end the output. Prints "ok" or what differs.
const char* const checker = R"PY(
import csv, io, json, struct, sys, zlib

data = open(sys.argv[1], 'rb').read()
style = sys.argv[2]
text = open(sys.argv[4], 'rb').read().decode('latin-1')
# Text streams end their lines with "\r\n" on Windows; CSV rows always do.
if style != 'csv': text = text.replace('\r\n', '\n')

def fail(message):
    print(message)
    sys.exit(0)

chunks = []
at = 0
while at + 8 <= len(data):
    n = struct.unpack_from('>I', data, at)[0]
    if at + 12 + n > len(data): break
    kind = data[at + 4:at + 8]
    body = data[at + 8:at + 8 + n]
    crc = struct.unpack_from('>I', data, at + 8 + n)[0]
    if crc != zlib.crc32(kind + body): fail('fixture CRC at %d' % at)
    chunks.append((n, kind.decode('ascii'), body, crc))
    at += 12 + n
rest = data[at:]
if not chunks or not rest: fail('fixture without chunks or cut')

if style in ('plain', 'formatted'):
    lines = text.split('\n')
    if style == 'formatted':
        if not lines[0].startswith('"data.bin" +0 -~ -rlength=l;'):
            fail('header %r' % lines[0])
        if not lines[1].startswith('#'): fail('ruler %r' % lines[1])
        lines = lines[2:]
    for i, (n, kind, body, crc) in enumerate(chunks):
        want = [str(n)] + list(kind) + ['%02x' % b for b in body] + ['%08x' % crc]
        if lines[i].split() != want: fail('chunk %d: %r' % (i, lines[i][:80]))
    k = len(chunks)
    if lines[k] != '\x08': fail('no cut marker: %r' % lines[k])
    shown = ''.join(''.join(line[:48].split()) for line in lines[k + 1:])
    if shown != rest.hex(): fail('cut bytes %r' % shown)
elif style == 'json':
    lines = text.strip('\n').split('\n')
    for i, (n, kind, body, crc) in enumerate(chunks):
        want = {'length': n, 'type': list(kind), 'data': list(body), 'crc': crc}
        if json.loads(lines[i]) != want: fail('chunk %d: %r' % (i, lines[i][:80]))
    if json.loads(lines[len(chunks)]) != {'cut': rest.hex(), 'offset': at}:
        fail('cut record %r' % lines[len(chunks)])
    if len(lines) != len(chunks) + 1: fail('%d lines' % len(lines))
elif style == 'csv':
    rows = list(csv.reader(io.StringIO(text, newline='')))
    if rows[0] != ['length', 'type[1]', 'type[2]', 'type[3]', 'type[4]',
                   'data', 'crc']:
        fail('header %r' % rows[0])
    for i, (n, kind, body, crc) in enumerate(chunks):
        want = [str(n)] + list(kind) + [' '.join(str(b) for b in body), str(crc)]
        if rows[i + 1] != want: fail('chunk %d: %r' % (i, rows[i + 1][:8]))
    if rows[len(chunks) + 1] != ['cut', str(at), rest.hex()]:
        fail('cut row %r' % rows[len(chunks) + 1])
    if len(rows) != len(chunks) + 2: fail('%d rows' % len(rows))
print('ok')
)PY";

// CRC-32 as PNG and zlib reckon it, bit by bit.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffff;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = crc >> 1 ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc;
}

std::string big_endian(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back((char)(value >> shift));
  return bytes;
}

// Chunks of no data, one byte, a few, and more than a line buffer holds at
// first; then a chunk that the data ends inside.
std::string chunk_data() {
  std::mt19937 random(26);
  std::string data;
  for (int length : {13, 0, 1, 2, 700, 255, 3000}) {
    std::string chunk;
    for (int i = 0; i < 4; ++i) chunk.push_back((char)('A' + random() % 26));
    for (int i = 0; i < length; ++i) chunk.push_back((char)random());
    data += big_endian((uint32_t)length) + chunk + big_endian(crc32_of(chunk));
  }
  return data + big_endian(300) + "cuTT" + std::string(20, '\x07');
}

std::string check(const std::string& data, const std::string& style,
                  const std::string& output) {
  return run_python_checker(checker, data, style, "", output);
}

TEST(CountFields, EveryOutputFormAgreesWithStruct) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const std::string data = chunk_data();
  struct Form {
    const char* style;
    std::vector<std::string> options;
    CliStream in;  // the data.bin as a file argument, or on a pipe
  } forms[] = {
      {"plain", {}, STREAM_FILE},
      {"plain", {}, STREAM_PIPE},  // a line cannot be shown again there
      {"formatted", {"-f"}, STREAM_FILE},
      {"json", {"--json"}, STREAM_FILE},
      {"json", {"--json"}, STREAM_PIPE},
      {"csv", {"--csv"}, STREAM_FILE},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(std::string(form.style) +
                 (form.in == STREAM_PIPE ? " from a pipe" : ""));
    CliRun run;
    run.args = form.options;
    run.args.push_back("-~");
    run.args.push_back(chunk_format);
    if (form.in == STREAM_PIPE) {
      run.input = data;
      run.stdin_kind = STREAM_PIPE;
    } else {
      run.args.push_back("data.bin");
      run.files = {{"data.bin", data}};
    }
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    std::string out = std::string(form.style) == "formatted"
                          ? read_file(result.folder + "/data.qjt")
                          : result.out;
    EXPECT_EQ("ok", check(data, form.style, out));
  }
}

// A format of several counted items, one of them ignored bytes and one of
// characters, both byte orders, and a count of zero.
TEST(CountFields, ExactDump) {
  const std::string data("\x02\x00\x03\x01\x02\xfe\xffxyz!!\x00\x01q", 15);
  CliRun run;
  run.args = {"-rn=b;m=~w;v={n}-w;t={m}c;{n}i;z=b;{z}B;e=b;{e}c", "d.bin"};
  run.files = {{"d.bin", data}};
  CliResult result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(text_lines("  2     3    513     -2 x y z     0   1 q\n"),
            result.out);
  // The record that the data ends inside, shown cut: its last count asks
  // for two characters where one is left.
  run.files = {{"d.bin", data.substr(0, 13) + "\x02q"}};
  result = run_qj(run);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(text_lines("\b\n02 00 03 01 02 fe ff 78 79 7a 21 21 00 02 71 "
                       "      .......xyz!!..q\n"),
            result.out);
}

struct WriteCase {
  const char* what;
  std::vector<std::string> args;
  std::string text;  // t.txt
  std::string want;  // t.qjb, made by hand
};

// A plain write takes each count from the value of its field on the line.
const WriteCase write_cases[] = {
    {"chunks",
     {"-w", "-~", chunk_format, "t.txt"},
     "3 a b c d 01 02 ff 0a0b0c0d\n0 E N D Z 00000000\n",
     "\0\0\0\x03"s "abcd" "\x01\x02\xff" "\x0a\x0b\x0c\x0d"
     "\0\0\0\0"s "ENDZ" "\0\0\0\0"s},
    {"characters apart, words and ignored bytes",
     {"-w", "-rn=b;t={n}c;v={n}-w;{n}i;e=b", "t.txt"},
     "2 h i -1 258 9\n0 7\r\n1 ! 5 200\n",
     "\x02hi\xff\xff\x02\x01\0\0\x09"s "\x00\x07"s "\x01!\x05\x00\x00\xc8"s},
    {"characters run together",
     {"-w", "-rn=b;t={n}c+e=b", "t.txt"},
     "3 abc 1\n0 2\n",
     "\x03" "abc" "\x01" "\x00\x02"s},
};

TEST(CountFields, PlainWriteAgainstBytesByHand) {
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(c.what);
    CliRun run;
    run.args = c.args;
    run.files = {{"t.txt", c.text}};
    CliResult result = run_qj(run);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.want, read_file(result.folder + "/t.qjb"));
  }
}

// The dump of the chunks into a formatted file, in a folder of its own.
CliResult dump_formatted(const std::string& data) {
  CliRun run;
  run.args = {"-f", "-~", chunk_format, "data.bin"};
  run.files = {{"data.bin", data}};
  return run_qj(run);
}

// Writes `text` back in place over the original data; returns the result,
// with the data file afterwards in *after.
CliResult write_back(const std::string& data, const std::string& text,
                     std::string* after, bool dry_run = false) {
  CliRun run;
  run.args = {"-w", "-f", "data.qjt"};
  if (dry_run) run.args.insert(run.args.begin(), "--dry-run");
  run.files = {{"data.bin", data}, {"data.qjt", text}};
  CliResult result = run_qj(run);
  *after = read_file(result.folder + "/data.bin");
  return result;
}

TEST(CountFields, InPlaceWriteChangesOnlyWhatWasEdited) {
  const std::string data = chunk_data();
  CliResult dumped = dump_formatted(data);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  const std::string text = read_file(dumped.folder + "/data.qjt");

  // Unedited: nothing is written, and the file is its original bytes.
  std::string after;
  CliResult result = write_back(data, text, &after);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(data, after);

  // One data byte of the long chunk: chunks of 13, 0, 1 and 2 bytes come
  // first, and the long one's line is the sixth of the text.
  const int64_t long_data = (12 + 13) + 12 + (12 + 1) + (12 + 2) + 8;
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  std::string line = lines[6];
  // The text of value 100 of the data: after the length and four
  // characters, each value is "xx ".
  size_t value_at = line.find_first_not_of(' ');
  for (int skip = 0; skip < 5 + 100; ++skip)
    value_at = line.find(' ', value_at) + 1;
  unsigned char old_byte = (unsigned char)data[long_data + 100];
  char edited[3];
  snprintf(edited, sizeof edited, "%02x", old_byte ^ 0x5a);
  ASSERT_EQ(line.substr(value_at, 2),
            std::string(1, "0123456789abcdef"[old_byte >> 4]) +
                "0123456789abcdef"[old_byte & 15]);
  std::string edited_text = text;
  size_t line_at = text.find(line);
  edited_text.replace(line_at + value_at, 2, edited);
  // The dry run names the value by its number within the counted item.
  result = write_back(data, edited_text, &after, true);
  char listed[96];
  snprintf(listed, sizeof listed,
           "%06llx  line 7 item 3 (data) (number 101): %02x -> %s\n",
           (unsigned long long)(long_data + 100), old_byte, edited);
  EXPECT_EQ(text_lines(std::string(listed) + "1 values change in 1 records.\n"),
            result.out);
  EXPECT_EQ(data, after);
  result = write_back(data, edited_text, &after);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  std::string want = data;
  want[long_data + 100] = (char)(old_byte ^ 0x5a);
  EXPECT_EQ(want, after);

  // The count field of the first chunk: that field alone changes; the data
  // is still the 13 values the dump showed.
  edited_text = text;
  line_at = text.find(lines[2]);
  ASSERT_EQ(0u, lines[2].find("        13 "));
  edited_text.replace(line_at, 10, "        14");
  result = write_back(data, edited_text, &after, true);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(text_lines("000000  line 3 item 1 (length): 13 -> 14\n"
                       "1 values change in 1 records.\n"),
            result.out);
  result = write_back(data, edited_text, &after);
  EXPECT_EQ(0, result.status);
  want = data;
  want[3] = 14;
  EXPECT_EQ(want, after);
}

// Many chunks, the lengths of one in seven edited: the data of each stays
// the values the dump showed, and only those length fields change, however
// the writes and reads of a long file fall into their buffers.
TEST(CountFields, ManyEditedCountsMoveNothing) {
  std::mt19937 random(27);
  std::string data;
  std::vector<int64_t> starts;
  for (int chunk = 0; chunk < 30000; ++chunk) {
    int length = (int)(random() % 61);
    std::string body = "DATA";
    for (int i = 0; i < length; ++i) body.push_back((char)random());
    starts.push_back((int64_t)data.size());
    data += big_endian((uint32_t)length) + body + big_endian(crc32_of(body));
  }
  CliResult dumped = dump_formatted(data);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  const std::string text = read_file(dumped.folder + "/data.qjt");

  std::string edited;
  std::string want = data;
  size_t at = 0;
  for (int line = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    std::string this_line = text.substr(at, end - at);
    int chunk = line - 2;  // after the header and the ruler
    if (chunk >= 0 && chunk % 7 == 3) {
      int64_t start = starts[(size_t)chunk];
      uint32_t length = (unsigned char)data[start + 3];
      uint32_t changed = length + 1000;
      char field[16];
      snprintf(field, sizeof field, "%10u", changed);
      ASSERT_EQ(' ', this_line[10]) << this_line.substr(0, 20);
      ASSERT_EQ(length, std::stoul(this_line.substr(0, 10)));
      this_line.replace(0, 10, field);
      want.replace(start, 4, big_endian(changed));
    }
    edited += this_line + "\n";
    at = end + 1;
  }
  std::string after;
  CliResult result = write_back(data, edited, &after);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_TRUE(want == after) << "the file is not the original with only the "
                                "edited lengths changed";
}

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  int want_status;
  std::string want_out;
  std::string want_err;
};

// A record whose counts add up as the dump said: the data of 2, then the
// text of a line that lost a value, or gained one.
const std::string small_chunk("\0\0\0\x02IDAT\x61\x62\x33\x79\x84\x1e", 14);
const std::string small_text =
    "\"data.bin\" +0 -~ -rlength=l;type=4c;data={length}B;crc=L\n";

const ErrorCase error_cases[] = {
    {"a forward reference",
     {"-r{n}B;n=b", "d.bin"}, {{"d.bin", "x"}}, 1, "",
     "Count field must name an earlier item: {n}B;n=b\n"},
    {"an unknown field",
     {"-rn=b;{m}B", "d.bin"}, {{"d.bin", "x"}}, 1, "",
     "Count field must name an earlier item: {m}B\n"},
    {"a floating count field",
     {"-rn=f;{n}B", "d.bin"}, {{"d.bin", "x"}}, 1, "",
     "Count field must be one integer: {n}B\n"},
    {"a run as the count field",
     {"-rn=2b;{n}B", "d.bin"}, {{"d.bin", "x"}}, 1, "",
     "Count field must be one integer: {n}B\n"},
    {"a negative count in the dump",
     {"-rn=-b;{n}B", "d.bin"}, {{"d.bin", std::string("\x01\x05\xff\x00", 4)}},
     2, "   1 05\n", "Negative count: {n} = -1 in the record at 2\n"},
    {"too large a count in the dump",
     {"--json", "-rn=L;{n}B", "d.bin"},
     {{"d.bin", std::string("\x01\x00\x00\x01", 4)}}, 2, "",
     "Count too large: {n} = 16777217 in the record at 0\n"},
    {"a count beyond the file: a record cut as any other",
     {"-rn=L;{n}B", "d.bin"}, {{"d.bin", std::string("\x00\x00\x01\x00\x01", 5)}},
     0,
     "\b\n00 00 01 00 01" + std::string(37, ' ') + ".....\n", ""},
    {"a negative count in the text",
     {"-w", "-rn=-b;{n}b", "t.txt"}, {{"t.txt", "2 1 2\n-1 3\n"}}, 4, "",
     "Error at item 2 (line 2?): its count field is negative.\n"},
    {"too large a count in the text",
     {"-w", "-rn=l;{n}l", "t.txt"}, {{"t.txt", "4194305 3\n"}}, 4, "",
     "Error at item 2 (line 1?): its count field is too large.\n"},
    {"a line with fewer values than its count",
     {"-w", "-f", "data.qjt"},
     {{"data.bin", small_chunk}, {"data.qjt", small_text + "\n2 I D A T 61 3379841e\n"}},
     4, "",
     "Error at item 3 (data) (number 2) (line 3?): values must stand apart, "
     "as many as its count field says.\n"},
    {"a line with more values than its count",
     {"-w", "-f", "data.qjt"},
     {{"data.bin", small_chunk},
      {"data.qjt", small_text + "\n2 I D A T 61 62 63 3379841e\n"}},
     4, "",
     "Error at item 3 (data) (line 3?): the line holds other values than its "
     "counts say.\n"},
    {"--compare",
     {"--compare", "-rn=b;{n}B", "a.bin", "a.bin"}, {{"a.bin", "\x01\x02"}}, 1,
     "",
     "--compare cannot compare records whose counts come from their fields; "
     "compare them as hex.\n"},
};

TEST(CountFields, Errors) {
  for (const ErrorCase& c : error_cases) {
    SCOPED_TRACE(c.what);
    CliRun run;
    run.args = c.args;
    run.files = c.files;
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ(text_lines(c.want_out), result.out);
    EXPECT_EQ(text_lines(c.want_err), result.err);
    // Nothing is written over a binary after an error.
    for (const auto& file : c.files) {
      if (file.first == "data.bin")
        EXPECT_EQ(file.second, read_file(result.folder + "/data.bin"));
    }
  }
}

}  // namespace

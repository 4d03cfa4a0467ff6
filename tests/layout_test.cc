// layout_test.cc - qj --layout on real files: the ELF programs and
// libraries of this machine against readelf, the PNGs under /usr/share
// against a Python parse and zlib.crc32, WAV files that Python's wave
// module makes; the -f text of each example written back unedited (no byte
// changes) and with one field edited (only that field's bytes change);
// --edit; and the errors of bad layouts and files that do not fit them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "python_check.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string example(const std::string& name) {
  return std::string(QJ_SOURCE_DIR) + "/examples/layouts/" + name;
}

// A folder of the test's own, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/qj-layout-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path); }
  std::string at(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command line in `folder`; its exit status.
int run_in(const Folder& folder, const std::string& command) {
  std::string line =
      "cd '" + folder.path + "' && " + command + " >out.txt 2>err.txt";
  int status = system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string qj() { return "'" + qj_program_path() + "'"; }

// Checks qj's --layout elf64.qjl --json of each file against readelf -h -l
// -S -W: the header's entry, offsets, sizes and counts, every program
// header and every section header (types and flags by their numbers).
const char* const elf_checker = R"PY(
import json, re, subprocess, sys

qj, layout = sys.argv[2], sys.argv[3]
files = open(sys.argv[4]).read().split()
PT = {'NULL': 0, 'LOAD': 1, 'DYNAMIC': 2, 'INTERP': 3, 'NOTE': 4, 'SHLIB': 5,
      'PHDR': 6, 'TLS': 7, 'GNU_EH_FRAME': 0x6474e550,
      'GNU_STACK': 0x6474e551, 'GNU_RELRO': 0x6474e552,
      'GNU_PROPERTY': 0x6474e553}
SHT = {'NULL': 0, 'PROGBITS': 1, 'SYMTAB': 2, 'STRTAB': 3, 'RELA': 4,
       'HASH': 5, 'DYNAMIC': 6, 'NOTE': 7, 'NOBITS': 8, 'REL': 9,
       'DYNSYM': 11, 'INIT_ARRAY': 14, 'FINI_ARRAY': 15,
       'PREINIT_ARRAY': 16, 'GROUP': 17, 'GNU_HASH': 0x6ffffff6,
       'VERDEF': 0x6ffffffd, 'VERNEED': 0x6ffffffe, 'VERSYM': 0x6fffffff}
SHF = {'W': 1, 'A': 2, 'X': 4, 'M': 0x10, 'S': 0x20, 'I': 0x40, 'L': 0x80,
       'O': 0x100, 'G': 0x200, 'T': 0x400, 'C': 0x800, 'E': 0x80000000}
ET = {'REL': 1, 'EXEC': 2, 'DYN': 3, 'CORE': 4}

def fail(message):
    print(message)
    sys.exit(0)

def same(what, got, want):
    if got != want:
        fail('%s: qj %r, readelf %r' % (what, got, want))

for name in files:
    got = json.loads(subprocess.run([qj, '--layout', layout, '--json', name],
                                    capture_output=True, check=True).stdout)
    text = subprocess.run(['readelf', '-h', '-l', '-S', '-W', name],
                          capture_output=True, check=True, text=True,
                          env={'LC_ALL': 'C'}).stdout
    header = got['header']
    facts = dict(re.findall(r'^\s+([A-Z][^:]+):\s+(.*)$', text, re.M))
    number = lambda key: int(facts[key].split()[0], 0)
    same(name + ' entry', header['entry'], number('Entry point address'))
    same(name + ' phoff', header['phoff'], number('Start of program headers'))
    same(name + ' shoff', header['shoff'], number('Start of section headers'))
    same(name + ' phnum', header['phnum'], number('Number of program headers'))
    same(name + ' shnum', header['shnum'], number('Number of section headers'))
    same(name + ' phentsize', header['phentsize'],
         number('Size of program headers'))
    same(name + ' shentsize', header['shentsize'],
         number('Size of section headers'))
    same(name + ' shstrndx', header['shstrndx'],
         number('Section header string table index'))
    same(name + ' type', header['type'], ET[facts['Type'].split()[0]])

    programs = re.findall(
        r'^\s+(\S+)\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) '
        r'0x([0-9a-f]+) 0x([0-9a-f]+) ([RWE ]{3}) 0x([0-9a-f]+)$', text, re.M)
    same(name + ' program headers', len(got['program']), len(programs))
    for i, (kind, off, vaddr, paddr, filesz, memsz, flg, align) in \
            enumerate(programs):
        p = got['program'][i]
        what = '%s program %d' % (name, i)
        if kind in PT: same(what + ' type', p['type'], PT[kind])
        same(what + ' offset', p['offset'], int(off, 16))
        same(what + ' vaddr', p['vaddr'], int(vaddr, 16))
        same(what + ' paddr', p['paddr'], int(paddr, 16))
        same(what + ' filesz', p['filesz'], int(filesz, 16))
        same(what + ' memsz', p['memsz'], int(memsz, 16))
        flags = (4 if 'R' in flg else 0) | (2 if 'W' in flg else 0) | \
                (1 if 'E' in flg else 0)
        same(what + ' flags', p['flags'], flags)
        same(what + ' align', p['align'], int(align, 16))

    rows = re.findall(r'^\s*\[\s*(\d+)\] (.*)$', text, re.M)
    same(name + ' section headers', len(got['sections']), len(rows))
    for number_text, rest in rows:
        i = int(number_text)
        words = rest.split()
        at = next(k for k, w in enumerate(words)
                  if len(w) == 16 and all(c in '0123456789abcdef' for c in w))
        kind = words[at - 1]
        off, size, es = (int(w, 16) for w in words[at + 1:at + 4])
        tail = words[at + 4:]
        letters = tail[0] if len(tail) == 4 else ''
        link, info, align = (int(w) for w in tail[-3:])
        s = got['sections'][i]
        what = '%s section %d' % (name, i)
        if kind in SHT: same(what + ' type', s['type'], SHT[kind])
        same(what + ' addr', s['addr'], int(words[at], 16))
        same(what + ' offset', s['offset'], off)
        same(what + ' size', s['size'], size)
        same(what + ' entsize', s['entsize'], es)
        same(what + ' link', s['link'], link)
        same(what + ' info', s['info'], info)
        same(what + ' align', s['align'], align)
        if all(c in SHF for c in letters):
            same(what + ' flags', s['flags'], sum(SHF[c] for c in letters))
print('ok')
)PY";

// The first bytes of an ELF file of 64 bits, least significant byte first.
const std::string elf64_head = "\177ELF\002\001";

// The ELF files of 64 bits, least significant byte first, among `names`.
std::vector<std::string> elf64_files(const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    std::string head = read_file(name).substr(0, 6);
    if (head == elf64_head) found.push_back(name);
  }
  return found;
}

TEST(Layout, ElfOfThisMachineAgreesWithReadelf) {
  if (!have_python() || system("readelf -v >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs python3 and readelf";
  std::vector<std::string> files = elf64_files(
      {example("tiny.elf"), "/usr/bin/ls", "/bin/ls", "/usr/bin/env",
       "/lib/x86_64-linux-gnu/libc.so.6", "/lib/aarch64-linux-gnu/libc.so.6",
       "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
       "/usr/lib/x86_64-linux-gnu/libz.so.1"});
  if (files.size() < 2) GTEST_SKIP() << "no 64-bit ELF files found";
  std::string list;
  for (const std::string& f : files) list += f + "\n";
  EXPECT_EQ("ok", run_python_checker(elf_checker, "", qj_program_path(),
                                     example("elf64.qjl"), list));
}

// Checks each PNG's chunks as qj's --layout png.qjl --json gives them
// against its own walk of the file: the length, the type, the data, and
// the CRC, which must be zlib.crc32 of the type and the data.
const char* const png_checker = R"PY(
import json, struct, subprocess, sys, zlib

qj, layout = sys.argv[2], sys.argv[3]
files = open(sys.argv[4]).read().split('\n')
checked = 0
for name in files:
    if not name: continue
    data = open(name, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n': continue
    chunks, at = [], 8
    while at + 12 <= len(data):
        length, = struct.unpack_from('>I', data, at)
        if at + 12 + length > len(data): break
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack_from('>I', data, at + 8 + length)
        chunks.append((length, kind, body, crc))
        at += 12 + length
    if at != len(data): continue  # bytes after the chunks: not ours to test
    run = subprocess.run([qj, '--layout', layout, '--json', name],
                         capture_output=True)
    if run.returncode != 0:
        print(name, run.stderr); sys.exit(0)
    got = json.loads(run.stdout)
    if got['signature']['signature'] != list(data[:8]):
        print(name, 'signature'); sys.exit(0)
    if len(got['chunks']) != len(chunks):
        print(name, 'chunks', len(got['chunks']), len(chunks)); sys.exit(0)
    for i, (length, kind, body, crc) in enumerate(chunks):
        c = got['chunks'][i]
        if (c['length'] != length or ''.join(c['type']).encode('latin-1') != kind
                or bytes(c['data']) != body or c['crc'] != crc
                or crc != zlib.crc32(kind + body)):
            print(name, 'chunk', i, c['length'], length, c['type'], kind)
            sys.exit(0)
    checked += 1
print('ok' if checked >= 5 else 'only %d PNG files' % checked)
)PY";

// Makes PNG files with zlib, for a machine with too few of its own.
const char* const png_maker = R"PY(
import struct, sys, zlib
def chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body +
            struct.pack('>I', zlib.crc32(kind + body)))
for n in range(6):
    w, h = n + 1, n + 2
    raw = b''.join(b'\0' + bytes((x * 40 + y) % 256 for x in range(w * 3))
                   for y in range(h))
    png = (b'\x89PNG\r\n\x1a\n' +
           chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
           chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
    open('%s/made%d.png' % (sys.argv[1], n), 'wb').write(png)
)PY";

TEST(Layout, PngChunksAgreeWithZlib) {
  if (!have_python()) GTEST_SKIP() << "needs python3";
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share", error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".png")
      files.push_back(it->path().string());
  }
  files.push_back(example("dot.png"));
  Folder folder;
  if (files.size() < 5) {
    write_file(folder.at("make.py"), png_maker);
    ASSERT_EQ(0, run_in(folder, "python3 make.py ."));
    for (int n = 0; n < 6; ++n)
      files.push_back(folder.at("made" + std::to_string(n) + ".png"));
  }
  std::string list;
  for (const std::string& f : files) list += f + "\n";
  EXPECT_EQ("ok", run_python_checker(png_checker, "", qj_program_path(),
                                     example("png.qjl"), list));
}

// Makes WAV files with the wave module and checks what qj's --layout
// wav.qjl --json shows of them: channels, rate, sample width, the samples.
const char* const wav_checker = R"PY(
import json, os, struct, subprocess, sys, tempfile, wave

qj, layout = sys.argv[2], sys.argv[3]
folder = tempfile.mkdtemp()
for channels, rate, frames in ((1, 8000, 5), (2, 44100, 7), (2, 96000, 0),
                               (1, 22050, 300)):
    name = os.path.join(folder, 'a.wav')
    samples = [(i * 997) % 65536 - 32768 for i in range(channels * frames)]
    w = wave.open(name, 'wb')
    w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(struct.pack('<%dh' % len(samples), *samples))
    w.close()
    r = wave.open(name, 'rb')
    want = (r.getnchannels(), r.getframerate(), r.getsampwidth())
    r.close()
    got = json.loads(subprocess.run([qj, '--layout', layout, '--json', name],
                                    capture_output=True, check=True).stdout)
    fmt = got['fmt']
    have = (fmt['channels'], fmt['rate'], fmt['bits'] // 8)
    if have != want or [s[0] for s in got['samples']] != samples:
        print(channels, rate, frames, have, want); sys.exit(0)
    os.remove(name)
os.rmdir(folder)
print('ok')
)PY";

TEST(Layout, WavOfPythonsWaveModule) {
  if (!have_python()) GTEST_SKIP() << "needs python3";
  EXPECT_EQ("ok", run_python_checker(wav_checker, "", qj_program_path(),
                                     example("wav.qjl"), ""));
}

// A WAV file as Python's wave module writes it: 2 channels at 22050, four
// frames.
std::string small_wav() {
  std::string data =
      "\x01\x00\xfe\xff\x03\x00\xfc\xff\x05\x00\xfa\xff\x07\x00\xf8\xff"s;
  return "RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00"
         "\x22\x56\x00\x00\x88\x58\x01\x00\x04\x00\x10\x00"
         "data\x10\x00\x00\x00"s +
         data;
}

// One example's round trip: the file, its layout, and an edit of one field
// made on the text (the first `from` on line `line` becomes `to`), with the
// bytes that must change.
struct RoundTrip {
  const char* name;
  std::string file;  // its bytes
  const char* layout;
  int line;  // of the -f text, from 1
  const char* from;
  const char* to;
  size_t at;            // the field's first byte
  std::string field;    // its bytes after the edit
  const char* dry_run;  // the --dry-run listing of the edit
};

std::string replace_on_line(std::string text, int line, const std::string& from,
                            const std::string& to) {
  size_t at = 0;
  for (int n = 1; n < line; ++n) at = text.find('\n', at) + 1;
  size_t end = text.find('\n', at);
  size_t found = text.find(from, at);
  if (found == std::string::npos || found > end) return "";
  return text.replace(found, from.size(), to);
}

std::string elf_bytes() {
  for (const char* name : {"/usr/bin/ls", "/bin/ls", "/usr/bin/env"}) {
    std::string bytes = read_file(name);
    if (bytes.substr(0, 6) == elf64_head) return bytes;
  }
  return "";
}

// A PNG of its own: a 1x1 picture, so that the text's lines are known.
std::string tiny_png() {
  return "\x89PNG\r\n\x1a\n"
         "\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
         "\x00\x90\x77\x53\xde"
         "\x00\x00\x00\x0cIDAT\x08\xd7\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00"
         "\x18\xdd\x8d\xb0"
         "\x00\x00\x00\x00IEND\xae\x42\x60\x82"s;
}

TEST(Layout, TextsWriteBackOnlyWhatWasEdited) {
  std::string elf = elf_bytes();
  if (elf.empty()) GTEST_SKIP() << "no 64-bit ELF program found";
  const RoundTrip trips[] = {
      // The first program header's flags, 4 (R) made 7 (RWX).
      {"elf", elf, "elf64.qjl", 9, "00000004", "00000007", 64 + 4,
       "\x07\x00\x00\x00"s,
       "000044  line 9 section program record 1 item 2 (flags): 00000004 -> "
       "00000007\n1 values change in 1 records.\n"},
      {"tiny.elf", read_file(example("tiny.elf")), "elf64.qjl", 9, "00000004",
       "00000007", 64 + 4, "\x07\x00\x00\x00"s,
       "000044  line 9 section program record 1 item 2 (flags): 00000004 -> "
       "00000007\n1 values change in 1 records.\n"},
      // A count field: the program headers' count, 2 made 3, changes that
      // field only; no section grows.
      {"tiny.elf phnum", read_file(example("tiny.elf")), "elf64.qjl", 5,
       "    56     2    64", "    56     3    64", 56, "\x03\x00"s,
       "000038  line 5 section header record 1 item 16 (phnum): 2 -> 3\n"
       "1 values change in 1 records.\n"},
      // The first data byte of the IHDR chunk.
      {"png", tiny_png(), "png.qjl", 9, "I H D R 00", "I H D R 7f", 16, "\x7f"s,
       "000010  line 9 section chunks record 1 item 3 (data) (number 1): 00 "
       "-> 7f\n1 values change in 1 records.\n"},
      // The rate of the fmt chunk.
      {"wav", small_wav(), "wav.qjl", 9, "22050", "11025", 24,
       "\x11\x2b\x00\x00"s,
       "000018  line 9 section fmt record 1 item 5 (rate): 22050 -> 11025\n"
       "1 values change in 1 records.\n"},
      // The gold of the save file's header.
      {"save", read_file(example("save.bin")), "save.qjl", 5, "1500", "9999",
       12, "\x0f\x27\x00\x00"s,
       "00000c  line 5 section header record 1 item 5 (gold): 1500 -> 9999\n"
       "1 values change in 1 records.\n"},
  };
  for (const RoundTrip& trip : trips) {
    SCOPED_TRACE(trip.name);
    Folder folder;
    write_file(folder.at("f.bin"), trip.file);
    ASSERT_EQ(0, run_in(folder, qj() + " --layout '" + example(trip.layout) +
                                    "' -f f.bin"))
        << read_file(folder.at("err.txt"));
    std::string text = read_file(folder.at("f.qjt"));
    // Unedited: nothing changes, nothing is listed.
    EXPECT_EQ(0, run_in(folder, qj() + " -w -f --dry-run f.qjt"));
    EXPECT_EQ("0 values change in 0 records.\n",
              read_file(folder.at("out.txt")));
    EXPECT_EQ(0, run_in(folder, qj() + " -w -f f.qjt"));
    EXPECT_EQ(trip.file, read_file(folder.at("f.bin")));
    EXPECT_FALSE(fs::exists(folder.at("f.bin.qj-undo")));
    // From a pipe, the text is read whole: the same nothing.
    EXPECT_EQ(0, run_in(folder, "cat f.qjt | " + qj() + " -w -f"));
    EXPECT_EQ(trip.file, read_file(folder.at("f.bin")));

    std::string edited = replace_on_line(text, trip.line, trip.from, trip.to);
    ASSERT_NE("", edited) << text;
    write_file(folder.at("f.qjt"), edited);
    EXPECT_EQ(0, run_in(folder, qj() + " -w -f --dry-run f.qjt"));
    EXPECT_EQ(trip.dry_run, read_file(folder.at("out.txt")));
    EXPECT_EQ(0, run_in(folder, "cat f.qjt | " + qj() + " -w -f --dry-run"));
    EXPECT_EQ(trip.dry_run, read_file(folder.at("out.txt")));
    EXPECT_EQ(trip.file, read_file(folder.at("f.bin")));
    EXPECT_EQ(0, run_in(folder, qj() + " -w -f f.qjt"))
        << read_file(folder.at("err.txt"));
    std::string want = trip.file;
    want.replace(trip.at, trip.field.size(), trip.field);
    EXPECT_EQ(want, read_file(folder.at("f.bin")));
  }
}

// A record of more than 20 items (what a command line's format may hold)
// goes through the text of -f and back.
TEST(Layout, RecordsOfManyItems) {
  Folder folder;
  std::string bytes;
  for (int i = 0; i < 30; ++i) bytes += (char)i;
  std::string format;
  for (int i = 0; i < 25; ++i) format += i == 0 ? "b" : ";b";
  write_file(folder.at("m.bin"), bytes);
  write_file(folder.at("m.qjl"), "a: -r'" + format + "'\nb: =* -r'5B'\n");
  ASSERT_EQ(0, run_in(folder, qj() + " --layout m.qjl -f m.bin"));
  std::string text = read_file(folder.at("m.qjt"));
  EXPECT_EQ(0, run_in(folder, qj() + " -w -f m.qjt"));
  EXPECT_EQ(bytes, read_file(folder.at("m.bin")));
  write_file(folder.at("m.qjt"), replace_on_line(text, 5, " 24", " 99"));
  EXPECT_EQ(0, run_in(folder, qj() + " -w -f m.qjt"));
  bytes[24] = 99;
  EXPECT_EQ(bytes, read_file(folder.at("m.bin")));
}

// A text that an editor saved with CR LF line ends reads as the same text.
TEST(Layout, TextWithCrLfLineEnds) {
  Folder folder;
  std::string save = read_file(example("save.bin"));
  write_file(folder.at("s.bin"), save);
  ASSERT_EQ(0, run_in(folder, qj() + " --layout '" + example("save.qjl") +
                                  "' -f s.bin"));
  std::string text = replace_on_line(read_file(folder.at("s.qjt")), 5,
                                     "1500", "9999");
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  write_file(folder.at("s.qjt"), crlf);
  EXPECT_EQ(0, run_in(folder, qj() + " -w -f s.qjt"))
      << read_file(folder.at("err.txt"));
  save.replace(12, 4, "\x0f\x27\x00\x00"s);
  EXPECT_EQ(save, read_file(folder.at("s.bin")));
}

// Text errors write nothing, in any section: the whole text is checked
// before the first byte is written.
TEST(Layout, TextErrorsWriteNothing) {
  struct Case {
    const char* name;
    int line;
    const char* from;
    const char* to;
    const char* want_err;
  };
  // The text of small_wav(): riff on line 5, fmt on 9, the data chunk's
  // header on lines 11 and 13, the samples on lines 17 to 24.
  const Case cases[] = {
      {"a record more in a section of one", 5, "WAVE", "WAVE\nR I F F 1 WAVE",
       "f.qjt: line 6 writes past the records of section riff.\n"},
      {"a sample past the end of the file", 24, "-8", "-8\n     9",
       "f.qjt: line 25 writes past the end of f.bin.\n"},
      {"another binary", 11, "\"f.bin\"", "\"g.bin\"",
       "f.qjt: line 11: the header of section data must name \"f.bin\" and "
       "one record format.\n"},
      {"a value that does not read", 21, "5", "x",
       "Error at item 1 (line 21?): expecting decimal word (signed).\n"},
      // Named by its section alone, not as a text that is no formatted file.
      {"a section's header that does not read", 11, "+36", "+-36",
       "f.qjt: line 11: bad header of section data.\n"},
      // Its header is then no record of the section above.
      {"a section's title deleted", 10, "# section data at 0x24, 1 record", "",
       "f.qjt: line 11: a section header without its title line.\n"},
      // The title and the header say where the section was dumped.
      {"a title's offset edited", 10, "0x24", "0x28",
       "f.qjt: line 10: the title of section data and its header give "
       "different offsets.\n"},
      {"a header's offset edited", 11, "+36", "+40",
       "f.qjt: line 10: the title of section data and its header give "
       "different offsets.\n"},
      {"a title's offset past 64 bits", 10, "0x24", "0x10000000000000024",
       "f.qjt: line 10: bad section title.\n"},
      // Its line is unedited: the title counts no record for it.
      {"a title's count edited", 10, "1 record", "0 records",
       "f.qjt: line 13 writes past the records of section data.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder.at("f.bin"), small_wav());
    ASSERT_EQ(0, run_in(folder, qj() + " --layout '" + example("wav.qjl") +
                                    "' -f f.bin"));
    std::string text = read_file(folder.at("f.qjt"));
    // A good edit in an earlier section, then the bad one.
    text = replace_on_line(text, 9, "22050", "11025");
    std::string edited = replace_on_line(text, c.line, c.from, c.to);
    ASSERT_NE("", edited) << text;
    write_file(folder.at("f.qjt"), edited);
    EXPECT_EQ(4, run_in(folder, qj() + " -w -f f.qjt"));
    EXPECT_EQ(c.want_err, read_file(folder.at("err.txt")));
    EXPECT_EQ(small_wav(), read_file(folder.at("f.bin")));
    EXPECT_FALSE(fs::exists(folder.at("f.bin.qj-undo")));
  }
}

// A record line past those its section's title counts is an error even
// when it reads as the bytes that follow the section (here those of
// section b), and so would change nothing: for records of one size, and for
// records of varying size (strings, counts from fields), whose section's
// end the writer finds by counting its records.
TEST(Layout, UneditedRecordPastTheTitlesCount) {
  struct Case {
    const char* name;
    const char* layout;
    std::string bytes;
    const char* from;  // on line 6, the second record of section a
    const char* to;
    int want_status;
    const char* want_err;
  };
  const char* bytes_layout = "a: =2 -r'b'\nb: =* -r'b'\n";
  const char* strings_layout = "a: =2 -r'p'\nb: =* -r'p'\n";
  const char* counted_layout = "a: =2 -r'n=b;{n}B'\nb: =* -r'n=b;{n}B'\n";
  const std::string bytes = "\x01\x02\x03\x04"s;
  const std::string strings = "\x01" "A\x01" "B\x01" "C\x01" "D"s;
  const std::string counted = "\x01\x41\x01\x42\x02\x43\x44"s;
  const Case cases[] = {
      {"as it was", bytes_layout, bytes, "  2", "  2", 0, ""},
      {"a copy of section b's first byte", bytes_layout, bytes, "  2",
       "  2\n  3", 4, "f.qjt: line 7 writes past the records of section a.\n"},
      {"and of its second", bytes_layout, bytes, "  2", "  2\n  3\n  4", 4,
       "f.qjt: line 7 writes past the records of section a.\n"},
      {"strings as they were", strings_layout, strings, "\"B\"", "\"B\"", 0,
       ""},
      {"a copy of section b's first string", strings_layout, strings,
       "\"B\"", "\"B\"\n\"C\"", 4,
       "f.qjt: line 7 writes past the records of section a.\n"},
      {"and of both its strings", strings_layout, strings, "\"B\"",
       "\"B\"\n\"C\"\n\"D\"", 4,
       "f.qjt: line 7 writes past the records of section a.\n"},
      {"counted records as they were", counted_layout, counted, "  1 42",
       "  1 42", 0, ""},
      {"a copy of section b's counted record", counted_layout, counted,
       "  1 42", "  1 42\n  2 43 44", 4,
       "f.qjt: line 7 writes past the records of section a.\n"},
      // An edit inside the count is still written.
      {"a counted record edited", counted_layout, counted, "  1 42", "  1 99",
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder.at("f.bin"), c.bytes);
    write_file(folder.at("f.qjl"), c.layout);
    ASSERT_EQ(0, run_in(folder, qj() + " --layout f.qjl -f f.bin"));
    std::string text = read_file(folder.at("f.qjt"));
    ASSERT_NE(std::string::npos,
              text.find("\n# section a at 0x0, 2 records\n"))
        << text;
    std::string edited = replace_on_line(text, 6, c.from, c.to);
    ASSERT_NE("", edited) << text;
    write_file(folder.at("f.qjt"), edited);
    EXPECT_EQ(c.want_status, run_in(folder, qj() + " -w -f f.qjt"));
    EXPECT_EQ(c.want_err, read_file(folder.at("err.txt")));
    // The edit of a value inside the count changes that byte alone.
    std::string want = c.bytes;
    if (std::string(c.to) == "  1 99") want[3] = '\x99';
    EXPECT_EQ(want, read_file(folder.at("f.bin")));
    EXPECT_FALSE(fs::exists(folder.at("f.bin.qj-undo")));
  }
}

// A layout's text says where each section starts, how many records it
// holds and in which byte order: -w -f refuses the options that would say
// otherwise rather than ignore them, and writes nothing, an edit in the
// text notwithstanding.
TEST(Layout, TextRefusesWhatItWouldIgnore) {
  struct Case {
    std::vector<std::string> args;
    const char* want_err;
  };
  const Case cases[] = {
      {{"-~"}, "f.qjt: a layout's text cannot be written with -~.\n"},
      {{"+4"}, "f.qjt: a layout's text cannot be written with +<offset>.\n"},
      {{"+0-3"},
       "f.qjt: a layout's text cannot be written with +<offset>.\n"},
      {{"=2"}, "f.qjt: a layout's text cannot be written with =<count>.\n"},
      {{"--dry-run", "-~"},
       "f.qjt: a layout's text cannot be written with -~.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Folder folder;
    write_file(folder.at("f.bin"), small_wav());
    ASSERT_EQ(0, run_in(folder, qj() + " --layout '" + example("wav.qjl") +
                                    "' -f f.bin"));
    std::string text = read_file(folder.at("f.qjt"));
    write_file(folder.at("f.qjt"), replace_on_line(text, 9, "22050", "11025"));
    std::string line = qj() + " -w -f";
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(1, run_in(folder, line + " f.qjt"));
    EXPECT_EQ("", read_file(folder.at("out.txt")));
    EXPECT_EQ(c.want_err, read_file(folder.at("err.txt")));
    EXPECT_EQ(small_wav(), read_file(folder.at("f.bin")));
    EXPECT_FALSE(fs::exists(folder.at("f.bin.qj-undo")));
  }
}

// The errors of layouts and of files that do not fit them: the message
// names the layout file and its line, the status says it, and -f writes no
// text.
TEST(Layout, Errors) {
  struct Case {
    const char* name;
    const char* layout;
    std::vector<std::string> args;
    const char* want_out;
    const char* want_err;
    int want_status;
  };
  const std::string data =
      "\x02\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"s;
  const char* one = "# section a at 0x0, 1 record\n  2\n";
  const Case cases[] = {
      {"unknown section",
       "a: -r'n=b;3i'\nb: +c.n -r'b'\n",
       {},
       "",
       "l.qjl:2: unknown section: c\n",
       1},
      {"unknown field",
       "a: -r'n=b;3i'\nb: +a.m -r'b'\n",
       {},
       "",
       "l.qjl:2: unknown field: a.m\n",
       1},
      {"later field",
       "a: +b.n -r'n=b;3i'\nb: -r'n=b'\n",
       {},
       "",
       "l.qjl:1: reference to a later field: b.n\n",
       1},
      {"beyond 64 bits",
       "a: -r'n=b;3i'\nb: =a.n*0x7fffffffffffffff -r'b'\n",
       {},
       one,
       "d.bin: l.qjl:2: an expression beyond 64 bits: "
       "a.n*0x7fffffffffffffff\n",
       2},
      {"outside the file",
       "a: -r'n=b;3i'\nb: +100 -r'b'\n",
       {},
       one,
       "d.bin: l.qjl:2: section b at 100 is outside the file of 16 bytes\n",
       2},
      {"more records than the file holds",
       "a: -r'n=b;3i'\nb: =a.n*5 -r'3B'\n",
       {},
       "# section a at 0x0, 1 record\n  2\n\n"
       "# section b at 0x4, 10 records\n01 02 03\n04 05 06\n07 08 09\n"
       "0a 0b 0c\n",
       "d.bin: l.qjl:2: section b: 10 records of 3 bytes from 4 pass the end "
       "of the file of 16 bytes\nd.bin: stopped at 0x10 in section b.\n",
       2},
      {"the same, in JSON",
       "a: -r'n=b;3i'\nb: =a.n*5 -r'3B'\n",
       {"--json"},
       "{\"@file\": \"d.bin\", \"a\": {\"n\":2}, \"b\": "
       "[[1,2,3], [4,5,6], [7,8,9], [10,11,12]], \"@places\": {\"a\": "
       "{\"offset\": 0, \"end\": 4, \"count\": 1}, \"b\": {\"offset\": 4, "
       "\"end\": 16, \"count\": 4}}}\n",
       "d.bin: l.qjl:2: section b: 10 records of 3 bytes from 4 pass the end "
       "of the file of 16 bytes\nd.bin: stopped at 0x10 in section b.\n",
       2},
      // Records whose size varies: 01 02, 03 04 05 06, then 07 and only
      // five bytes of its seven.
      {"a count past the end, records of varying size",
       "a: -r'15i;n=b'\nb: +4 =a.n -r'len=b;s={len}B'\n", {},
       "# section a at 0x0, 1 record\n                12\n\n"
       "# section b at 0x4, 12 records\n  1 02\n  3 04 05 06\n",
       "d.bin: l.qjl:2: section b: the file ends after 2 of 12 records\n"
       "d.bin: stopped at 0xa in section b.\n", 2},
      {"a field the file ends before",
       "a: -r'15B;n=b;w'\nb: =a.n -r'b'\n",
       {},
       "# section a at 0x0, 1 record\n",
       "d.bin: l.qjl:1: section a: 1 record of 18 bytes from 0 passes the "
       "end of the file of 16 bytes\nd.bin: stopped at 0x0 in section a.\n",
       2},
      // The count's noun agrees with it: one record of varying size whose
      // 9 bytes pass the end at 0xc.
      {"one record of varying size past the end",
       "a: -r'n=b;3i'\nb: +0xc =1 -r'len=b;s={len}B'\n", {},
       "# section a at 0x0, 1 record\n  2\n\n# section b at 0xc, 1 record\n",
       "d.bin: l.qjl:2: section b: the file ends after 0 of 1 record\n"
       "d.bin: stopped at 0xc in section b.\n", 2},
      // A count field that is no count (01 02 03 04: past 16 MiB of
      // values) ends the dump with its message and status in every style.
      {"a count field too large",
       "a: -r'n=b;3i'\nb: =* -r'len=l;s={len}B'\n", {},
       "# section a at 0x0, 1 record\n  2\n\n# section b at 0x4, to the end\n",
       "Count too large: {len} = 67305985 in the record at 4\n", 2},
      {"the same, in JSON",
       "a: -r'n=b;3i'\nb: =* -r'len=l;s={len}B'\n", {"--json"},
       "{\"@file\": \"d.bin\", \"a\": {\"n\":2}, \"b\": [], \"@places\": "
       "{\"a\": {\"offset\": 0, \"end\": 4, \"count\": 1}}}\n",
       "Count too large: {len} = 67305985 in the record at 4\n", 2},
      {"the same, in CSV",
       "a: -r'n=b;3i'\nb: =* -r'len=l;s={len}B'\n", {"--csv"},
       "n\r\n2\r\n\r\nlen,s\r\n",
       "Count too large: {len} = 67305985 in the record at 4\n", 2},
      {"the same, one section of CSV",
       "a: -r'n=b;3i'\nb: =* -r'len=l;s={len}B'\n", {"--csv", "--section", "b"},
       "len,s\r\n",
       "Count too large: {len} = 67305985 in the record at 4\n", 2},
      // A section of one record but a repeat holds several: an array, so
      // that the JSON stays one object.
      {"a repeat in a section of one record, in JSON",
       "a: -r'x=w*3'\n", {"--json"},
       "{\"@file\": \"d.bin\", \"a\": [{\"x\":2}, {\"x\":0}, {\"x\":513}], "
       "\"@places\": {\"a\": {\"offset\": 0, \"end\": 6, \"count\": 3}}}\n",
       "", 0},
      // The sections after the one asked for are not read.
      {"a section before the bad one",
       "a: -r'n=b;3i'\nb: =* -r'len=l;s={len}B'\n", {"--json", "--section", "a"},
       "{\"@file\": \"d.bin\", \"a\": {\"n\":2}, \"@places\": "
       "{\"a\": {\"offset\": 0, \"end\": 4, \"count\": 1}}}\n",
       "", 0},
      {"no such layout", nullptr, {}, "", "nofile.qjl: unable to open.\n", 2},
      {"no such section",
       "a: -r'b'\n",
       {"--section", "z"},
       "",
       "l.qjl: no section z.\n",
       1},
      {"a format of its own",
       "a: -r'b'\n",
       {"-rb"},
       "",
       "--layout cannot be used with -r.\n",
       1},
      {"a start of its own",
       "a: -r'b'\n",
       {"+4"},
       "",
       "--layout cannot be used with +<offset>.\n",
       1},
      {"a count of its own",
       "a: -r'b'\n",
       {"=2"},
       "",
       "--layout cannot be used with =<count>.\n",
       1},
      {"a byte order of its own",
       "a: -r'b'\n",
       {"-~"},
       "",
       "--layout cannot be used with -~.\n",
       1},
      {"one section of the text of -f",
       "a: -r'b'\n",
       {"-f", "--section", "a"},
       "",
       "--section cannot be used with -f or --edit: their text holds "
       "every section.\n",
       1},
      // A section's format holds more items than a command line's, but
      // not without end.
      {"a format of more items than a section holds",
       "a: -r'b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;"
       "b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b;b'\n",
       {},
       "",
       "l.qjl:1: too many items in the record format of section a (at most "
       "64)\n",
       1},
      {"a bad record format",
       "a: -r'b;y'\n",
       {},
       "",
       "Unknown type: y\nl.qjl:1: bad record format of section a\n",
       1},
      {"-f of a file that does not fit",
       "a: -r'n=b;3i'\nb: +100 -r'b'\n",
       {"-f"},
       "",
       "d.bin: l.qjl:2: section b at 100 is outside the file of 16 bytes\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run;
    run.files = {{"d.bin", data}};
    if (c.layout != nullptr) run.files.push_back({"l.qjl", c.layout});
    run.args = {"--layout", c.layout != nullptr ? "l.qjl" : "nofile.qjl"};
    for (const std::string& a : c.args) run.args.push_back(a);
    run.args.push_back("d.bin");
    CliResult result = run_qj(run);
    EXPECT_EQ(c.want_out, result.out);
    EXPECT_EQ(c.want_err, result.err);
    EXPECT_EQ(c.want_status, result.status);
    EXPECT_EQ("<missing>", read_file(result.folder + "/d.qjt"));
  }
  // An unsigned field above INT64_MAX is no count.
  CliRun run;
  run.files = {{"d.bin", "\xff\xff\xff\xff\xff\xff\xff\xff\x01"s},
               {"l.qjl", "a: -r'n=Q'\nb: =a.n -r'b'\n"}};
  run.args = {"--layout", "l.qjl", "d.bin"};
  CliResult result = run_qj(run);
  EXPECT_EQ("# section a at 0x0, 1 record\nffffffffffffffff\n", result.out);
  EXPECT_EQ("d.bin: l.qjl:2: an expression beyond 64 bits: a.n (a.n)\n",
            result.err);
  EXPECT_EQ(2, result.status);
}

// The samples are what make_samples.py writes, byte for byte.
TEST(Layout, SamplesAreTheScriptsOwn) {
  if (!have_python()) GTEST_SKIP() << "needs python3";
  Folder folder;
  ASSERT_EQ(0,
            run_in(folder, "python3 '" + example("make_samples.py") + "' ."));
  for (const char* name : {"tiny.elf", "dot.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(example(name)), read_file(folder.at(name)));
  }
}

// --edit through a layout: the editor (a script) changes one value of the
// save file's items; only its bytes change.
TEST(Layout, Edit) {
  std::string save = read_file(example("save.bin"));
  CliRun run;
  run.files = {{"s.bin", save},
               {"ed.sh", "sed -i '5s/1500/9999/' \"$1\"\n"},
               {"tmp/", ""}};
  run.environment = {"TMPDIR=tmp", "VISUAL", "EDITOR=sh ed.sh"};
  run.args = {"--edit", "--layout", example("save.qjl"), "s.bin"};
  CliResult result = run_qj(run);
  EXPECT_EQ("qj: 1 values changed in 1 records of s.bin.\n", result.err);
  EXPECT_EQ(0, result.status);
  std::string want = save;
  want.replace(12, 4, "\x0f\x27\x00\x00"s);
  EXPECT_EQ(want, read_file(result.folder + "/s.bin"));
}

}  // namespace

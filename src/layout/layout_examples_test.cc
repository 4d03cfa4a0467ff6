// layout_examples_test.cc - the layouts of examples/layouts/: each parses,
// its fields stand at the offsets that the file format puts them (counted
// here from the format text by the sizes of the types, a reference kept in
// this test), and resolving each against a sample file (the example files,
// this test's own ELF program) gives the offsets and counts that the file's
// own bytes, read directly, say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace {

namespace fs = std::filesystem;

struct LayoutBox {
  Layout* layout = (Layout*)calloc(1, sizeof(Layout));
  ~LayoutBox() { free(layout); }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const fs::path examples = fs::path(QJ_SOURCE_DIR) / "examples";

// Where each named item of a format lies in its record, by the bytes of its
// type letter; under "" the record's size, the least one takes when it has
// counts from fields.
struct Place {
  long long offset;
  int size;
  bool is_signed;
};

std::map<std::string, Place> places_of(const std::string& format) {
  static const std::string letters = "bwtlqBWTLQcifdhrDG";
  static const int sizes[] = {1, 2, 3, 4, 8, 1, 2, 3,  4,
                              8, 1, 1, 4, 8, 2, 6, 10, 12};
  std::map<std::string, Place> places;
  long long offset = 0;
  size_t i = 0;
  while (i < format.size() && format[i] != '*') {
    std::string name;
    size_t eq = format.find('=', i);
    size_t next_semicolon = format.find(';', i);
    if (eq != std::string::npos && eq < next_semicolon) {
      name = format.substr(i, eq - i);
      i = eq + 1;
    }
    // A count from a field takes at least no bytes.
    long long count = 0;
    if (format[i] == '{') {
      i = format.find('}', i) + 1;
    } else {
      while (isdigit((unsigned char)format[i]))
        count = count * 10 + (format[i++] - '0');
      if (count == 0) count = 1;
    }
    bool is_signed = false;
    while (format[i] == '-' || format[i] == '~')
      is_signed |= format[i++] == '-';
    size_t letter = letters.find(format[i++]);
    EXPECT_NE(std::string::npos, letter) << format;
    if (letter == std::string::npos) break;
    if (!name.empty()) places[name] = Place{offset, sizes[letter], is_signed};
    offset += count * sizes[letter];
    while (i < format.size() && format[i] != ';') ++i;  // display part
    while (i < format.size() && format[i] == ';') ++i;
  }
  places[""] = Place{offset, 0, false};
  return places;
}

std::string format_of(const Layout* layout, int section) {
  const LayoutSection& s = layout->sections[section];
  return std::string(layout->text + s.format_at, s.format_length);
}

// The least significant byte first value at `offset` of `bytes`.
long long value_at(const std::string& bytes, long long offset, int size,
                   bool is_signed) {
  unsigned long long v = 0;
  for (int i = size - 1; i >= 0; --i)
    v = v << 8 | (unsigned char)bytes.at((size_t)(offset + i));
  if (is_signed && size < 8 && (v >> (size * 8 - 1)) != 0)
    v |= ~0ULL << (size * 8);
  return (long long)v;
}

// What resolving each section of a layout against a file gives.
struct Resolved {
  long long start, count;
};

// Resolves every section of `layout` against `bytes` as the integration is
// meant to: section by section, each section's fields (of one record) read
// from the bytes and stored before the next is resolved, the end of a
// section at its start plus its records of fixed size.
std::vector<Resolved> resolve_all(const Layout* layout,
                                  const std::string& bytes) {
  std::vector<Resolved> all;
  FieldTable table = {};
  FieldLookup lookup = {field_table_value, &table};
  long long previous_end = 0;
  long long size = (long long)bytes.size();
  for (int k = 0; k < layout->section_count; ++k) {
    std::map<std::string, Place> places = places_of(format_of(layout, k));
    ResolvedSection r;
    LayoutStatus status = resolve_section(layout, k, previous_end, size,
                                          places[""].offset, &lookup, &r);
    EXPECT_TRUE(status.ok) << status.message;
    if (!status.ok) break;
    all.push_back(Resolved{r.start, r.count});
    const LayoutSection& s = layout->sections[k];
    if (r.count == 1)
      for (int f = s.first_field; f < s.first_field + s.field_count; ++f) {
        const Place& p = places[layout->fields[f].name];
        if (layout->fields[f].one_integer)
          set_field_value(
              &table, f,
              value_at(bytes, r.start + p.offset, p.size, p.is_signed));
      }
    previous_end = r.to_end ? size : r.start + r.count * places[""].offset;
  }
  return all;
}

TEST(ExampleLayouts, EachParses) {
  LayoutBox box;
  int files = 0;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(examples / "layouts")) {
    if (entry.path().extension() != ".qjl") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    std::string text = read_file(entry.path());
    std::string name = entry.path().filename().string();
    testing::internal::CaptureStderr();
    LayoutStatus status =
        parse_layout(box.layout, name.c_str(), text.data(), text.size());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(status.ok) << status.message;
  }
  EXPECT_EQ(5, files);
}

// Parses examples/layouts/NAME into box.
void parse_example(LayoutBox* box, const char* name) {
  std::string text = read_file(examples / "layouts" / name);
  LayoutStatus status =
      parse_layout(box->layout, name, text.data(), text.size());
  ASSERT_TRUE(status.ok) << status.message;
}

// Fields where the file formats put them, in their records.
struct PlaceCase {
  const char* layout;
  const char* section;
  const char* field;  // "" for the size of the record
  long long offset;
  int size;
};

const PlaceCase place_cases[] = {
    // The ELF64 file header, program header and section header.
    {"elf64.qjl", "header", "", 64, 0},
    {"elf64.qjl", "header", "class", 4, 1},
    {"elf64.qjl", "header", "type", 16, 2},
    {"elf64.qjl", "header", "machine", 18, 2},
    {"elf64.qjl", "header", "entry", 24, 8},
    {"elf64.qjl", "header", "phoff", 32, 8},
    {"elf64.qjl", "header", "shoff", 40, 8},
    {"elf64.qjl", "header", "flags", 48, 4},
    {"elf64.qjl", "header", "ehsize", 52, 2},
    {"elf64.qjl", "header", "phentsize", 54, 2},
    {"elf64.qjl", "header", "phnum", 56, 2},
    {"elf64.qjl", "header", "shentsize", 58, 2},
    {"elf64.qjl", "header", "shnum", 60, 2},
    {"elf64.qjl", "header", "shstrndx", 62, 2},
    {"elf64.qjl", "program", "", 56, 0},
    {"elf64.qjl", "program", "flags", 4, 4},
    {"elf64.qjl", "program", "offset", 8, 8},
    {"elf64.qjl", "program", "filesz", 32, 8},
    {"elf64.qjl", "program", "align", 48, 8},
    {"elf64.qjl", "sections", "", 64, 0},
    {"elf64.qjl", "sections", "offset", 24, 8},
    {"elf64.qjl", "sections", "size", 32, 8},
    {"elf64.qjl", "sections", "link", 40, 4},
    {"elf64.qjl", "sections", "entsize", 56, 8},
    // BMP: BITMAPFILEHEADER, BITMAPINFOHEADER.
    {"bmp.qjl", "file", "", 14, 0},
    {"bmp.qjl", "file", "pixels", 10, 4},
    {"bmp.qjl", "info", "", 40, 0},
    {"bmp.qjl", "info", "width", 4, 4},
    {"bmp.qjl", "info", "bits", 14, 2},
    {"bmp.qjl", "info", "image_size", 20, 4},
    {"bmp.qjl", "info", "important", 36, 4},
    // WAV: the RIFF header, the 16 bytes of "fmt ", the data header.
    {"wav.qjl", "riff", "", 12, 0},
    {"wav.qjl", "fmt", "", 24, 0},
    {"wav.qjl", "fmt", "size", 4, 4},
    {"wav.qjl", "fmt", "channels", 10, 2},
    {"wav.qjl", "fmt", "rate", 12, 4},
    {"wav.qjl", "fmt", "bits", 22, 2},
    {"wav.qjl", "data", "size", 4, 4},
    {"png.qjl", "signature", "", 8, 0},
    {"png.qjl", "chunks", "type", 4, 1},
    {"png.qjl", "chunks", "crc", 8, 4},  // after data of at least no bytes
    {"png.qjl", "chunks", "", 12, 0},
    {"save.qjl", "header", "", 20, 0},
    {"save.qjl", "items", "", 16, 0},
};

TEST(ExampleLayouts, FieldsStandWhereTheFileFormatPutsThem) {
  for (const PlaceCase& c : place_cases) {
    SCOPED_TRACE(testing::Message()
                 << c.layout << " " << c.section << "." << c.field);
    LayoutBox box;
    parse_example(&box, c.layout);
    int section = find_section(box.layout, c.section);
    ASSERT_GE(section, 0);
    std::map<std::string, Place> places =
        places_of(format_of(box.layout, section));
    ASSERT_EQ(1u, places.count(c.field));
    EXPECT_EQ(c.offset, places[c.field].offset);
    EXPECT_EQ(c.size, places[c.field].size);
  }
}

TEST(ExampleLayouts, ElfOfThisProgram) {
  std::string bytes = read_file("/proc/self/exe");
  if (bytes.size() < 64 ||
      bytes.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
      bytes[4] != 2 || bytes[5] != 1)
    GTEST_SKIP() << "not a little-endian ELF64 program";
  LayoutBox box;
  parse_example(&box, "elf64.qjl");
  std::vector<Resolved> all = resolve_all(box.layout, bytes);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(0, all[0].start);
  EXPECT_EQ(1, all[0].count);
  // e_phoff, e_phnum, e_shoff, e_shnum, read where the ELF header has them.
  EXPECT_EQ(value_at(bytes, 32, 8, false), all[1].start);
  EXPECT_EQ(value_at(bytes, 56, 2, false), all[1].count);
  EXPECT_EQ(value_at(bytes, 40, 8, false), all[2].start);
  EXPECT_EQ(value_at(bytes, 60, 2, false), all[2].count);
  EXPECT_GT(all[1].count, 0);
  EXPECT_GT(all[2].count, 0);
}

struct SampleCase {
  const char* layout;
  const char* sample;  // in examples/
  std::vector<Resolved> want;
};

TEST(ExampleLayouts, SampleFiles) {
  const SampleCase cases[] = {
      // The pixels at bfOffBits, 54, to the end.
      {"bmp.qjl", "picture.bmp", {{0, 1}, {14, 1}, {54, -1}}},
      // The data header after "fmt " and its 16 bytes, the samples after it.
      {"wav.qjl", "tone.wav", {{0, 1}, {12, 1}, {36, 1}, {44, -1}}},
      // The table at 32, three items, the name at 32 + 3 * 16.
      {"save.qjl", "layouts/save.bin", {{0, 1}, {32, 3}, {80, 1}}},
      // The signature, then the chunks to the end.
      {"png.qjl", "picture.bmp", {{0, 1}, {8, -1}}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.layout);
    LayoutBox box;
    parse_example(&box, c.layout);
    std::vector<Resolved> all =
        resolve_all(box.layout, read_file(examples / c.sample));
    ASSERT_EQ(c.want.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(c.want[i].start, all[i].start) << "section " << i;
      EXPECT_EQ(c.want[i].count, all[i].count) << "section " << i;
    }
  }
}

// save.bin is what make_save.sh writes, byte for byte, and holds what the
// script's comments say, read here with fixed offsets.
TEST(ExampleLayouts, SaveFileIsItsGeneratorsOutput) {
  fs::path made = fs::temp_directory_path() /
                  ("qj-layout-save-" + std::to_string(getpid()));
  fs::create_directories(made);
  std::string command = "sh '" +
                        (examples / "layouts" / "make_save.sh").string() +
                        "' '" + made.string() + "'";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::string bytes = read_file(examples / "layouts" / "save.bin");
  EXPECT_EQ(read_file(made / "save.bin"), bytes);
  fs::remove_all(made);
  ASSERT_EQ(86u, bytes.size());
  EXPECT_EQ("QJSV", bytes.substr(0, 4));
  EXPECT_EQ(3, value_at(bytes, 6, 2, false));
  EXPECT_EQ(32, value_at(bytes, 8, 4, false));
  EXPECT_EQ("lantern ", bytes.substr(32 + 16 + 8, 8));
  EXPECT_EQ(
      "\x05"
      "Ada_L",
      bytes.substr(80));
}

}  // namespace

// cookbook_test.cc - runs every example of doc/cookbook.md against the built
// qj and checks that it prints exactly what the cookbook shows, and that its
// write-backs leave exactly the bytes they are meant to.
//
// In a ```console block of the cookbook, a line that begins with "$ " is a
// command, run by sh; the lines after it, up to the next command or the end
// of the block, are its standard output. Each "## " section runs in a fresh
// folder that holds copies of the sample files of examples/, with a "qj" on
// the PATH that is the binary under test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

struct Example {
  int line;             // of the "$ " line in the cookbook, from 1
  std::string command;  // without the "$ "
  std::string want_out;
};

struct Section {
  std::string title;  // the text after "## "
  std::vector<Example> examples;
};

// The sections of the cookbook that hold examples, in order. Fails the test
// on a block that is never closed.
std::vector<Section> read_cookbook(const std::string& text) {
  std::vector<Section> sections;
  Section current;
  bool in_block = false;
  int line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;

    if (!in_block) {
      if (line.rfind("## ", 0) == 0) {
        if (!current.examples.empty()) sections.push_back(current);
        current = Section{line.substr(3), {}};
      } else if (line == "```console") {
        in_block = true;
      }
    } else if (line == "```") {
      in_block = false;
    } else if (line.rfind("$ ", 0) == 0) {
      current.examples.push_back({line_number, line.substr(2), ""});
    } else {
      EXPECT_FALSE(current.examples.empty())
          << "cookbook line " << line_number << ": output before a command";
      if (!current.examples.empty())
        current.examples.back().want_out += line + "\n";
    }
  }
  EXPECT_FALSE(in_block) << "a ```console block is not closed";
  if (!current.examples.empty()) sections.push_back(current);
  return sections;
}

// A fresh folder for one section: work/ holds the sample files, bin/qj is
// the binary under test.
struct Scratch {
  fs::path root;

  Scratch() {
    char name[] = "/tmp/qj_cookbook_XXXXXX";
    if (mkdtemp(name) != nullptr) root = name;
    fs::create_directory(root / "work");
    fs::create_directory(root / "bin");
    fs::create_symlink(QJ_BINARY, root / "bin" / "qj");
    for (const auto& entry :
         fs::directory_iterator(fs::path(QJ_SOURCE_DIR) / "examples"))
      if (entry.is_regular_file() && entry.path().extension() != ".sh")
        fs::copy_file(entry.path(), root / "work" / entry.path().filename());
    // The layouts and their samples, as layouts/ beside the others.
    fs::create_directory(root / "work" / "layouts");
    for (const auto& entry : fs::directory_iterator(
             fs::path(QJ_SOURCE_DIR) / "examples" / "layouts"))
      if (entry.is_regular_file() && entry.path().extension() != ".sh" &&
          entry.path().extension() != ".py")
        fs::copy_file(entry.path(),
                      root / "work" / "layouts" / entry.path().filename());
  }
  ~Scratch() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

struct ShellResult {
  int status;
  std::string out, err;
};

// Runs `command` with sh in the scratch folder's work/, with no input.
ShellResult run_shell(const Scratch& scratch, const std::string& command) {
  write_file((scratch.root / "command.sh").string(), command + "\n");
  std::string line = "cd '" + (scratch.root / "work").string() +
                     "' && PATH='" + (scratch.root / "bin").string() +
                     "':\"$PATH\" sh ../command.sh >../out 2>../err </dev/null";
  int status = system(line.c_str());
  ShellResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file((scratch.root / "out").string());
  result.err = read_file((scratch.root / "err").string());
  return result;
}

// Bytes that a write-back leaves in a file after its section has run: the
// sample file of the same name (or an empty one for a file the section
// makes), with these bytes put in at these offsets.
struct Patch {
  size_t offset;
  std::string bytes;
};

struct WantFile {
  const char* section;  // title
  const char* file;
  bool from_sample;
  std::vector<Patch> patches;
};

const WantFile want_files[] = {
    // 2835 pixels per metre becomes 3780 (0x0ec4), twice.
    {"A BMP file header", "picture.bmp", true,
     {{38, "\xc4\x0e\x00\x00\xc4\x0e\x00\x00"s}}},
    // A dry run by name writes nothing, nor does an unedited text with a
    // ruler.
    {"The BMP header by name", "picture.bmp", true, {}},
    // 11025 samples a second (0x2b11), 22050 bytes (0x5622); the samples
    // 2000 and -2000 become 1500 (0x05dc) and -1500 (0xfa24).
    {"A WAV header", "tone.wav", true,
     {{24, "\x11\x2b\x00\x00\x22\x56\x00\x00"s},
      {48, "\xdc\x05"s},
      {56, "\x24\xfa"s}}},
    // Part 102, the second 13-byte record: a change of 500, big-endian, and
    // the last letter of its code.
    {"A record table in either byte order", "parts-be.bin", true,
     {{15, "\x00\x00\x01\xf4"s}, {25, "Z"}}},
    {"A record table in either byte order", "parts-le.bin", true, {}},
    // 3.75 = 1.875 * 2^1 and -1000 = -1.953125 * 2^9: the top byte of the
    // fraction and the sign.
    {"Six-byte reals", "reals.bin", true, {{11, "\x70"s}, {23, "\xfa"s}}},
    // The third record starts at 42: its name at 45, its help text at 53.
    {"A string table", "strings.bin", true,
     {{45, "exit"}, {53, "Leave qj\0"s}}},
    // The second 26-byte entry: its offset, 2^63, and its gain at 50, the
    // half nearest to 0.1.
    {"64-bit offsets and half floats", "index.bin", true,
     {{26, "\x00\x00\x00\x00\x00\x00\x00\x80"s}, {50, "\x66\x2e"s}}},
    // The sample rate found as l=8000 at 24 becomes 11025 (0x2b11), and
    // nothing else.
    {"Finding a magic number or a value", "tone.wav", true,
     {{24, "\x11\x2b\x00\x00"s}}},
    // The save game's lives, at 10, patched to 99; the rest as the game
    // left it.
    {"A save game: what changed, then a patch", "save.dat", false,
     {{0, "HERO\x03\x00\xaa\x05\x00\x00\x63\x0d\x00\x48\x41"s}}},
    // By layout: the save file's gold, 9999 (0x270f); the code segment's
    // flags, 7; the PNG's width, 2, and its IHDR's CRC; the WAV's rates as
    // above; the BMP's resolution, 3780 (0x0ec4) twice.
    {"Whole files by layout: a field of each patched by name",
     "layouts/save.bin", true, {{12, "\x0f\x27\x00\x00"s}}},
    {"Whole files by layout: a field of each patched by name",
     "layouts/tiny.elf", true, {{64 + 56 + 4, "\x07"s}}},
    {"Whole files by layout: a field of each patched by name",
     "layouts/dot.png", true, {{19, "\x02"s}, {29, "\x7b\x40\xe8\xdd"s}}},
    {"Whole files by layout: a field of each patched by name", "tone.wav",
     true, {{24, "\x11\x2b\x00\x00\x22\x56\x00\x00"s}}},
    {"Whole files by layout: a field of each patched by name", "picture.bmp",
     true, {{38, "\xc4\x0e\x00\x00\xc4\x0e\x00\x00"s}}},
    {"A string table", "more.qjb", false,
     {{0, "\x07\x00\x04help\0\0\0\0Show the usage\0"
          "\x08\x00\x07version\0Show the version\0"s}}},
    // The three chunks as printf made them, but the SIZE chunk's second
    // byte, at 14: 0x20 edited to 0x30; the refused write changed nothing.
    {"Chunks that carry their own length", "chunks.dat", false,
     {{0, "NAME\x03" "AdaSIZE\x02\x10\x30STOP\x00"s}}},
};

std::string want_bytes(const WantFile& want) {
  std::string bytes;
  if (want.from_sample)
    bytes = read_file(std::string(QJ_SOURCE_DIR) + "/examples/" + want.file);
  for (const Patch& patch : want.patches) {
    if (bytes.size() < patch.offset + patch.bytes.size())
      bytes.resize(patch.offset + patch.bytes.size());
    bytes.replace(patch.offset, patch.bytes.size(), patch.bytes);
  }
  return bytes;
}

std::string cookbook_text() {
  return read_file(std::string(QJ_SOURCE_DIR) + "/doc/cookbook.md");
}

TEST(Cookbook, EveryExamplePrintsWhatItShows) {
  std::vector<Section> sections = read_cookbook(cookbook_text());
  ASSERT_FALSE(sections.empty());
  for (const Section& section : sections) {
    SCOPED_TRACE(section.title);
    Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    for (const Example& example : section.examples) {
      SCOPED_TRACE("cookbook line " + std::to_string(example.line) + ": " +
                   example.command);
      ShellResult result = run_shell(scratch, example.command);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      EXPECT_EQ(example.want_out, result.out);
    }
    for (const WantFile& want : want_files) {
      if (section.title != want.section) continue;
      SCOPED_TRACE(want.file);
      std::string path = (scratch.root / "work" / want.file).string();
      EXPECT_TRUE(want_bytes(want) == read_file(path))
          << "the file after the section differs from the bytes it should "
             "hold";
    }
  }
}

// Every write-back checked above belongs to a section of the cookbook, so a
// renamed section cannot quietly drop its check; and every section that
// writes back with -w has its bytes checked.
TEST(Cookbook, EveryWriteBackIsChecked) {
  std::vector<Section> sections = read_cookbook(cookbook_text());
  for (const WantFile& want : want_files) {
    bool found = false;
    for (const Section& section : sections)
      found = found || section.title == want.section;
    EXPECT_TRUE(found) << "no section \"" << want.section << "\"";
  }
  for (const Section& section : sections) {
    bool writes = false;
    for (const Example& example : section.examples)
      writes = writes || example.command.find("qj -w") == 0;
    bool checked = false;
    for (const WantFile& want : want_files)
      checked = checked || section.title == want.section;
    EXPECT_TRUE(!writes || checked) << section.title;
  }
}

// The parser itself: commands, their output lines, and what lies outside
// console blocks.
TEST(Cookbook, ReadsConsoleBlocks) {
  const std::string text =
      "# t\n$ not a command\n## One\n```sh\n$ skipped\n```\n"
      "```console\n$ a\nx\n\ny\n$ b\n```\n## Two\ntext\n"
      "```console\n$ c\n```\n## No examples\n";
  std::vector<Section> sections = read_cookbook(text);
  ASSERT_EQ(2u, sections.size());
  EXPECT_EQ("One", sections[0].title);
  ASSERT_EQ(2u, sections[0].examples.size());
  EXPECT_EQ("a", sections[0].examples[0].command);
  EXPECT_EQ(8, sections[0].examples[0].line);
  EXPECT_EQ("x\n\ny\n", sections[0].examples[0].want_out);
  EXPECT_EQ("", sections[0].examples[1].want_out);
  EXPECT_EQ("Two", sections[1].title);
  ASSERT_EQ(1u, sections[1].examples.size());
  EXPECT_EQ("c", sections[1].examples[0].command);
}

// The committed sample files are what the script that describes them
// writes.
TEST(Cookbook, SampleFilesMatchTheirScript) {
  Scratch scratch;
  ASSERT_FALSE(scratch.root.empty());
  fs::path made = scratch.root / "made";
  fs::create_directory(made);
  std::string script =
      (fs::path(QJ_SOURCE_DIR) / "examples" / "make_examples.sh").string();
  ShellResult result = run_shell(scratch, "sh '" + script + "' '" +
                                              made.string() + "'");
  ASSERT_EQ(0, result.status) << result.err;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(made)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    std::string committed = read_file(
        (fs::path(QJ_SOURCE_DIR) / "examples" / entry.path().filename())
            .string());
    EXPECT_TRUE(read_file(entry.path().string()) == committed);
  }
  EXPECT_LT(0, files);
}

}  // namespace

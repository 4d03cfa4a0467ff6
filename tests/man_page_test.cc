// man_page_test.cc - doc/qj.1 renders without a warning in mandoc and groff
// (each one that is installed), fits an 80-column terminal, names the
// version being built, and describes every option and type letter of the
// usage text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string man_page = std::string(QJ_SOURCE_DIR) + "/doc/qj.1";

struct Output {
  int status;
  std::string text;
};

// Runs a shell command line and returns its exit status and its output.
Output run(const std::string& line) {
  Output result = {-1, ""};
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0)
    result.text.append(block, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool installed(const char* tool) {
  return run(std::string("command -v ") + tool + " >/dev/null 2>&1").status ==
         0;
}

// The page as plain text: overstrikes for bold and underline removed (a
// backspace takes back a whole UTF-8 character).
std::string plain(const std::string& rendered) {
  std::string text;
  for (char c : rendered) {
    if (c == '\b') {
      while (!text.empty() && ((unsigned char)text.back() & 0xc0) == 0x80)
        text.pop_back();
      if (!text.empty()) text.pop_back();
    } else {
      text += c;
    }
  }
  return text;
}

struct Linter {
  const char* tool;
  const char* line;  // checks the page; prints every warning
};

const Linter linters[] = {
    {"mandoc", "mandoc -Tlint '%s' 2>&1"},
    // -t for the tables; rendering for a terminal also checks their width.
    {"groff", "groff -t -man -ww -Tutf8 -z '%s' 2>&1"},
    // An 80-column terminal, and the 117 columns at which the Debian
    // package checker renders the page (one long page: a table row that
    // meets the page's end there is reported).
    {"groff", "groff -t -man -ww -Tutf8 -rLL=80n -z '%s' 2>&1"},
    {"groff", "groff -t -man -ww -Tutf8 -rLL=117n -rcR=1 -z '%s' 2>&1"},
};

TEST(ManPage, RendersWithoutWarnings) {
  int checked = 0;
  for (const Linter& linter : linters) {
    if (!installed(linter.tool)) continue;
    SCOPED_TRACE(linter.tool);
    char line[1024];
    snprintf(line, sizeof line, linter.line, man_page.c_str());
    Output output = run(line);
    EXPECT_EQ(0, output.status);
    EXPECT_EQ("", output.text);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "neither mandoc nor groff is installed";
}

// The columns that a rendered line takes on a terminal: tabs go to the next
// multiple of 8, and a UTF-8 character (a dash, a box line) takes one.
size_t columns(const std::string& line) {
  size_t column = 0;
  for (char c : line) {
    if (c == '\t')
      column = column / 8 * 8 + 8;
    else if (((unsigned char)c & 0xc0) != 0x80)
      ++column;
  }
  return column;
}

struct Renderer {
  const char* tool;
  const char* line;  // renders the page for 80 columns on standard output
};

// man itself at the width it takes from MANWIDTH, and the two renderers
// that it may run, each told the width its own way.
const Renderer renderers[] = {
    {"man", "MANWIDTH=80 MANPAGER=cat PAGER=cat man -l '%s' 2>/dev/null"},
    {"mandoc", "mandoc -Tutf8 -Owidth=80 '%s'"},
    {"groff", "groff -t -man -Tutf8 -rLL=80n '%s' 2>/dev/null"},
};

TEST(ManPage, FitsEightyColumns) {
  int checked = 0;
  for (const Renderer& renderer : renderers) {
    if (!installed(renderer.tool)) continue;
    SCOPED_TRACE(renderer.tool);
    char line[1024];
    snprintf(line, sizeof line, renderer.line, man_page.c_str());
    Output output = run(line);
    EXPECT_EQ(0, output.status);
    std::string page = plain(output.text);
    // A page cut short would fit too: the last section must be there.
    EXPECT_NE(std::string::npos, page.find("SEE ALSO"));
    size_t start = 0;
    int lines = 0;
    for (size_t end; (end = page.find('\n', start)) != std::string::npos;
         start = end + 1, ++lines) {
      std::string text = page.substr(start, end - start);
      EXPECT_LE(columns(text), 80u) << text;
    }
    EXPECT_GT(lines, 100);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "none of man, mandoc and groff is installed";
}

// The page in plain text, from whichever renderer is installed, or empty.
std::string rendered_page() {
  if (installed("mandoc"))
    return plain(run("MANWIDTH=80 mandoc -Tascii '" + man_page + "'").text);
  if (installed("groff"))
    return plain(
        run("groff -t -man -Tascii -P-c '" + man_page + "' 2>/dev/null").text);
  return "";
}

TEST(ManPage, NamesTheVersionBuilt) {
  FILE* file = fopen(man_page.c_str(), "r");
  ASSERT_NE(nullptr, file);
  char line[256] = "";
  // The first line tells man to run tbl; the second is a comment.
  std::string title;
  while (fgets(line, sizeof line, file) != nullptr) {
    if (std::string(line).rfind(".TH ", 0) == 0) {
      title = line;
      break;
    }
  }
  fclose(file);
  EXPECT_NE(std::string::npos, title.find("\"qj " QJ_VERSION "\"")) << title;
}

// Every option of the usage text, every type letter and every message of
// the exit statuses appear in the page, as they appear on the screen.
TEST(ManPage, DescribesTheUsageText) {
  std::string page = rendered_page();
  if (page.empty()) GTEST_SKIP() << "neither mandoc nor groff is installed";
  // Words broken across lines by the renderer would not be found.
  std::string flat;
  for (size_t i = 0; i < page.size(); ++i) {
    char c = page[i];
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
    if (c == ' ' && !flat.empty() && flat.back() == '-' && flat.size() > 1 &&
        isalpha((unsigned char)flat[flat.size() - 2]))
      continue;  // a hyphenated word broken at its hyphen
    flat += c;
  }
  const std::vector<std::string> wanted = {
      // options
      "-x ", "-c ", "-a ", "-A ", "-num ", "-rformat ", "-~ ", "-f ", "-w ",
      "-o ", "+start ", "+start-finish ", "=count ", "--help ", "--version ",
      "?, -h, --help ", "-- End the options: every argument after it is a file name",
      "the finish counts record groups", "A record group is one use of each",
      // the format summary, and the letters of the type table
      "[count][-][~][u]type[:[0][width][.prec][e]][;|,|+]...[*repeat]",
      " b unsigned byte", " w unsigned word", " t unsigned triplet",
      " l unsigned long", " B hexadecimal byte", " W hexadecimal word",
      " T hexadecimal triplet", " L hexadecimal long", " f IEEE single",
      " r six-byte real", " d IEEE double", " D ten-byte", " G ten-byte",
      " c character", " z zero-terminated string", " p string after a one-byte",
      " s string after a two-byte", " S string after a four-byte",
      " i ignored byte",
      " q unsigned quad", " Q hexadecimal quad", " h IEEE half float",
      // messages
      "Bad width or unknown option: ", "Bad offset: ", "Too many records.",
      "Bad count: ", "A character dump cannot be written back.",
      "name: not a hex dump at line n.", "--squeeze ",
      "Cannot have both format and records with write.",
      "Record format holds white space, which a formatted file cannot keep: ",
      "Missing record format.", "Count must be greater than zero: ",
      "Unknown type: ", "Repeat must be last: ", "Too many formats: ",
      "Expecting width: ", "name: unable to open.",
      "name: unable to open/create.", "name: unable to create.",
      "name: not a formatted QJ file.",
      "name: a formatted file cannot name a file whose name holds a "
      "quotation mark or a line end.",
      "name: read error.", "name: write error.", "Not enough memory.",
      "Not enough memory to store record.",
      "Buffer overflow; try increasing width by n.",
      "Record lines too wide: the formats' lines would take more than 32 MiB "
      "of text.",
      "Record line too wide: it would take the dump past 32 MiB of text.",
      "Error at item i (number n), repeat r (line l?): cause",
      "expecting type.", "expecting \"string\".", "string too long.",
      // in-place writes: the lock, the journal, refused files and offsets
      "--recover ", "Width too large: ", "Missing file name for --recover.",
      "name: unable to seek.", "name: not a regular file.",
      "name: in use by another qj.", "file.qj-undo",
      "qj: file restored from an interrupted write.",
      "journal why, not applied; it is left alone.",
      // the dry run
      "--dry-run ", "--dry-run goes with -w.",
      "name: --dry-run needs record text.",
      "offset line L item M: old -> new", "N values change in M records.",
      "an edited one changes only the values you changed.",
      // the edit in one command
      "--edit ", "Edit again? [Y/n]", "qj: editor failed; file unchanged.",
      "qj: file unchanged.", "qj: N values changed in M records of file.",
      "qj: file changed while it was being edited; nothing written.",
      "--edit takes one file name.", "--edit cannot be used with option.",
      "qj: command: unable to run the editor.",
      "qj: unable to create a temporary file.",
      "the header must name \"file\" +offset, the file and offset being "
      "edited.",
      // the search
      "--find pattern ", "--find-ignore-case ", "--count ", "SEARCHING",
      "Missing pattern after --find.", "--find cannot be used with option.",
      "--count goes with --find.", "--find-ignore-case goes with --find.",
      "--count cannot be used with -r, -x or -c.",
      "No bytes in find pattern: pattern",
      "Bad hex byte in find pattern: text",
      "Missing closing quotation mark in find pattern: text",
      "Bad value for the format in find pattern: pattern",
      "Record format too long in find pattern: pattern",
      "Find pattern longer than 4096 bytes.",
      "Find pattern pattern splits into a format and values in more than "
      "one way: rename the item whose name reads as a type.",
      "name: the dump from offset went past what a pipe keeps.",
      // the compare of two files
      "--compare old new ", "--compare=- new ", "--quiet ",
      "offset old-hex -> new-hex", "N bytes differ in M runs.",
      "offset record R item M: old -> new", "N values differ in M records.",
      "offset record R cut record: old-hex -> new-hex",
      "old ends at offset; new has N more bytes from there.",
      "--compare cannot compare records that hold strings; compare them as "
      "hex.",
      "--compare takes two file names.", "--compare=- takes one file name.",
      "--compare cannot be used with option.", "--quiet goes with --compare.",
      // layouts
      "--layout file.qjl ", "--section name ", "LAYOUTS",
      "# section program at 0x40, 13 records", "@places",
      "offset line L section S record R item M (name): old -> new",
      "name: stopped at offset in section s.",
      "name: a layout reads only a regular file.",
      "file.qjl: no section name.", "--layout cannot be used with option.",
      "Missing layout file after --layout.", "--section goes with --layout.",
      "--section cannot be used with -f or --edit: their text holds every "
      "section.",
      "--layout needs the name of a file to read.",
      "text: line L writes past the records of section s.",
      "text: line L writes past the end of file.",
      "text: line L: expecting a section title.",
  };
  for (const std::string& text : wanted)
    EXPECT_NE(std::string::npos, flat.find(text)) << text;
}

}  // namespace

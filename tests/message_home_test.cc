// message_home_test.cc - every message on standard error is a text of
// base/messages.h: no source below src/ prints a message of its own literal.
// The scan looks for a string literal written straight to stderr (fprintf,
// fputs, or the driver's complain helpers); the rows below are the texts and
// the folders that stay where they are, each with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Folders and files whose messages are their own.
const char* const own_messages[] = {
    "src/platform/",  // depends on nothing of ours, base/ included
    "src/layout/",    // made by layout_fail, with the layout's line
};

// Formats on stderr that are no messages of their own.
const char* const not_messages[] = {
    "Edit again? [Y/n] ",  // the edit loop's prompt
    "%s%*s\\r",            // the progress line
    "%*s\\r",              // the progress line cleared
    "%s",                  // a text of message_texts, through a helper
    "%s\\n",               // a layout's message, made by layout_fail
};

// The literals (their source text, quotes and joins taken out) that `text`
// writes straight to stderr.
std::vector<std::string> stderr_literals(const std::string& text) {
  std::vector<std::string> found;
  const char* const heads[] = {"fprintf(stderr, \"", "complain(run, \"",
                               "complain(\"", "fputs(\""};
  for (const char* head : heads) {
    for (size_t at = text.find(head); at != std::string::npos;
         at = text.find(head, at + 1)) {
      size_t p = at + std::string(head).size() - 1;  // the first quote
      std::string literal;
      // Adjacent literals join, with white space between them.
      while (p < text.size() && text[p] == '"') {
        size_t q = p + 1;
        while (q < text.size() && text[q] != '"') q += text[q] == '\\' ? 2 : 1;
        literal += text.substr(p + 1, q - p - 1);
        p = q + 1;
        while (p < text.size() && isspace((unsigned char)text[p])) ++p;
      }
      // fputs counts only where the stream is stderr.
      if (std::string(head) == "fputs(\"" &&
          text.compare(p, 8, ", stderr") != 0)
        continue;
      found.push_back(literal);
    }
  }
  return found;
}

TEST(MessageHome, NoMessageIsWrittenFromItsOwnLiteral) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(QJ_SOURCE_DIR);
  int scanned = 0;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root / "src")) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (!name.ends_with(".cc") || name.ends_with("_test.cc")) continue;
    bool own = false;
    for (const char* prefix : own_messages)
      own = own || name.starts_with(prefix);
    if (own) continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    ++scanned;
    for (const std::string& literal : stderr_literals(text.str())) {
      bool allowed = false;
      for (const char* other : not_messages)
        allowed = allowed || literal == other;
      EXPECT_TRUE(allowed) << name << " prints \"" << literal
                           << "\": make it a text of base/messages.h";
    }
  }
  EXPECT_GT(scanned, 0);
}

// The scan itself finds the forms it looks for.
TEST(MessageHome, TheScanFindsEachForm) {
  const std::string text =
      "fprintf(stderr, \"%s: gone.\\n\", name);\n"
      "fputs(\"Two \"\n      \"parts.\\n\", stderr);\n"
      "fputs(\"to a file\", out);\n"
      "complain(run, \"%s: bad.\\n\", name);\n";
  const std::vector<std::string> want = {"%s: gone.\\n", "%s: bad.\\n",
                                         "Two parts.\\n"};
  EXPECT_EQ(want, stderr_literals(text));
}

}  // namespace

// editor_command_test.cc - the editor's command split as a shell splits it.
#include "driver/editor_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The words, or {"<unclosed>"} for an unclosed quotation.
std::vector<std::string> words_of(const char* text) {
  // A null result has two causes, and this flag tells them apart, so a failed allocation can't
  // pass for an unclosed quotation.
  int unclosed = 0;
  char** words = split_command_words(text, &unclosed);
  if (words == nullptr) return {unclosed ? "<unclosed>" : "<no memory>"};
  std::vector<std::string> result;
  for (char** w = words; *w != nullptr; ++w) result.push_back(*w);
  // The words lie in the same block as the array, so they must be copied into strings before this
  // one call releases both.
  free(words);
  return result;
}

TEST(EditorCommand, SplitsAsAShellDoes) {
  // The words that sh gives for each text (checked with printf '[%s]').
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // In 'it\'s' the backslash is plain text inside single quotes: the second quote closes the
  // word's quotation and the third opens one that never ends.
  const std::vector<Case> cases = {
      {"vi", {"vi"}},
      {"  code   --wait\t", {"code", "--wait"}},
      {"", {}},
      {" \t\n", {}},
      {"'my editor' -f", {"my editor", "-f"}},
      {"\"my editor\" -f", {"my editor", "-f"}},
      {"a'b c'd", {"ab cd"}},
      {"'it\\'s'", {"<unclosed>"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\\"b\" \"c\\d\" \"\\$x\" \"\\\\\"", {"a\"b", "c\\d", "$x", "\\"}},
      {"a\\ b c", {"a b", "c"}},
      {"a\\\\b", {"a\\b"}},
      {"a\\\nb", {"ab"}},
      {"\"a\\\nb\"", {"ab"}},
      {"'' x \"\"", {"", "x", ""}},
      {"$EDITOR ~ *", {"$EDITOR", "~", "*"}},
      {"\"open", {"<unclosed>"}},
      {"'open", {"<unclosed>"}},
      {"end\\", {"end\\"}},
      {"x y z w v u t s", {"x", "y", "z", "w", "v", "u", "t", "s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.words, words_of(c.text));
  }
}

TEST(EditorCommand, VisualThenEditorThenDefault) {
  struct Case {
    const char* visual;  // null: unset
    const char* editor;
    std::vector<std::string> words;
  };
  // A VISUAL of blanks counts as unset, and so does an empty EDITOR. The file's name stays one
  // word although it holds a blank.
  const std::vector<Case> cases = {
      {"nano -w", "ed", {"nano", "-w", "/t/x y.qjt"}},
      {nullptr, "code --wait", {"code", "--wait", "/t/x y.qjt"}},
      {"  ", "ed", {"ed", "/t/x y.qjt"}},
      {nullptr, nullptr, {"vi", "/t/x y.qjt"}},
      {nullptr, "", {"vi", "/t/x y.qjt"}},
  };
  for (const Case& c : cases) {
    // A std::string can't be built from null, so "-" marks an unset variable.
    SCOPED_TRACE(std::string(c.visual ? c.visual : "-") + " / " +
                 (c.editor ? c.editor : "-"));
    // The environment outlasts each case, so both variables are set or cleared every time.
    if (c.visual)
      setenv("VISUAL", c.visual, 1);
    else
      unsetenv("VISUAL");
    if (c.editor)
      setenv("EDITOR", c.editor, 1);
    else
      unsetenv("EDITOR");
    char** words = editor_command("/t/x y.qjt");
    // Stops the test here, since the loop below would read through a null pointer.
    ASSERT_NE(nullptr, words);
    std::vector<std::string> got;
    for (char** w = words; *w != nullptr; ++w) got.push_back(*w);
    free(words);
    EXPECT_EQ(c.words, got);
  }
  // VISUAL would be taken before EDITOR, so it must be out of the way.
  unsetenv("VISUAL");
  setenv("EDITOR", "'open", 1);
  // Capturing has to start before the call that prints; fetching the text ends it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, editor_command("f"));
  EXPECT_EQ("qj: EDITOR holds an unclosed quotation: 'open\n",
            testing::internal::GetCapturedStderr());
  unsetenv("EDITOR");
}

}  // namespace

// edit_session_test.cc - the editor's process: its status, its arguments,
// a script without "#!" and an editor that cannot be started.
#include "platform/edit_session.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A folder of its own with an executable script, removed after the test.
class EditorProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qj_editor_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    folder_ = name;
  }
  void TearDown() override {
    remove((folder_ + "/editor").c_str());
    remove((folder_ + "/called").c_str());
    rmdir(folder_.c_str());
  }

  // The script `text` as folder/editor, executable; returns its path.
  std::string make_editor(const std::string& text) {
    std::string path = folder_ + "/editor";
    FILE* file = fopen(path.c_str(), "w");
    EXPECT_NE(nullptr, file);
    fputs(text.c_str(), file);
    fclose(file);
    chmod(path.c_str(), 0700);
    return path;
  }

  std::string called() {
    std::string text;
    FILE* file = fopen((folder_ + "/called").c_str(), "r");
    if (file == nullptr) return "(not called)";
    int c;
    while ((c = fgetc(file)) != EOF) text += (char)c;
    fclose(file);
    return text;
  }

  std::string folder_;
};

// With "#!" and without it (as execvp runs it, by /bin/sh): the arguments
// arrive as given, and the status comes back.
TEST_F(EditorProcessTest, RunsScriptsAndGivesTheirStatus) {
  const char* firsts[] = {"#!/bin/sh\n", ""};
  for (const char* first : firsts) {
    SCOPED_TRACE(first);
    std::string path = make_editor(std::string(first) +
                                   "printf '%s|' \"$@\" > \"$(dirname \"$0\")"
                                   "/called\"\nexit 5\n");
    std::string file_argument = "a file name";
    char* argv[] = {path.data(), file_argument.data(), nullptr};
    EXPECT_EQ(5, run_editor(argv));
    EXPECT_EQ("a file name|", called());
  }
}

TEST_F(EditorProcessTest, AnEditorThatCannotBeStarted) {
  std::string path = folder_ + "/missing";
  char* argv[] = {path.data(), nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, run_editor(argv));
  EXPECT_EQ("qj: " + path + ": unable to run the editor.\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
#endif

// test_util.h - helpers shared by the unit tests: streams over bytes held in
// memory (through tmpfile), and a fixture that saves and restores settings.
#ifndef QJ_TESTS_TEST_UTIL_H_
#define QJ_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/in_stream.h"
#include "platform/out_stream.h"

// A temporary file holding `bytes`, positioned at its start.
FILE* file_with(const std::string& bytes);

// Everything a file holds, from its start.
std::string file_contents(FILE* file);

// An InStream over a temporary file that holds `bytes`.
struct TestInput {
  FILE* file;
  InStream in;
  explicit TestInput(const std::string& bytes);
  ~TestInput();
};

// An OutStream over a temporary file; text() flushes and returns what was
// written.
struct TestOutput {
  FILE* file;
  OutStream out;
  explicit TestOutput(const std::string& initial = "");
  std::string text();
  ~TestOutput();
};

// Saves every setting before a test and restores it after.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int saved_hex_mode_, saved_char_mode_, saved_line_width_;
  int saved_show_offsets_, saved_formatted_mode_;
  unsigned saved_default_item_flags_;
  unsigned char* saved_line_buffer_;
  long long saved_text_line_;
};

#endif  // QJ_TESTS_TEST_UTIL_H_

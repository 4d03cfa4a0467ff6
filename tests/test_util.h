// test_util.h - helpers shared by the unit tests: streams over bytes held in
// memory (through tmpfile), and a fixture that holds the settings.
#ifndef QJ_TESTS_TEST_UTIL_H_
#define QJ_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/settings.h"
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

// The settings of a run, at their defaults for each test, which a test
// changes and hands to the code it tests.
class SettingsTest : public testing::Test {
 protected:
  Settings settings_;
};

#endif  // QJ_TESTS_TEST_UTIL_H_

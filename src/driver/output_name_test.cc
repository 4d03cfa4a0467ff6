// output_name_test.cc - the names of outputs made beside their inputs.
#include "driver/output_name.h"

#include <gtest/gtest.h>

#include <cstdlib>

struct OutputNameCase {
  const char* source;
  const char* want;
};

static const OutputNameCase output_name_cases[] = {
    {"data.txt", "data.qjb"},
    {"archive.tar.txt", "archive.tar.qjb"},
    {"data", "data.qjb"},
    {".hidden", ".hidden.qjb"},  // a leading dot starts no extension
    {".hidden.txt", ".hidden.qjb"},
    {"old.d/data", "old.d/data.qjb"},  // folders keep their dots
    {"v1.2/text", "v1.2/text.qjb"},
    {"./data", "./data.qjb"},
    {"../data", "../data.qjb"},
    {"dir/.data", "dir/.data.qjb"},
    {"a/b.c/d.txt", "a/b.c/d.qjb"},
    {"name.", "name.qjb"},
    {"", ".qjb"},
};

TEST(MakeOutputName, ReplacesTheExtensionOfTheLastComponent) {
  for (const OutputNameCase& c : output_name_cases) {
    SCOPED_TRACE(c.source);
    char* name = make_output_name(c.source, ".qjb");
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(c.want, name);
    free(name);
  }
}

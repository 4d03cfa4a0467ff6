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
    {".hidden", ".qjb"},
    {"old.d/data", "old.qjb"},  // the last dot may lie in a directory part
    {"../data", "..qjb"},
    {"", ".qjb"},
};

TEST(MakeOutputName, ReplacesEverythingFromTheLastDot) {
  for (const OutputNameCase& c : output_name_cases) {
    SCOPED_TRACE(c.source);
    char* name = make_output_name(c.source, ".qjb");
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(c.want, name);
    free(name);
  }
}

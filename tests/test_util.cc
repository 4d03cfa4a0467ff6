// test_util.cc - helpers shared by the unit tests.
#include "test_util.h"

// Backs the unit tests' streams with temporary files: bytes are written and rewound, a stream is
// opened over them, and the destructors close the stream before its file.
FILE* file_with(const std::string& bytes) {
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  return file;
}

std::string file_contents(FILE* file) {
  fflush(file);
  rewind(file);
  std::string text;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  return text;
}

TestInput::TestInput(const std::string& bytes) : file(file_with(bytes)) {
  in_open(&in, file);
}

TestInput::~TestInput() {
  in_close(&in);
  fclose(file);
}

TestOutput::TestOutput(const std::string& initial) : file(file_with(initial)) {
  out_open(&out, file, "test");
}

std::string TestOutput::text() {
  // Pushes out what the stream still holds, since file_contents reads the file directly.
  out_flush(&out);
  std::string all = file_contents(file);
  // Later output then goes after what is already there.
  fseek(file, 0, SEEK_END);
  return all;
}

TestOutput::~TestOutput() {
  out_close(&out);
  fclose(file);
}

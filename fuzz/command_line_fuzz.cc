// command_line_fuzz.cc - bytes as a command line, split into arguments at
// each zero byte and line end, read up to where the files would be opened.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/command_line.h"
#include "dump/hex_dump.h"
#include "fuzz_support.h"

enum { MAX_ARGUMENTS = 64 };

static RunOptions options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = (char*)malloc(size + 1);
  if (text == nullptr) return 0;
  memcpy(text, data, size);
  text[size] = '\0';

  char program[] = "qj";
  char* argv[MAX_ARGUMENTS + 1];
  int argc = 0;
  argv[argc++] = program;
  char* p = text;
  for (;;) {
    char* end = p;
    while (end < text + size && *end != '\0' && *end != '\n') ++end;
    if (argc == MAX_ARGUMENTS) break;
    argv[argc++] = p;
    if (end >= text + size) break;
    *end = '\0';
    p = end + 1;
  }
  argv[argc] = nullptr;

  init_run_options(&options);
  int status = read_command_line(argc, argv, &options);
  if (status < -1 || status > 4) abort();
  if (status == -1) {
    // The files would be opened next: the settings must be usable.
    if (options.settings.line_width <= 0 ||
        !hex_line_room(&options.hex, options.settings.line_width) ||
        options.format_count < 0 || options.format_count > MAX_RECORDS ||
        options.first_file < 0 || options.last_file >= argc ||
        options.first_file > options.last_file)
      abort();
  }

  free_run_options(&options);
  free_hex_context(&options.hex);
  free(text);
  return 0;
}

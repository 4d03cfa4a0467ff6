// hex_dump_fuzz.cc - the hex dump and the hex read-back. The first three
// bytes choose the settings; the rest is dumped, and read back as hex text.
// A dump of every layout that shows the bytes in hex, squeezed or not, must
// read back as the bytes it showed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "dump/hex_dump.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"
#include "write/hex_read_back.h"

// The settings of one input; static, as the streams below are.
static Settings settings;

static InStream in;
static OutStream out;

// Dumps `bytes` with the present settings into memory file 1; with
// `check`, reads the dump back into memory file 2 and compares.
static void dump_and_read_back(const uint8_t* bytes, size_t size,
                               int64_t byte_count, int piped, int squeeze,
                               int check) {
  FILE* file = piped ? pipe_file(bytes, size) : nullptr;
  if (file == nullptr) {
    piped = 0;
    file = memory_file(0, bytes, size);
  }
  FILE* dump = memory_file(1, nullptr, 0);
  if (!in_open(&in, file) || !out_open(&out, dump, "dump")) abort();
  if (squeeze) {
    if (!dump_hex_squeezed(&in, &out, byte_count, &settings, &fuzz_hex))
      abort();
  } else {
    dump_hex(&in, &out, byte_count, &settings, &fuzz_hex);
  }
  int64_t shown = in_tell(&in);
  out_close(&out);
  in_close(&in);
  if (piped) fclose(file);

  // What dump_hex promises: no byte past byte_count is read.
  size_t want = byte_count >= 0 && (uint64_t)byte_count < size
                    ? (size_t)byte_count
                    : size;
  if (shown < 0 || (uint64_t)shown > want) abort();
  if (!check) return;

  size_t text_size;
  unsigned char* text = memory_file_bytes(1, &text_size);
  FILE* text_file = memory_file(0, text, text_size);
  free(text);
  FILE* back = memory_file(2, nullptr, 0);
  if (!in_open(&in, text_file) || !out_open(&out, back, "back")) abort();
  HexReadBack how = {"dump", settings.line_width, GAPS_ZERO};
  if (read_hex_dump(&in, &out, &how) != STATUS_OK) abort();
  out_close(&out);
  in_close(&in);
  size_t back_size;
  unsigned char* read = memory_file_bytes(2, &back_size);
  if (back_size != (size_t)shown || memcmp(read, bytes, back_size) != 0)
    abort();
  free(read);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  reset_settings(&settings);
  // Byte 0 and bit 0 of byte 1: the line width, 1 to 300. Bits 1 and 2:
  // char_mode; bit 3: hex_mode; bit 4: offsets; bit 5: the input is a pipe;
  // bit 6: squeezed (offsets on).
  // Byte 2: below 128 no count, else a count of 7 * (byte - 128) bytes.
  settings.line_width = 1 + (int)((data[0] | (data[1] & 1) << 8) % 300);
  settings.char_mode = (data[1] >> 1) & 3;
  settings.hex_mode = (data[1] >> 3) & 1;
  settings.show_offsets = (data[1] >> 4) & 1;
  int piped = (data[1] >> 5) & 1;
  int squeeze = (data[1] >> 6) & 1;
  if (squeeze) settings.show_offsets = 1;
  // The command line never turns both columns off.
  if (!settings.hex_mode && settings.char_mode == 0) settings.hex_mode = 1;
  int64_t byte_count = data[2] < 128 ? -1 : 7 * (int64_t)(data[2] - 128);
  if (!allocate_line_space(&settings)) abort();

  const uint8_t* bytes = data + 3;
  size_t byte_size = size - 3;
  dump_and_read_back(bytes, byte_size, byte_count, piped, squeeze,
                     settings.hex_mode);

  // The same bytes as hex text, whatever they hold, through both readers.
  FILE* text_file = memory_file(0, bytes, byte_size);
  if (!in_open(&in, text_file) || !out_open(&out, null_output(), "null"))
    abort();
  read_hex_bytes(&in, &out);
  if (hex_repeats_bounded(bytes, byte_size)) {
    in_close(&in);
    text_file = memory_file(0, bytes, byte_size);
    if (!in_open(&in, text_file)) abort();
    HexReadBack how = {"text", settings.line_width, GAPS_HOLE};
    int status = read_hex_dump(&in, &out, &how);
    if (status != STATUS_OK && status != STATUS_RECORD_TEXT &&
        status != STATUS_MEMORY)
      abort();
  }
  out_close(&out);
  in_close(&in);
  reset_settings(&settings);
  return 0;
}

// fuzz_support.cc - the settings reset and the memory files of the fuzz
// targets, and the sanitizer options they run with.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "dump/hex_dump.h"
#include "format/format_parser.h"

// A huge request fails as malloc fails on a small machine, so that the
// "Not enough memory" paths run instead of the sanitizer stopping the
// target; what the program asks for is bounded only by its formats.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

void reset_settings(Settings* settings) { *settings = Settings{}; }

HexContext fuzz_hex = {};

int allocate_line_space(const Settings* settings) {
  return hex_line_room(&fuzz_hex, settings->line_width);
}

static FILE* memory_files[3];

FILE* memory_file(int slot, const uint8_t* bytes, size_t size) {
  FILE*& file = memory_files[slot];
  if (file == nullptr) {
    int fd = memfd_create("qj-fuzz", 0);
    if (fd < 0) abort();
    file = fdopen(fd, "w+b");
    if (file == nullptr) abort();
  }
  int fd = fileno(file);
  // Buffered output from the slot's last use must reach the file before the truncation, or a later
  // flush would write it over the new bytes.
  if (fflush(file) != 0 || ftruncate(fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, bytes + done, size - done, (off_t)done);
    if (n <= 0) abort();
    done += (size_t)n;
  }
  // pwrite goes around the FILE and leaves its position where the last input ended, so the stream
  // has to be moved back to the start.
  if (fseeko(file, 0, SEEK_SET) != 0) abort();
  clearerr(file);
  return file;
}

unsigned char* memory_file_bytes(int slot, size_t* size) {
  FILE* file = memory_files[slot];
  if (fflush(file) != 0) abort();
  int fd = fileno(file);
  // This leaves the descriptor at the end of the file. pread takes its own offsets and is
  // unaffected, and memory_file seeks back to 0 before the slot is used again.
  off_t length = lseek(fd, 0, SEEK_END);
  if (length < 0) abort();
  // The extra byte keeps an empty file from asking for malloc(0), which may return null and would
  // then abort.
  unsigned char* bytes = (unsigned char*)malloc((size_t)length + 1);
  if (bytes == nullptr) abort();
  size_t done = 0;
  while (done < (size_t)length) {
    ssize_t n = pread(fd, bytes + done, (size_t)length - done, (off_t)done);
    if (n <= 0) abort();
    done += (size_t)n;
  }
  *size = done;
  return bytes;
}

FILE* pipe_file(const uint8_t* bytes, size_t size) {
  // All bytes are written before anyone reads, in the same thread, so a write larger than the
  // pipe's capacity would block forever.
  if (size > PIPE_BYTES) return nullptr;
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(ends[1], bytes + done, size - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(ends[1]);
  FILE* file = fdopen(ends[0], "rb");
  if (file == nullptr) close(ends[0]);
  return file;
}

FILE* null_output() {
  static FILE* file = fopen("/dev/null", "wb");
  if (file == nullptr) abort();
  return file;
}

// An empty piece still counts as a format text: with '|' as separator, "a|" makes two calls of
// parse_record_format, the second on "". Formats before a failing one stay filled in when -1 is
// returned.
int parse_formats(char* text, char separator, RecordFormat* formats,
                  unsigned item_flags) {
  int count = 0;
  char* p = text;
  for (;;) {
    char* end = strchr(p, separator);
    if (end != nullptr) *end = '\0';
    if (count == MAX_RECORDS) return -1;
    formats[count] = RecordFormat{};
    if (!parse_record_format(&formats[count], p, item_flags)) return -1;
    ++count;
    if (end == nullptr) return count;
    p = end + 1;
  }
}

int formats_quick(const RecordFormat* formats, int format_count, int writing) {
  for (int f = 0; f < format_count; ++f) {
    const RecordFormat& format = formats[f];
    int reads = 0;
    for (int i = 0; i < format.item_count; ++i)
      if (!writing || format.items[i].type != T_IGNORE) reads = 1;
    if (!reads && format.repeat > 100) return 0;
  }
  return 1;
}

int dump_fits(const RecordFormat* formats, int format_count, size_t body_size) {
  const long long most_buffer = 256LL << 20;  // max_allocation_size_mb
  for (int f = 0; f < format_count; ++f) {
    const RecordFormat& format = formats[f];
    // Dividing the limit avoids an overflow in text_size times records, and the + 1 avoids a
    // division by zero for an empty body. For 1023 bytes the quotient is 268435456 / 1024 =
    // 262144, so a text_size from 262145 up to 256 MiB is turned down.
    if (format.text_size <= most_buffer &&
        format.text_size > most_buffer / (long long)(body_size + 1))
      return 0;
    for (int i = 0; i < format.item_count; ++i)
      if (format.items[i].precision > 65536) return 0;
  }
  return 1;
}

FormatInput split_format_input(const uint8_t* data, size_t size) {
  FormatInput input;
  input.choice = data[0];
  // A size of 1 searches zero bytes and finds no line end, which gives an empty format text and an
  // empty body. For a choice byte followed by "ab\ncd", line_end is data + 3, so format_length is
  // 2 and body_size is 2.
  const uint8_t* line_end = (const uint8_t*)memchr(data + 1, '\n', size - 1);
  input.format_text = data + 1;
  input.format_length =
      line_end != nullptr ? (size_t)(line_end - data - 1) : size - 1;
  input.body = line_end != nullptr ? line_end + 1 : data + size;
  input.body_size = (size_t)(data + size - input.body);
  return input;
}

int parse_format_input(const FormatInput& input, RecordFormat* formats,
                       unsigned item_flags) {
  // parse_formats needs a terminated text that it may change, and the input is const. A zero byte
  // inside the format text ends it early, since strchr stops there.
  char* text = (char*)malloc(input.format_length + 1);
  if (text == nullptr) return -1;
  memcpy(text, input.format_text, input.format_length);
  text[input.format_length] = '\0';
  int format_count = parse_formats(text, '|', formats, item_flags);
  free(text);
  return format_count;
}

int hex_repeats_bounded(const uint8_t* text, size_t size) {
  if (memchr(text, '*', size) == nullptr) return 1;
  size_t run = 0;
  // The pass at i == size reads no byte; it closes a run of digits that reaches the end of the
  // text.
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && isxdigit(text[i])) {
      ++run;
      continue;
    }
    // The last five digits can reach at most fffff, one below 1 MiB, so only the digits before
    // them are checked. "0fffff" passes, while "100000" has a nonzero sixth digit from the right
    // and returns 0.
    if (run >= 6)
      for (size_t k = i - run; k + 5 < i; ++k)
        if (text[k] != '0') return 0;
    run = 0;
  }
  return 1;
}

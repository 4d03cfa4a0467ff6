// in_place_fuzz.cc - the in-place write of a formatted file into a real
// binary on disk: the header read, the binary opened, checked, locked and
// recovered from a journal, the start offset sought and checked, and the
// body written through the undo journal.
//
// Input: a settings byte; when its low bit is set, two bytes of length and
// that many bytes of a journal left beside the binary; then the header
// after its quoted name (" +offset -r..."), and the body. The header's name
// is always that of a temporary binary of 4 KiB, made afresh for each input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/command_line.h"
#include "driver/formatted_file.h"
#include "driver/in_place_write.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/platform.h"

static RunOptions options;
static FileHeader header;
static InStream in;
static std::string folder, binary_name, journal, journal_temp;

enum { BINARY_SIZE = 4096, FAR_OFFSET = 1 << 20 };

static void write_bytes(const std::string& name, const void* bytes,
                        size_t n) {
  FILE* file = fopen(name.c_str(), "wb");
  if (file == nullptr || fwrite(bytes, 1, n, file) != n || fclose(file) != 0)
    abort();
}

static void remove_folder() {
  unlink(journal.c_str());
  unlink(journal_temp.c_str());
  unlink(binary_name.c_str());
  rmdir(folder.c_str());
}

static void make_folder() {
  if (!folder.empty()) return;
  char name[] = "/tmp/qj-in-place-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) abort();
  folder = name;
  binary_name = folder + "/bin";
  journal = binary_name + ".qj-undo";
  journal_temp = journal + ".new";
  atexit(remove_folder);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  make_folder();
  init_run_options(&options);
  options.settings.formatted_mode = 1;
  options.settings.hex_mode = 1;

  unsigned char original[BINARY_SIZE];
  for (int i = 0; i < BINARY_SIZE; ++i) original[i] = (unsigned char)(i * 7);
  write_bytes(binary_name, original, sizeof original);
  unlink(journal.c_str());
  unlink(journal_temp.c_str());

  unsigned choice = data[0];
  size_t at = 1;
  if ((choice & 1) && size >= 3) {
    size_t length = (size_t)data[1] | (size_t)data[2] << 8;
    at = 3;
    if (length > size - at) length = size - at;
    write_bytes(journal, data + at, length);
    at += length;
  }
  std::string text = "\"" + binary_name + "\"";
  text.append((const char*)data + at, size - at);

  FILE* file = memory_file(0, (const uint8_t*)text.data(), text.size());
  if (!in_open(&in, file)) abort();
  unsigned command_line_flags = (choice & 2) ? F_REVERSE : 0;
  if (read_header(&in, "fuzz.qjt", command_line_flags, &options, &header)) {
    FILE* binary = fopen(header.binary_name, "rb+");
    if (binary == nullptr) abort();
    // Offsets beyond this only test the seek: a write there would make a
    // large sparse file.
    if (prepare_in_place(binary, header.binary_name) == IN_PLACE_DONE &&
        file_seek(binary, header.start_offset, SEEK_SET) == 0 &&
        file_tell(binary) == header.start_offset &&
        header.start_offset < FAR_OFFSET &&
        formats_quick(options.formats, options.format_count, 1)) {
      RecordPlan plans[MAX_RECORDS];
      make_record_plans(options.formats, options.format_count, plans);
      InPlaceWrite how = {&options, plans, "fuzz.qjt", header.binary_name,
                          header.start_offset, 0, 0};
      int text_status;
      int outcome = write_in_place(&in, &how, binary, &text_status, nullptr);
      // A text with an error changes nothing.
      if (outcome == IN_PLACE_TEXT_FAILED && (choice & 1) == 0) {
        unsigned char now[BINARY_SIZE + 1];
        FILE* check = fopen(header.binary_name, "rb");
        if (check == nullptr) abort();
        size_t got = fread(now, 1, sizeof now, check);
        fclose(check);
        if (got != BINARY_SIZE || memcmp(now, original, BINARY_SIZE) != 0)
          abort();
      }
    }
    fclose(binary);
    free(header.binary_name);
    header.binary_name = nullptr;
  }
  // A journal is never left half made, and none is left but a foreign one
  // that was there before.
  if (access(journal_temp.c_str(), F_OK) == 0) abort();
  if (!(choice & 1) && access(journal.c_str(), F_OK) == 0) abort();
  in_close(&in);
  free_run_options(&options);
  return 0;
}

// layout_dump_fuzz.cc - any bytes as a layout file, then any bytes as the
// file dumped through it, in each style: record text, the text of -f, JSON
// and CSV.
//
// The input is the layout text up to its first zero byte; the bytes after
// it are the file. A dump must end with a status it documents; a JSON
// object that is not cut by running out of memory is closed; the text of
// -f starts with its mark, and written back unedited into a copy of the
// file on disk it changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "driver/layout_dump.h"
#include "driver/layout_run.h"
#include "driver/layout_write.h"
#include "fuzz_support.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

namespace {

// What a dump wrote, as far as the checks need it: its first and last
// bytes, and how many, with at most a bounded amount kept.
struct Written {
  char head[16];
  char tail[2];
  size_t length;
};

int keep_ends(void* context, int64_t, const char* bytes, size_t n) {
  Written* written = (Written*)context;
  for (size_t i = 0; i < n; ++i) {
    if (written->length < sizeof written->head)
      written->head[written->length] = bytes[i];
    written->tail[0] = written->tail[1];
    written->tail[1] = bytes[i];
    ++written->length;
  }
  return 1;
}

// The whole text of -f, kept for its write back (an input of a few KiB
// makes a text of a few times that).
int keep_all(void* context, int64_t, const char* bytes, size_t n) {
  ((std::string*)context)->append(bytes, n);
  return 1;
}

// The copy of the file that the text is written back into, in a folder of
// the process's own.
std::string binary_path() {
  static std::string path;
  if (path.empty()) {
    char folder[] = "/tmp/qj-layout-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    path = std::string(folder) + "/f.bin";
  }
  return path;
}

// Writes the unedited text back into a copy of the file: it must be good
// and change nothing.
void write_back_unedited(const std::string& text, const uint8_t* file,
                         size_t file_size, const Settings* settings) {
  std::string path = binary_path();
  FILE* binary = fopen(path.c_str(), "wb+");
  if (binary == nullptr || fwrite(file, 1, file_size, binary) != file_size ||
      fflush(binary) != 0)
    abort();
  InStream in;
  in_open_memory(&in, text.data(), text.size());
  LayoutWrite how = {"f.qjt", settings, path.c_str(), binary, nullptr, nullptr};
  InPlaceCounts counts;
  int status = write_layout_text(&in, &how, &counts);
  // A text too wide for memory is the one outcome besides a clean one.
  if (status != STATUS_MEMORY && (status != STATUS_OK || counts.values != 0))
    abort();
  std::string after(file_size, '\0');
  rewind(binary);
  if (fread(&after[0], 1, file_size, binary) != file_size ||
      memcmp(after.data(), file, file_size) != 0)
    abort();
  fclose(binary);
  unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = (const uint8_t*)memchr(data, 0, size);
  if (zero == nullptr) return 0;
  size_t text_size = (size_t)(zero - data);
  const uint8_t* file = zero + 1;
  size_t file_size = size - text_size - 1;

  LoadedLayout* loaded = (LoadedLayout*)calloc(1, sizeof(LoadedLayout));
  if (loaded == nullptr) return 0;
  // Every style is dumped below, the text ones too.
  if (!make_loaded_layout(loaded, "f.qjl", (const char*)data, text_size,
                          nullptr, 1)) {
    free(loaded);
    return 0;
  }
  Settings settings;
  reset_settings(&settings);
  if (!allocate_line_space(&settings)) abort();
  for (int style = LAYOUT_TEXT; style <= LAYOUT_CSV; ++style) {
    Settings style_settings = settings;
    // As the command line settles them: -f shows no offsets and no
    // character column.
    if (style == LAYOUT_FORMATTED) {
      style_settings.formatted_mode = 1;
      style_settings.hex_mode = 1;
      style_settings.char_mode = CHARS_NONE;
      style_settings.show_offsets = 0;
    }
    // A layout of one section shown alone, as --section does.
    loaded->only_section =
        style == LAYOUT_CSV && loaded->layout.section_count > 1 ? 1 : -1;
    std::string name = style == LAYOUT_FORMATTED ? binary_path() : "f.bin";
    LayoutDumpHow how = {loaded, name.c_str(), style, &style_settings,
                         &fuzz_hex};
    Written written = {};
    std::string text;
    OutStream out;
    if (style == LAYOUT_FORMATTED
            ? !out_open_sink(&out, "out", keep_all, &text)
            : !out_open_sink(&out, "out", keep_ends, &written))
      abort();
    InStream in;
    in_open_memory(&in, file, file_size);
    int status = dump_through_layout(&how, &in, (int64_t)file_size, &out);
    out_close(&out);
    in_close(&in);
    if (status != STATUS_OK && status != STATUS_FILE && status != STATUS_MEMORY)
      abort();
    if (style == LAYOUT_JSON && status != STATUS_MEMORY &&
        (written.length < 2 || written.head[0] != '{' ||
         written.tail[0] != '}' || written.tail[1] != '\n'))
      abort();
    if (style == LAYOUT_FORMATTED) {
      if (text.compare(0, 9, "# layout ") != 0) abort();
      if (status == STATUS_OK)
        write_back_unedited(text, file, file_size, &style_settings);
    }
  }
  free(loaded);
  return 0;
}

// out_stream.cc - the buffered output stream and the list of open streams.
#include "platform/out_stream.h"

#include <cstdlib>

#include "platform/platform.h"

static OutStream* open_streams = nullptr;

int out_open(OutStream* out, FILE* file, const char* name) {
  *out = OutStream{};
  out->file = file;
  out->name = name;
  out->data = (char*)malloc(OUT_BUFFER_SIZE);
  if (out->data == nullptr) return 0;
  out->next_open = open_streams;
  open_streams = out;
  return 1;
}

int out_flush(OutStream* out) {
  if (out->length > 0) {
    if (fwrite(out->data, 1, out->length, out->file) != out->length)
      out->error = 1;
    out->length = 0;
  }
  return !out->error;
}

int out_close(OutStream* out) {
  out_flush(out);
  if (fflush(out->file) != 0 || ferror(out->file)) out->error = 1;
  for (OutStream** p = &open_streams; *p != nullptr; p = &(*p)->next_open) {
    if (*p == out) {
      *p = out->next_open;
      break;
    }
  }
  free(out->data);
  out->data = nullptr;
  return !out->error;
}

void out_write_slow(OutStream* out, const void* bytes, size_t n) {
  const char* p = (const char*)bytes;
  while (n > 0) {
    if (out->length == OUT_BUFFER_SIZE) out_flush(out);
    size_t room = OUT_BUFFER_SIZE - out->length;
    size_t take = n < room ? n : room;
    memcpy(out->data + out->length, p, take);
    out->length += take;
    p += take;
    n -= take;
  }
}

void out_fill(OutStream* out, int c, int64_t n) {
  while (n > 0) {
    if (out->length == OUT_BUFFER_SIZE) out_flush(out);
    size_t room = OUT_BUFFER_SIZE - out->length;
    size_t take = (uint64_t)n < room ? (size_t)n : room;
    memset(out->data + out->length, c, take);
    out->length += take;
    n -= (int64_t)take;
  }
}

int out_seek(OutStream* out, int64_t offset, int whence) {
  out_flush(out);
  return file_seek(out->file, offset, whence);
}

void out_close_all() {
  while (open_streams != nullptr) {
    OutStream* out = open_streams;
    FILE* file = out->file;
    out_close(out);
    if (file != stdout && file != stderr) fclose(file);
  }
}

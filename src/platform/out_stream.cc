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

int out_open_sink(OutStream* out, const char* name,
                  int (*sink)(void* context, int64_t position,
                              const char* bytes, size_t n),
                  void* context) {
  if (!out_open(out, nullptr, name)) return 0;
  out->sink = sink;
  out->sink_context = context;
  return 1;
}

int out_flush(OutStream* out) {
  if (out->length > 0) {
    if (out->sink != nullptr) {
      if (!out->error &&
          !out->sink(out->sink_context, out->position, out->data, out->length))
        out->error = 1;
      out->position += (int64_t)out->length;
    } else if (fwrite(out->data, 1, out->length, out->file) != out->length) {
      out->error = 1;
    }
    out->length = 0;
  }
  return !out->error;
}

int out_close(OutStream* out) {
  out_flush(out);
  if (out->file != nullptr &&
      (fflush(out->file) != 0 || ferror(out->file)))
    out->error = 1;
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
  if (out->sink == nullptr) return file_seek(out->file, offset, whence);
  // A sink has no end to seek from; the position stays within 0 .. 2^63-1.
  int64_t from = whence == SEEK_CUR ? out->position : 0;
  if (whence == SEEK_END || (offset > 0 && from > INT64_MAX - offset) ||
      from + offset < 0)
    return -1;
  out->position = from + offset;
  return 0;
}

void out_close_all() {
  while (open_streams != nullptr) {
    OutStream* out = open_streams;
    FILE* file = out->file;
    out_close(out);
    if (file != nullptr && file != stdout && file != stderr) fclose(file);
  }
}

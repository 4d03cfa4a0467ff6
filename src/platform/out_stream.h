// out_stream.h - a buffered output stream that writes its file in large
// blocks.
//
// Text is formatted straight into the buffer (out_space, then advance
// `length`) and written with one fwrite when the buffer is full, so no output
// call is made per value. Open streams are kept in a list so that end_run can
// flush them.
#ifndef QJ_PLATFORM_OUT_STREAM_H_
#define QJ_PLATFORM_OUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

enum { OUT_BUFFER_SIZE = 1 << 18 };

struct OutStream {
  FILE* file;
  const char* name;  // for messages: a file name, or "stdout"
  char* data;        // OUT_BUFFER_SIZE bytes
  size_t length;     // bytes held in data
  int error;         // a write failed
  OutStream* next_open;
  // When set, each block goes to `sink` instead of the file, with the file
  // offset it would be written at (`position`, which out_seek moves too);
  // a sink that returns 0 counts as a failed write. `file` may be null.
  int (*sink)(void* context, int64_t position, const char* bytes, size_t n);
  void* sink_context;
  int64_t position;
};

// Opens a stream over `file` (owned by the caller) and puts it on the list
// of open streams. Returns 0 when the buffer cannot be allocated.
int out_open(OutStream* out, FILE* file, const char* name);

// Opens a stream whose blocks go to `sink` (see OutStream), starting at
// offset 0. Returns 0 when the buffer cannot be allocated.
int out_open_sink(OutStream* out, const char* name,
                  int (*sink)(void* context, int64_t position,
                              const char* bytes, size_t n),
                  void* context);

// Writes what the buffer holds, flushes the file and takes the stream off the
// list; the file is not closed. Returns 0 when any write failed.
int out_close(OutStream* out);

// Writes what the buffer holds to the file. Returns 0 when a write failed.
int out_flush(OutStream* out);

// Room for n bytes (n at most OUT_BUFFER_SIZE) at data + length; the caller
// writes there and adds what it wrote to `length`.
inline char* out_space(OutStream* out, size_t n) {
  if (OUT_BUFFER_SIZE - out->length < n) out_flush(out);
  return out->data + out->length;
}

void out_write_slow(OutStream* out, const void* bytes, size_t n);
inline void out_write(OutStream* out, const void* bytes, size_t n) {
  if (OUT_BUFFER_SIZE - out->length >= n) {
    memcpy(out->data + out->length, bytes, n);
    out->length += n;
    return;
  }
  out_write_slow(out, bytes, n);
}

inline void out_putc(OutStream* out, int c) {
  if (out->length == OUT_BUFFER_SIZE) out_flush(out);
  out->data[out->length++] = (char)c;
}

// Writes n copies of c.
void out_fill(OutStream* out, int c, int64_t n);

// Writes what the buffer holds, then seeks the file like fseek. Returns 0 on
// success.
int out_seek(OutStream* out, int64_t offset, int whence);

// Flushes and closes the files of all open streams (for end_run).
void out_close_all();

#endif  // QJ_PLATFORM_OUT_STREAM_H_

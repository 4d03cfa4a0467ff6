// out_stream.h - a buffered output stream that writes its file in large
// blocks.
//
// Text is formatted straight into the buffer (out_space, then out_commit)
// and written with one fwrite when the buffer is full, so no output call is
// made per value. Open streams are kept in a list so that out_settle_all can
// reach them.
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
  // Writing overlapped with formatting (see out_allow_overlap): the writer
  // thread and its second buffer once started, else null.
  struct OutOverlap* overlap;
  int may_overlap;     // out_allow_overlap found a pipe or a file
  int full_blocks;     // full buffers written so far, before the start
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
// Once it returns, every byte given to the stream so far has been written
// (or has failed to be).
int out_flush(OutStream* out);

// Lets a stream over a file write its full buffers in a thread of its own
// while the next is formatted, when the file is a pipe or a regular file
// (a terminal is not worth it) and the system has threads. The thread
// starts only once a few buffers have been written, so short runs never
// pay for it. The bytes written are the same; the first failed write still
// stops all writing on the stream, and out_flush, out_seek and out_close
// wait for the writes handed over.
void out_allow_overlap(OutStream* out);

// Passes on a full buffer: writes it, or hands it to the writer thread and
// takes the other buffer. Returns 0 once a write has failed.
int out_pass_block(OutStream* out);

// Waits until the writes handed over by every open stream are done, for an
// end that drops what is still buffered.
void out_settle_all();

// 1 when the output's bytes stand at positions (a regular file, a block
// device, or a sink), unlike a pipe, a terminal or /dev/null.
int out_has_positions(const OutStream* out);

// Drops what the buffer holds, unwritten (the writes handed over are done
// first): for output that is not to be kept.
void out_drop(OutStream* out);

// Room for n bytes (n at most OUT_BUFFER_SIZE): passes the buffer on when it
// has less, and returns where the next byte goes. The caller writes there
// and hands what it wrote to out_commit.
inline char* out_space(OutStream* out, size_t n) {
  if (OUT_BUFFER_SIZE - out->length < n) out_pass_block(out);
  return out->data + out->length;
}

// The room the buffer has now, without passing it on (at least what the
// last out_space asked for), and where it starts.
inline size_t out_room(const OutStream* out) {
  return OUT_BUFFER_SIZE - out->length;
}
inline char* out_cursor(OutStream* out) { return out->data + out->length; }

// Counts the n bytes written at out_cursor (n at most out_room) as output.
inline void out_commit(OutStream* out, size_t n) { out->length += n; }

// Counts the bytes written from out_cursor up to `end` as output.
inline void out_commit_to(OutStream* out, const char* end) {
  out->length = (size_t)(end - out->data);
}

// Counts the stream as failed, as a failed write would: out_flush and
// out_close then return 0.
inline void out_mark_failed(OutStream* out) { out->error = 1; }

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
  if (out->length == OUT_BUFFER_SIZE) out_pass_block(out);
  out->data[out->length++] = (char)c;
}

// Writes n copies of c.
void out_fill(OutStream* out, int c, int64_t n);

// Writes what the buffer holds, then seeks the file like fseek. Returns 0 on
// success.
int out_seek(OutStream* out, int64_t offset, int whence);

// For a sink that keeps the block it is handed, from within the sink:
// gives the stream `fresh` (OUT_BUFFER_SIZE bytes from malloc) to go on
// with, and returns the buffer that holds the block, which the caller frees.
inline char* out_take_buffer(OutStream* out, char* fresh) {
  char* block = out->data;
  out->data = fresh;
  return block;
}

#endif  // QJ_PLATFORM_OUT_STREAM_H_

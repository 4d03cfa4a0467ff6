// in_stream.h - a buffered input stream with the end-of-file rules of a C
// stdio stream, read in large blocks.
//
// The end-of-file indicator is set only by a read that finds fewer bytes than
// it asked for (or a getc that finds none), never by the read that takes the
// last byte, and a seek or an ungetc clears it. Every record loop relies on
// exactly that. The stream keeps its own position, counted from the file's
// position when it was opened (0 for a pipe), and keeps some bytes already
// read so that a short seek back works on a pipe too.
//
// A regular file ends where a read meets its end, as a read to the end
// finds it then; bytes added after that are read only after a seek. (A file
// larger than the buffer is looked at once more past the size it had, and
// read on if it grew.) A read that finds a regular file shorter than it was,
// once bytes of it have been read, is a read error: the file was cut while
// it was read, and the bytes already taken may no longer be what it holds.
#ifndef QJ_PLATFORM_IN_STREAM_H_
#define QJ_PLATFORM_IN_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct InStream {
  FILE* file;
  unsigned char* data;    // the buffer (or the bytes of in_open_memory)
  size_t capacity;        // its size
  size_t next;            // index of the next unread byte
  size_t end;             // bytes of data that are valid
  int64_t data_position;  // stream position of data[0]
  int eof;                // the end-of-file indicator
  int error;              // a read error happened
  int seekable;           // the file can seek
  int source_done;        // the file reported its end (or an error)
  unsigned char* buffer;  // the read buffer, IN_BUFFER_SIZE bytes
  int64_t file_position;  // file offset of the next byte to read
  int sized;              // a regular file whose size counts its bytes
  int short_read;         // a read of this regular file found fewer bytes
                          // than asked: the next looks at file_position
  int read_any;           // bytes were read since the open or the last seek
  int64_t size_seen;      // the regular file's size when last asked
  // Called with the stream's position each time the data held runs out and
  // more is fetched (once a buffer, never per byte), for a progress report;
  // null for none.
  void (*fill_hook)(int64_t position);
  // With `limited`, the stream meets its end at position `limit`, as if
  // the file ended there (see in_set_limit).
  int limited;
  int64_t limit;
};

// Opens a stream over `file`, which stays owned by the caller. Returns 0 when
// the buffer cannot be allocated.
int in_open(InStream* in, FILE* file);

// Opens a stream over a file that open_input_file has just opened (its
// descriptor still at the start), whose size it gave (-1: not a regular
// file). A regular file then needs no look at its position.
int in_open_file(InStream* in, FILE* file, int64_t size);

// Opens a stream over the n bytes at `bytes`, which must outlive it: it reads
// them and then meets its end. It allocates nothing, so in_close is optional.
void in_open_memory(InStream* in, const void* bytes, size_t n);

// in_open_memory for bytes that stood at `position` of a larger input: the
// stream's positions (in_tell, in_seek) are that input's.
inline void in_open_memory_at(InStream* in, const void* bytes, size_t n,
                              int64_t position) {
  in_open_memory(in, bytes, n);
  in->data_position = position;
}

// Has `hook` called as the fill_hook of the stream (null: none).
inline void in_set_fill_hook(InStream* in, void (*hook)(int64_t position)) {
  in->fill_hook = hook;
}

// Frees the buffer; the file is not closed.
void in_close(InStream* in);

// Fills the buffer when it is empty; returns the bytes now unread (0 at the
// end of the input). Does not touch the end-of-file indicator.
size_t in_fill(InStream* in);

// Reads up to n bytes; fewer than n sets the end-of-file indicator.
size_t in_read_slow(InStream* in, void* dest, size_t n);
inline size_t in_read(InStream* in, void* dest, size_t n) {
  if (in->end - in->next >= n) {
    memcpy(dest, in->data + in->next, n);
    in->next += n;
    return n;
  }
  return in_read_slow(in, dest, n);
}

// Like getc: the next byte, or EOF (-1) with the indicator set.
int in_getc_slow(InStream* in);
inline int in_getc(InStream* in) {
  if (in->next < in->end) return in->data[in->next++];
  return in_getc_slow(in);
}

// Like ungetc of the byte that the last in_getc returned: clears the
// end-of-file indicator. Ignores EOF.
inline void in_ungetc(InStream* in, int c) {
  if (c < 0 || in->next == 0) return;
  // The byte is normally there already, and in_open_memory's bytes must
  // not be stored into.
  if (in->data[in->next - 1] != (unsigned char)c)
    in->data[in->next - 1] = (unsigned char)c;
  --in->next;
  in->eof = 0;
}

// The bytes at hand: in_count(in) unread bytes from in_bytes(in) on, up to
// in_limit(in), all of them already in the stream (no read is made). A scan
// that takes them straight from there hands back what it took with
// in_consume or in_consume_to; that never touches the end-of-file indicator,
// since no read meets the end.
inline const unsigned char* in_bytes(const InStream* in) {
  return in->data + in->next;
}
inline size_t in_count(const InStream* in) { return in->end - in->next; }
inline const unsigned char* in_limit(const InStream* in) {
  return in->data + in->end;
}

// Takes n of the bytes at hand (n at most in_count).
inline void in_consume(InStream* in, size_t n) { in->next += n; }

// Takes the bytes at hand before `p`, which lies from in_bytes to in_limit.
inline void in_consume_to(InStream* in, const unsigned char* p) {
  in->next = (size_t)(p - in->data);
}

// The next byte without taking it, filling the stream when nothing is at
// hand; or EOF with the end-of-file indicator set, as the look of a getc
// that an ungetc would undo.
inline int in_peek(InStream* in) {
  if (in->next < in->end || in_fill(in) > 0) return in->data[in->next];
  in->eof = 1;
  return EOF;
}

// Sets the end-of-file indicator, for a scan that found nothing more at
// hand and in_fill nothing more to read: what a read there would have set.
inline void in_mark_end(InStream* in) { in->eof = 1; }

// Counts a read error, for a reader that read the file's bytes itself and
// found it cut short: what a read of the stream there would have set.
inline void in_mark_error(InStream* in) { in->error = 1; }

// The stream positions whose bytes the stream still holds, from
// in_held_from up to in_held_to: those taken lately (kept for seeking back)
// and those at hand. in_held_at gives the byte at a position within them.
inline int64_t in_held_from(const InStream* in) { return in->data_position; }
inline int64_t in_held_to(const InStream* in) {
  return in->data_position + (int64_t)in->end;
}
inline const unsigned char* in_held_at(const InStream* in, int64_t position) {
  return in->data + (position - in->data_position);
}

// The position of the next byte.
inline int64_t in_tell(const InStream* in) {
  return in->data_position + (int64_t)in->next;
}

// Moves to `position` from the start, clearing the end-of-file indicator.
// A pipe moves forward by reading and discarding, and back only within what
// is still buffered. Returns 0 on success, -1 when the stream stays where it
// was (or, moving forward on a pipe, at its end).
int in_seek(InStream* in, int64_t position);

// Moves to where a dump or a search starts. A file that has a position must
// get there (0 when the system refuses); a pipe reads up to it as far as it
// goes, and the run starts where it stands (1).
int in_seek_start(InStream* in, int64_t offset);

// Makes a stream over a file end at position `limit`: no byte from there on
// is read, and a read that reaches it finds the end, with the end-of-file
// rules above; a seek before it reads on up to it again. For reading one
// part of a file as if it were the whole.
inline void in_set_limit(InStream* in, int64_t limit) {
  in->limited = 1;
  in->limit = limit;
}

#endif  // QJ_PLATFORM_IN_STREAM_H_

// in_stream.cc - the buffered input stream.
#include "platform/in_stream.h"

#include <cstdlib>

#include "platform/platform.h"
#include "platform/sequential_file.h"

enum {
  // Bytes read at a time: large enough that the system calls cost little
  // beside the copy, small enough that what was read is still in the
  // processor's cache when it is formatted.
  IN_BUFFER_SIZE = 1 << 18,
  // Bytes already read that a refill keeps, for short seeks back on a pipe.
  IN_KEEP = 1 << 16,
};

// A stream over `file` with its buffer and nothing read; 0 when the buffer
// cannot be allocated.
static int start_stream(InStream* in, FILE* file) {
  *in = InStream{};
  in->file = file;
  in->buffer = (unsigned char*)malloc(IN_BUFFER_SIZE);
  if (in->buffer == nullptr) return 0;
  in->data = in->buffer;
  in->capacity = IN_BUFFER_SIZE;
  return 1;
}

int in_open(InStream* in, FILE* file) {
  if (!start_stream(in, file)) return 0;
  // ftell counts what stdio may hold; from here on the descriptor is read
  // directly, so it is moved to that position.
  int64_t position = file_tell(file);
  in->seekable = position >= 0 && input_seek(file, position) == 0;
  in->data_position = position >= 0 ? position : 0;
  in->file_position = in->data_position;
  in->size_seen = in->seekable ? readable_size(file) : -1;
  in->sized = in->size_seen >= 0;
  if (in->sized) advise_sequential(file);
  // A pipe with more room in it brings its bytes in fewer, longer reads:
  // `cat FILE | qj` ran nearly twice as fast. Where the system refuses, the
  // pipe stays as it was.
  if (!in->seekable) widen_pipe(file);
  return 1;
}

int in_open_file(InStream* in, FILE* file, int64_t size) {
  if (size < 0) return in_open(in, file);
  if (!start_stream(in, file)) return 0;
  // What in_open would learn of a regular file at its start.
  in->seekable = 1;
  in->sized = sizes_count_bytes();
  in->size_seen = in->sized ? size : -1;
  // A file that one read takes whole gains nothing from read-ahead.
  if (size > IN_BUFFER_SIZE) advise_sequential(file);
  return 1;
}

void in_open_memory(InStream* in, const void* bytes, size_t n) {
  *in = InStream{};
  // Never stored into: in_ungetc only puts back the byte that is there.
  in->data = (unsigned char*)bytes;
  in->capacity = n;
  in->end = n;
  in->source_done = 1;
}

void in_close(InStream* in) {
  free(in->buffer);
  in->buffer = nullptr;
  in->data = nullptr;
  in->next = in->end = 0;
}

// Reads into the buffer after the bytes it holds; returns the bytes found.
static size_t read_more(InStream* in, size_t asked, int* failed) {
  if (!in->short_read)
    return read_some(in->file, in->data + in->end, asked, failed);
  // Most likely the end of the file, unless it has grown since: one read at
  // the offset tells, without a seek first, since whoever shares the
  // descriptor may have moved it. Bytes found move the descriptor after
  // them, as a read would have.
  size_t got = read_some_at(in->file, in->data + in->end, asked,
                            in->file_position, failed);
  if (got > 0 && input_seek(in->file, in->file_position + (int64_t)got) != 0)
    in->error = 1;
  return got;
}

// What a read of a regular file that found `got` bytes of the `asked` tells.
// Fewer than asked come only at the file's end. At the size the file had,
// that is its end, as a read to the end would have found it; a file read in
// several reads is looked at once more on the next fill, in case it grew.
// Short of that size, the file was cut: after bytes of it were read, those
// may be lost, and the read fails; at the first read, the file simply ends
// there. (A special file that gives its size as 0 is looked at again until
// a read finds nothing.)
static void note_short_read(InStream* in, size_t got) {
  int64_t reached = in->file_position + (int64_t)got;
  if (in->size_seen > 0 && reached < in->size_seen && in->read_any) {
    in->error = 1;
    in->source_done = 1;
  } else if (in->size_seen > 0 && reached >= in->size_seen && !in->read_any) {
    in->source_done = 1;
  } else {
    if (in->size_seen > 0 && reached < in->size_seen) in->size_seen = reached;
    in->short_read = 1;
  }
}

size_t in_fill(InStream* in) {
  if (in->next < in->end) return in->end - in->next;
  if (in->source_done) return 0;
  if (in->fill_hook != nullptr) in->fill_hook(in_tell(in));
  if (in->end == in->capacity) {
    size_t keep = in->end < (size_t)IN_KEEP ? in->end : (size_t)IN_KEEP;
    memmove(in->data, in->data + in->end - keep, keep);
    in->data_position += (int64_t)(in->end - keep);
    in->next = in->end = keep;
  }
  int failed = 0;
  size_t asked = in->capacity - in->end;
  // A stream ends at the largest position (a device that seeks anywhere
  // could go on past it), or at its limit.
  int64_t last = in->limited ? in->limit : INT64_MAX;
  if (in->file_position >= last) {
    in->source_done = 1;
    return in->end - in->next;
  }
  if ((uint64_t)asked > (uint64_t)(last - in->file_position))
    asked = (size_t)(last - in->file_position);
  // A file cut between its open and its first read is read to the size
  // it has then, and only a cut after that fails (one that fits one read
  // tells by that read alone).
  if (!in->read_any && in->size_seen > (int64_t)asked)
    in->size_seen = readable_size(in->file);
  size_t got = read_more(in, asked, &failed);
  in->short_read = 0;
  if (got == 0) {
    in->source_done = 1;
    if (failed) in->error = 1;
  }
  if (in->sized && got < asked && !failed) note_short_read(in, got);
  in->read_any = 1;
  in->end += got;
  in->file_position += (int64_t)got;
  return in->end - in->next;
}

size_t in_read_slow(InStream* in, void* dest, size_t n) {
  unsigned char* out = (unsigned char*)dest;
  size_t done = 0;
  while (done < n) {
    size_t ready = in_fill(in);
    if (ready == 0) {
      in->eof = 1;
      break;
    }
    size_t take = n - done < ready ? n - done : ready;
    memcpy(out + done, in->data + in->next, take);
    in->next += take;
    done += take;
  }
  return done;
}

int in_getc_slow(InStream* in) {
  if (in_fill(in) == 0) {
    in->eof = 1;
    return EOF;
  }
  return in->data[in->next++];
}

int in_seek(InStream* in, int64_t position) {
  if (position < 0) return -1;
  int64_t buffered_end = in->data_position + (int64_t)in->end;
  if (position >= in->data_position && position <= buffered_end) {
    in->next = (size_t)(position - in->data_position);
    in->eof = 0;
    return 0;
  }
  if (in->seekable) {
    if (input_seek(in->file, position) != 0) return -1;
    // The file is read from there as from its open, at the size it has now.
    in->size_seen = in->sized ? readable_size(in->file) : -1;
    in->data_position = position;
    in->file_position = position;
    in->next = in->end = 0;
    in->source_done = 0;
    in->short_read = 0;
    in->read_any = 0;
    in->eof = 0;
    return 0;
  }
  if (position < in->data_position) return -1;
  // A pipe moves forward by reading and discarding.
  in->eof = 0;
  while (in_tell(in) < position) {
    size_t ready = in_fill(in);
    if (ready == 0) return -1;
    int64_t want = position - in_tell(in);
    in->next += want < (int64_t)ready ? (size_t)want : ready;
  }
  return 0;
}

int in_seek_start(InStream* in, int64_t offset) {
  if (!in->seekable) {
    in_seek(in, offset);
    return 1;
  }
  if (offset != in_tell(in) && input_seek(in->file, offset) != 0) return 0;
  return in_seek(in, offset) == 0;
}

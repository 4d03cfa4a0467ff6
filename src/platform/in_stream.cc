// in_stream.cc - the buffered input stream.
#include "platform/in_stream.h"

#include <cstdlib>

#include "platform/platform.h"

enum {
  IN_BUFFER_SIZE = 1 << 18,
  // Bytes already read that a refill keeps, for short seeks back on a pipe.
  IN_KEEP = 1 << 16,
};

int in_open(InStream* in, FILE* file) {
  *in = InStream{};
  in->file = file;
  in->data = (unsigned char*)malloc(IN_BUFFER_SIZE);
  if (in->data == nullptr) return 0;
  in->capacity = IN_BUFFER_SIZE;
  // ftell counts what stdio may hold; from here on the descriptor is read
  // directly, so it is moved to that position.
  int64_t position = file_tell(file);
  in->seekable = position >= 0 && input_seek(file, position) == 0;
  in->data_position = position >= 0 ? position : 0;
  return 1;
}

void in_close(InStream* in) {
  free(in->data);
  in->data = nullptr;
  in->next = in->end = 0;
}

size_t in_fill(InStream* in) {
  if (in->next < in->end) return in->end - in->next;
  if (in->source_done) return 0;
  if (in->end == in->capacity) {
    size_t keep = in->end < (size_t)IN_KEEP ? in->end : (size_t)IN_KEEP;
    memmove(in->data, in->data + in->end - keep, keep);
    in->data_position += (int64_t)(in->end - keep);
    in->next = in->end = keep;
  }
  int failed = 0;
  size_t got = read_some(in->file, in->data + in->end, in->capacity - in->end,
                         &failed);
  if (got == 0) {
    in->source_done = 1;
    if (failed) in->error = 1;
  }
  in->end += got;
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
    in->data_position = position;
    in->next = in->end = 0;
    in->source_done = 0;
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

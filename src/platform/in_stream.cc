// in_stream.cc - the buffered input stream.
#include "platform/in_stream.h"

#include <cstdlib>

#include "platform/mapped_file.h"
#include "platform/platform.h"

enum {
  IN_BUFFER_SIZE = 1 << 18,
  // Bytes already read that a refill keeps, for short seeks back on a pipe.
  IN_KEEP = 1 << 16,
  // Bytes of a regular file mapped at a time: large enough that mapping
  // costs little, small enough that the memory in use stays small.
  MAP_WINDOW = 1 << 22,
  // Bytes of a window handed out at a time.
  WINDOW_PIECE = 1 << 18,
};

// The map size of a regular file of `size` bytes read from `position`:
// what is left of a file that fits the buffer is read in one read, since
// mapping it would cost more system calls than the copy it saves.
static int64_t map_size_from(int64_t size, int64_t position) {
  return size >= 0 && size - position > IN_BUFFER_SIZE ? size : -1;
}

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
  in->size_seen = in->seekable ? mappable_size(file) : -1;
  in->can_map = in->size_seen >= 0;
  in->map_size = map_size_from(in->size_seen, in->data_position);
  return 1;
}

int in_open_file(InStream* in, FILE* file, int64_t size) {
  if (size < 0) return in_open(in, file);
  if (!start_stream(in, file)) return 0;
  // What in_open would learn of a regular file at its start.
  in->seekable = 1;
  in->can_map = maps_files();
  in->size_seen = in->can_map ? size : -1;
  in->map_size = in->can_map ? map_size_from(size, 0) : -1;
  return 1;
}

void in_open_memory(InStream* in, const void* bytes, size_t n) {
  *in = InStream{};
  // Never stored into: in_ungetc only puts back the byte that is there.
  in->data = (unsigned char*)bytes;
  in->capacity = n;
  in->end = n;
  in->source_done = 1;
  in->map_size = -1;
}

// Unmaps the window, if there is one, and points data at the buffer again.
static void drop_window(InStream* in) {
  if (in->window == nullptr) return;
  unmap_window(in->window, in->capacity);
  in->window = nullptr;
  in->data = in->buffer;
  in->capacity = IN_BUFFER_SIZE;
}

// Maps the window that starts at the next byte of the file, in place of all
// the data held (the caller has taken all of it). Returns 0 when it cannot
// be mapped.
static int map_next_window(InStream* in) {
  int64_t alignment = (int64_t)map_alignment();
  int64_t start = in->file_position / alignment * alignment;
  int64_t length = in->map_size - start;
  if (length > MAP_WINDOW) length = MAP_WINDOW;
  unsigned char* window = map_window(in->file, start, (size_t)length);
  if (window == nullptr) return 0;
  size_t skip = (size_t)(in->file_position - start);
  int64_t position = in->data_position + (int64_t)in->end;
  drop_window(in);
  in->window = window;
  in->data = window;
  in->capacity = (size_t)length;
  in->data_position = position - (int64_t)skip;
  in->next = skip;
  in->end = skip;
  in->window_length = (size_t)length;
  in->window_offset = start;
  in->window_cut = 0;
  in->file_position = start + length;
  return 1;
}

// Hands out the next piece of the window, after reading a byte of each of
// its pages: a page the file no longer holds faults there, and the piece
// then ends where the file now ends.
static void hand_out_piece(InStream* in) {
  size_t piece_end = in->window_length - in->end < (size_t)WINDOW_PIECE
                         ? in->window_length
                         : in->end + WINDOW_PIECE;
  size_t page = map_alignment() < 4096 ? map_alignment() : 4096;
  volatile unsigned char sink = 0;
  for (size_t at = in->end; at < piece_end; at += page)
    sink = sink + in->window[at];
  sink = sink + in->window[piece_end - 1];
  if (take_window_fault()) {
    int64_t size = mappable_size(in->file);
    in->size_seen = size;
    int64_t left = size - in->window_offset;
    if (left < (int64_t)in->end) left = (int64_t)in->end;
    if (left < (int64_t)piece_end) piece_end = (size_t)left;
    in->window_cut = 1;
  }
  in->end = piece_end;
}

void in_close(InStream* in) {
  if (in->window != nullptr) {
    drop_window(in);
    // The descriptor stands where reading the same bytes would have left it.
    input_seek(in->file, in->file_position);
  }
  free(in->buffer);
  in->buffer = nullptr;
  in->data = nullptr;
  in->next = in->end = 0;
}

size_t in_fill(InStream* in) {
  if (in->next < in->end) return in->end - in->next;
  if (in->source_done) return 0;
  if (in->fill_hook != nullptr) in->fill_hook(in_tell(in));
  if (in->window != nullptr &&
      (in->window_cut || take_window_fault())) {
    // The file was cut shorter while mapped: the bytes handed out end where
    // it now ends (or, cut after they were handed out, were no longer what
    // it holds).
    in->error = 1;
    in->source_done = 1;
    return 0;
  }
  if (in->window != nullptr && in->end < in->window_length) {
    hand_out_piece(in);
    if (in->next < in->end) return in->end - in->next;
    in->error = 1;
    in->source_done = 1;
    return 0;
  }
  if (in->map_size >= 0) {
    if (in->file_position < in->map_size && map_next_window(in)) {
      hand_out_piece(in);
      if (in->next < in->end) return in->end - in->next;
      in->error = 1;
      in->source_done = 1;
      return 0;
    }
    // At the size the file had, or no window to be had: the file may have
    // grown, so it is read from here on, into the buffer.
    in->map_size = -1;
    if (in->window != nullptr) {
      in->data_position += (int64_t)in->end;
      in->next = in->end = 0;
      drop_window(in);
    }
    // Windows and seeks left the descriptor behind.
    if (input_seek(in->file, in->file_position) != 0) {
      in->source_done = 1;
      return 0;
    }
  }
  if (in->end == in->capacity) {
    size_t keep = in->end < (size_t)IN_KEEP ? in->end : (size_t)IN_KEEP;
    memmove(in->data, in->data + in->end - keep, keep);
    in->data_position += (int64_t)(in->end - keep);
    in->next = in->end = keep;
  }
  int failed = 0;
  size_t asked = in->capacity - in->end;
  // A stream ends at the largest position (a device that seeks anywhere
  // could go on past it).
  if ((uint64_t)asked > (uint64_t)(INT64_MAX - in->file_position))
    asked = (size_t)(INT64_MAX - in->file_position);
  size_t got;
  if (in->short_read) {
    // Most likely the end of the file, unless it has grown since: one read
    // at the offset tells, without a seek first, since whoever shares the
    // descriptor may have moved it. Bytes found move the descriptor after
    // them, as a read would have.
    got = read_some_at(in->file, in->data + in->end, asked, in->file_position,
                       &failed);
    if (got > 0 && input_seek(in->file, in->file_position + (int64_t)got) != 0)
      in->error = 1;
  } else {
    got = read_some(in->file, in->data + in->end, asked, &failed);
  }
  // A read of a regular file finds fewer bytes than it asked for only at
  // the file's end. One that reaches the size the file had is taken as the
  // end, as a read to the end would have found it; one short of that size
  // (the file was cut, or is a special file whose size tells nothing) is
  // looked at again on the next fill.
  in->short_read = 0;
  if (in->can_map && got > 0 && got < asked) {
    if (in->size_seen > 0 &&
        in->file_position + (int64_t)got >= in->size_seen)
      in->source_done = 1;
    else
      in->short_read = 1;
  }
  if (got == 0) {
    in->source_done = 1;
    if (failed) in->error = 1;
  }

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
    // A file that can be mapped maps the window there on its next fill
    // (or reads what is left of it, when that fits the buffer); windows
    // cover the size it has now.
    int64_t size = in->can_map ? mappable_size(in->file) : -1;
    int64_t map_size = map_size_from(size, position);
    if (map_size < 0 && input_seek(in->file, position) != 0) return -1;
    drop_window(in);
    in->map_size = map_size;
    in->size_seen = size;
    in->data_position = position;
    in->file_position = position;
    in->next = in->end = 0;
    in->source_done = 0;
    in->short_read = 0;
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

// find_input.cc - the occurrences of a pattern in a file or a stream.
#include "find/find_input.h"

#include <cstdlib>

#include "platform/platform.h"

int find_open_file(FindInput* input, const FindPattern* pattern, FILE* file,
                   int64_t position, int64_t skip, int64_t limit,
                   size_t chunk) {
  find_start(&input->scan, pattern);
  input->in = nullptr;
  input->file = file;
  input->chunk = chunk > 0 ? chunk : 1;
  input->position = position;
  input->skip = skip;
  input->limit = limit;
  input->piece_length = 0;
  input->has_piece = 0;
  input->error = 0;
  input->buffer = (unsigned char*)malloc(input->chunk);
  return input->buffer != nullptr;
}

void find_open_stream(FindInput* input, const FindPattern* pattern,
                      InStream* in, int64_t limit, size_t chunk) {
  find_start(&input->scan, pattern);
  input->in = in;
  input->file = nullptr;
  input->buffer = nullptr;
  input->chunk = chunk > 0 ? chunk : 1;
  input->position = 0;
  input->skip = 0;
  input->limit = limit;
  input->piece_length = 0;
  input->has_piece = 0;
  input->error = 0;
}

void find_close(FindInput* input) {
  free(input->buffer);
  input->buffer = nullptr;
}

void find_restart_stream(FindInput* input) {
  find_restart(&input->scan);
  input->has_piece = 0;
}

// The most bytes to take at `position`, within the chunk and the limit.
static size_t room_at(const FindInput* input, int64_t position) {
  if (position >= input->limit) return 0;
  uint64_t left = (uint64_t)(input->limit - position);
  return left < (uint64_t)input->chunk ? (size_t)left : input->chunk;
}

// Gives the scan the next piece: 0 at the end of the input or the limit.
static int next_piece(FindInput* input) {
  if (input->in != nullptr) {
    InStream* in = input->in;
    int64_t position = in_tell(in);
    size_t room = room_at(input, position);
    if (room == 0) return 0;
    size_t n = in_fill(in);
    if (n == 0) return 0;
    if (n > room) n = room;
    input->piece_length = n;
    find_give_piece(&input->scan, in_bytes(in), n, position);
    return 1;
  }
  int failed = 0;
  while (input->skip > 0 && !input->error) {
    size_t ask = (uint64_t)input->skip < (uint64_t)input->chunk
                     ? (size_t)input->skip
                     : input->chunk;
    size_t got = read_some(input->file, input->buffer, ask, &failed);
    if (got == 0) {
      input->error = failed;
      return 0;
    }
    input->skip -= (int64_t)got;
    input->position += (int64_t)got;
  }
  size_t room = room_at(input, input->position);
  if (room == 0 || input->error) return 0;
  size_t got = read_some(input->file, input->buffer, room, &failed);
  if (got == 0) {
    input->error = failed;
    return 0;
  }
  find_give_piece(&input->scan, input->buffer, got, input->position);
  input->position += (int64_t)got;
  return 1;
}

int find_next(FindInput* input, int64_t* at) {
  for (;;) {
    if (!input->has_piece) {
      if (!next_piece(input)) return 0;
      input->has_piece = 1;
    }
    if (find_in_piece(&input->scan, at)) return 1;
    input->has_piece = 0;
    if (input->in != nullptr) in_consume(input->in, input->piece_length);
  }
}

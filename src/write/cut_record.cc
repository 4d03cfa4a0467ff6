// cut_record.cc - the bytes of a cut record in record text, written back:
// the hex lines after a cut-record marker, as the record dump shows them
// (bare pairs in formatted mode, else with the hex dump's character
// column), each byte put, or compared with the binary's, as a value is.
#include "write/writer_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/item_tables.h"
#include "write/hex_read_back.h"
#include "write/text_scan.h"
#include "write/value_scan.h"

// Puts the bytes of a cut record, compared with the binary's a run of bytes
// at a time: each run that differs is one change, reported at the text
// position of its first byte's pair (text_at[i] for bytes[i]).
static void put_hex_run(Writer* w, const unsigned char* bytes, int64_t n,
                        const int64_t* text_at) {
  unsigned char old[4096];
  int64_t got = read_current(w, old, n);
  int64_t i = 0;
  while (i < n) {
    if (i < got && old[i] == bytes[i]) {
      ++i;
      w->position = moved_on(w->position, 1);
      continue;
    }
    int64_t j = i;
    while (j < n && !(j < got && old[j] == bytes[j])) ++j;
    int64_t old_length = got > i ? (got < j ? got : j) - i : 0;
    if (w->texts) {
      hex_text(old + i, old_length, w->buffers->old_text,
               w->buffers->text_capacity);
      hex_text(bytes + i, j - i, w->buffers->new_text,
               w->buffers->text_capacity);
    }
    report_change(w, j - i, old + i, old_length, bytes + i, 0, 0, -1,
                  w->buffers->old_text, w->buffers->new_text, text_at[i]);
    put_bytes(w, bytes + i, j - i);
    w->position = moved_on(w->position, j - i);
    i = j;
  }
}

// The bytes of a cut record on their way: written as they come, or with a
// binary to compare, gathered a block at a time with where each byte's pair
// stands in the text.
struct CutBytes {
  unsigned char block[4096];
  int64_t text_at[4096];
  int64_t n;
};

static void take_cut_byte(Writer* w, CutBytes* cut, unsigned value,
                          int64_t text_at) {
  if (!w->compares) {
    out_putc(w->target->binary, (int)(unsigned char)value);
    return;
  }
  cut->block[cut->n] = (unsigned char)value;
  cut->text_at[cut->n++] = text_at;
  if (cut->n == (int64_t)sizeof cut->block) {
    put_hex_run(w, cut->block, cut->n, cut->text_at);
    cut->n = 0;
  }
}

// The longest line that look_at_line copies to look at.
static const size_t LOOK_MOST = 16384;

// Looks at the line that starts where the text stands, of at most `most`
// characters: *line gets it without its line end (in the text's buffer, or
// copied into *copy, which the caller frees) and *length its length, and
// *taken the characters with the line end. The text stays where it stood.
// Returns 0 when no such line is there (a longer one, or the text's end).
static int look_at_line(InStream* text, size_t most,
                        const unsigned char** line, size_t* length,
                        size_t* taken, unsigned char** copy) {
  if (in_count(text) == 0 && in_fill(text) == 0) return 0;
  const unsigned char* p = in_bytes(text);
  size_t ready = in_count(text);
  size_t look = ready < most + 1 ? ready : most + 1;
  const unsigned char* end = (const unsigned char*)memchr(p, '\n', look);
  if (end != nullptr) {
    *line = p;
    *length = (size_t)(end - p);
    *taken = *length + 1;
    return 1;
  }
  if (ready > most) return 0;
  // The line goes on past what the buffer holds: copied, and the text
  // moved back, which it can do over what it has just read (a pipe keeps
  // that much; a longer line is not looked at).
  if (most > LOOK_MOST) return 0;
  if (*copy == nullptr) *copy = (unsigned char*)malloc(most + 1);
  if (*copy == nullptr) return 0;
  int64_t start = in_tell(text);
  size_t n = 0;
  int c;
  while (n <= most && (c = in_getc(text)) >= 0 && c != '\n')
    (*copy)[n++] = (unsigned char)c;
  int whole = n <= most;
  *line = *copy;
  *length = n;
  *taken = n + (c == '\n');
  if (in_seek(text, start) != 0) return 0;
  return whole;
}

// Reads the hex pairs of one line as "%2x" reads them, up to its line end
// (taken) or up to text that is no such pair (left unread). Returns 1 after
// the line end, 0 where the pairs stop.
static int take_pairs_of_line(Writer* w, CutBytes* cut) {
  InStream* text = w->text;
  for (;;) {
    int c;
    do {
      c = in_getc(text);
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f');
    if (c == '\n') return 1;
    in_ungetc(text, c);
    int64_t at = in_tell(text);
    unsigned value;
    if (scan_hex_pair(text, &value) != 1) return 0;
    take_cut_byte(w, cut, value, at);
  }
}

// The hex lines of a cut record as the record dump shows them outside
// formatted mode, with a character column for column_width bytes a line:
// a line laid out so gives its pairs and no more (its characters could look
// like pairs); any other line its pairs as "%2x" reads them.
static void take_column_lines(Writer* w, CutBytes* cut) {
  InStream* text = w->text;
  const int width = w->column_width;
  // A line of width pairs, the gap, the characters and a carriage return.
  const size_t most = 4 * (size_t)width + 4;
  unsigned char bytes_of_line[4096];
  unsigned char* bytes = (size_t)width <= sizeof bytes_of_line
                             ? bytes_of_line
                             : (unsigned char*)malloc((size_t)width);
  unsigned char* copy = nullptr;
  for (;;) {
    const unsigned char* line;
    size_t length = 0;
    size_t taken = 0;
    int n = -1;
    int64_t start = in_tell(text);
    if (bytes != nullptr &&
        look_at_line(text, most, &line, &length, &taken, &copy)) {
      if (length > 0 && line[length - 1] == '\r') --length;
      n = column_line_bytes(line, length, width, bytes);
    }
    if (n < 0) {
      if (!take_pairs_of_line(w, cut)) break;
      continue;
    }
    if (!w->compares) {
      out_write(w->target->binary, bytes, (size_t)n);
    } else {
      for (int k = 0; k < n; ++k)
        take_cut_byte(w, cut, bytes[k], start + 3 * (int64_t)k);
    }
    in_seek(text, start + (int64_t)taken);
  }
  if (bytes != bytes_of_line) free(bytes);
  free(copy);
}

// After a cut-record marker: writes the hex bytes that follow it, starting
// `back` bytes before the writer's position. A record cut by a mismatch is
// followed by a closing line of two backspaces, which is taken with its line
// end; a single backspace is the next record's marker and stays unread.
void copy_cut_record(Writer* w, int64_t back) {
  InStream* text = w->text;
  if (back > 0) skip_bytes(w, -back);
  if (w->kind == SINK_CHECK) {
    // Nothing to write or compare.
  } else if (w->column_width > 0) {
    CutBytes cut;
    cut.n = 0;
    take_column_lines(w, &cut);
    if (cut.n > 0) put_hex_run(w, cut.block, cut.n, cut.text_at);
  } else if (!w->compares) {
    read_hex_bytes(text, w->target->binary);
  } else {
    // What read_hex_bytes takes, "%2x" after "%2x", each byte with where
    // its pair stands.
    CutBytes cut;
    cut.n = 0;
    unsigned value;
    for (;;) {
      skip_space(text);
      int64_t at = in_tell(text);
      if (scan_hex_pair(text, &value) != 1) break;
      take_cut_byte(w, &cut, value, at);
    }
    if (cut.n > 0) put_hex_run(w, cut.block, cut.n, cut.text_at);
  }

  int first = in_getc(text);
  if (first != '\b') {
    in_ungetc(text, first);
    return;
  }
  int second = in_getc(text);
  if (second != '\b') {
    in_ungetc(text, second);
    in_ungetc(text, first);
    return;
  }
  int c = in_getc(text);
  if (c == '\r') {
    int next = in_getc(text);
    if (next != '\n') {
      in_ungetc(text, next);
      in_ungetc(text, c);
    }
  } else if (c != '\n') {
    in_ungetc(text, c);
  }
}

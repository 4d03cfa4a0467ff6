// progress.h - the progress line on standard error during long work.
#ifndef QJ_DRIVER_PROGRESS_H_
#define QJ_DRIVER_PROGRESS_H_

#include <cstdint>
#include <cstdio>

#include "platform/in_stream.h"

// Inputs larger than this show progress when nothing asks otherwise.
constexpr int64_t PROGRESS_MIN_BYTES = (int64_t)256 << 20;

// 1 when the work from `input` into `output` should show progress: `option`
// 1 (--progress) always, -1 (--no-progress) never, 0 when standard error is
// a terminal, the output is not (standard output, or the file that -f or -w
// makes), and the input is a regular file larger than PROGRESS_MIN_BYTES.
int progress_wanted(int option, FILE* input, FILE* output);

// Starts the report for the stream `in`, which stands at its first byte; the
// work ends at `total` bytes from there (0 or less: not known). Draws the
// line at once, then at most ten times a second as the stream fetches data.
void progress_begin(InStream* in, int64_t total);

// Clears the line, if one is shown, so that a message can follow.
void progress_clear();

// Clears the line and stops the report; the stream gets no more calls.
void progress_end(InStream* in);

#endif  // QJ_DRIVER_PROGRESS_H_

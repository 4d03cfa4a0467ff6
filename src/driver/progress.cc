// progress.cc - the progress line on standard error during long work.
//
// The line is redrawn from the input stream's fill hook, which runs once per
// buffer, so the dump loops themselves pay nothing; the
// clock is read there too, and the line drawn only when a tenth of a second
// has passed. The line ends with a carriage return and no line end: the
// cursor stays at its start, and clearing it writes spaces over it.
#include "driver/progress.h"

#include <chrono>
#include <cstring>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Progress {
  int active;
  int64_t start;       // stream position where the work began
  int64_t total;       // bytes of the work; 0 or less: unknown
  // The furthest position the stream has fetched from: a layout's dump
  // reads some bytes twice (a section whose records vary in size is read
  // to count them, then again to show them), and the line never goes back.
  int64_t furthest;
  Clock::time_point began;
  Clock::time_point drawn;  // when the line was last drawn
  int shown;           // characters of the line on the screen; 0: none
};

Progress progress;

constexpr auto REDRAW = std::chrono::milliseconds(100);

// Writes "  42%  1234.5 MB/s  0:12 left" (or, with no total known, the
// megabytes done and the rate), padded over the line it replaces.
void draw(int64_t position, Clock::time_point now) {
  if (position > progress.furthest) progress.furthest = position;
  int64_t done = progress.furthest - progress.start;
  if (done < 0) done = 0;
  double seconds = std::chrono::duration<double>(now - progress.began).count();
  double rate = seconds > 0 ? (double)done / seconds : 0;
  char line[96];
  int n;
  if (progress.total > 0) {
    if (done > progress.total) done = progress.total;
    int percent = (int)(done * 100 / progress.total);
    char left[32] = "--:--";
    if (rate > 0 && done > 0) {
      long long rest = (long long)((double)(progress.total - done) / rate + 0.5);
      if (rest >= 3600)
        snprintf(left, sizeof left, "%lld:%02lld:%02lld", rest / 3600,
                 rest / 60 % 60, rest % 60);
      else
        snprintf(left, sizeof left, "%lld:%02lld", rest / 60, rest % 60);
    }
    n = snprintf(line, sizeof line, "%3d%%  %7.1f MB/s  %s left", percent,
                 rate / 1e6, left);
  } else {
    n = snprintf(line, sizeof line, "%.1f MB  %7.1f MB/s", (double)done / 1e6,
                 rate / 1e6);
  }
  if (n < 0) return;
  if (n >= (int)sizeof line) n = (int)sizeof line - 1;
  fprintf(stderr, "%s%*s\r", line, progress.shown > n ? progress.shown - n : 0,
          "");
  fflush(stderr);
  progress.shown = n;
  progress.drawn = now;
}

void on_fill(int64_t position) {
  if (!progress.active) return;
  if (position > progress.furthest) progress.furthest = position;
  Clock::time_point now = Clock::now();
  if (now - progress.drawn >= REDRAW) draw(position, now);
}

}  // namespace

int progress_wanted(int option, FILE* input, FILE* output) {
  if (option != 0) return option > 0;
  return is_terminal(stderr) && !is_terminal(output) &&
         regular_file_size(input) > PROGRESS_MIN_BYTES;
}

void progress_begin(InStream* in, int64_t total) {
  progress.active = 1;
  progress.start = in_tell(in);
  progress.furthest = progress.start;
  progress.total = total;
  progress.began = Clock::now();
  progress.shown = 0;
  draw(progress.start, progress.began);
  in_set_fill_hook(in, on_fill);
}

void progress_clear() {
  if (progress.shown == 0) return;
  fprintf(stderr, "%*s\r", progress.shown, "");
  fflush(stderr);
  progress.shown = 0;
}

void progress_end(InStream* in) {
  if (!progress.active) return;
  progress_clear();
  progress.active = 0;
  in_set_fill_hook(in, nullptr);
}

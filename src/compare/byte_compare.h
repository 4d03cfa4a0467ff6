// byte_compare.h - where two byte buffers differ: the first differing byte,
// the end of a run of differing bytes, and the runs of a stream of blocks.
//
// Equal stretches are what a compare mostly meets, so first_difference
// looks at 64 bytes a step with the processor's vector compares where it
// has them (else 8 bytes a step as words); a run of differing bytes ends at
// the first byte that is the same again. The scan of a stream takes a mask
// of the differing bytes of each 64 and reads the runs off its bits.
#ifndef QJ_COMPARE_BYTE_COMPARE_H_
#define QJ_COMPARE_BYTE_COMPARE_H_

#include <cstddef>
#include <cstdint>

// The index of the first i in [0, n) with a[i] != b[i], or n when the n
// bytes are all the same.
size_t first_difference(const unsigned char* a, const unsigned char* b,
                        size_t n);

// The index of the first i in [0, n) with a[i] == b[i], or n when the n
// bytes all differ.
size_t first_match(const unsigned char* a, const unsigned char* b, size_t n);

// A maximal run of differing bytes: its offset and length, and the first
// `shown` of its bytes on each side (at most the scan's show_limit).
struct ByteRun {
  int64_t offset;
  int64_t length;
  const unsigned char* old_bytes;
  const unsigned char* new_bytes;
  int64_t shown;
};

// The runs of two streams compared a block at a time. A run that reaches
// the end of a block goes on into the next, so the runs found do not depend
// on where the blocks end. The caller owns it, and the two buffers of
// show_limit bytes each that keep the first bytes of the open run.
struct RunScan {
  int64_t position;    // offset of the next block's first byte
  int64_t show_limit;  // bytes of a run that are kept to be shown
  unsigned char* old_kept;
  unsigned char* new_kept;
  int64_t run_offset;  // of the open run; -1 when none is open
  int64_t run_length;
  int64_t bytes_differ;  // differing bytes of the runs closed so far
  int64_t runs;          // runs closed so far
  void (*take)(void* context, const ByteRun* run);  // each closed run
  void* context;
};

// Starts a scan at `position` with the buffers (show_limit bytes each).
void run_scan_begin(RunScan* scan, int64_t position, int64_t show_limit,
                    unsigned char* old_kept, unsigned char* new_kept,
                    void (*take)(void* context, const ByteRun* run),
                    void* context);

// Scans the next n bytes of both streams, handing each run that closes in
// them to the taker (a run still open at their end waits for the next
// block or run_scan_end).
void run_scan_block(RunScan* scan, const unsigned char* a,
                    const unsigned char* b, size_t n);

// Closes the run still open, if any: the streams end.
void run_scan_end(RunScan* scan);

#endif  // QJ_COMPARE_BYTE_COMPARE_H_

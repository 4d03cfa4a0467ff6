// hex_chunks.h - the hex dump of a large input, formatted on several
// threads.
//
// The input is cut into chunks of whole lines. A thread takes the next
// chunk, reads it from the stream (one thread reads at a time, in input
// order, so the stream is read exactly as one dump reads it), then formats
// it into a text buffer of its own while the next thread reads on. The
// caller's thread writes the texts in input order, and takes chunks itself
// while the next text to write is not done. Nothing flows from one line of
// the dump to the next but its position, so the texts are the one-thread
// dump's byte for byte. The chunk that meets the end of the input (or of
// the count) holds the last, shorter line.
//
// Only the caller's thread writes, so a failed write stops the run where
// one dump stops it; the chunks read ahead are then dropped, and the stream
// may stand past what was shown. A read error is the stream's, as with one
// dump: the last chunk holds what was read before it.
//
// Memory: a few chunks more than threads, each HEX_CHUNK_BYTES of input
// and the text of that many bytes.
#ifndef QJ_DUMP_HEX_CHUNKS_H_
#define QJ_DUMP_HEX_CHUNKS_H_

#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "dump/hex_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

enum {
  HEX_CHUNK_WORKERS_MOST = 8,
  HEX_CHUNK_BYTES = 256 << 10,
};

// How a run is cut: `workers` threads format side by side, the caller's and
// workers - 1 of their own (more than HEX_CHUNK_WORKERS_MOST count as that
// many); a chunk holds the whole lines that fit in `chunk_bytes` input
// bytes (0: HEX_CHUNK_BYTES), at least one line: tests cut the input into
// chunks of a line or two.
struct HexChunkRun {
  int workers;
  size_t chunk_bytes;
};

// 1 when dump_hex_chunks can make the dump with these settings:
// uncoloured, and lines short enough to be formatted whole.
int hex_chunks_can_dump(const Settings* settings);

// dump_hex(in, out, byte_count, settings, context), in chunks as
// hex_chunks_can_dump allows: the same text, and the stream ends where,
// and as, dump_hex leaves it. Returns 0, before reading anything, when the
// run cannot start (memory, or no thread); the caller then dumps on its own.
int dump_hex_chunks(InStream* in, OutStream* out, int64_t byte_count,
                    const Settings* settings, HexContext* context,
                    const HexChunkRun* run);

#endif  // QJ_DUMP_HEX_CHUNKS_H_

// hex_chunks.h - the hex dump of a large input, formatted on several
// threads.
//
// A regular file is cut into chunks of whole lines. Each thread takes the
// next chunk, reads it at its position (pread: the threads read side by
// side, since one thread copying from the page cache would set the pace)
// and formats it into a text buffer of its own. The caller's thread writes
// the texts in input order, and takes chunks itself while the next text to
// write is not done. Nothing flows from one line of the dump to the next
// but its position, so the texts are the one-thread dump's byte for byte.
//
// The chunks stop at the last whole line within the file's size (or the
// count); the bytes after it are dumped by the one-thread dump from the
// stream, moved there, which then meets the end of the input as one dump
// would. A chunk that a read could not fill (the file was cut, or a read
// failed) is where that one stream takes over, so that what it finds, the
// end or a read error, comes in input order. Only the caller's thread
// writes, so a failed write stops the run where one dump stops it; the
// chunks made ahead are dropped.
//
// Memory: a few chunks more than threads, each the text of HEX_CHUNK_BYTES
// (at most HEX_CHUNK_TEXT_MOST), and an input buffer a thread: about 20 MiB
// at 8 threads.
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
  // A chunk holds fewer bytes where their text could pass this.
  HEX_CHUNK_TEXT_MOST = 3 << 19,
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
// stream is not a regular file whose size counts its bytes read from where
// it holds nothing (a pipe, bytes in memory, a Windows file), when it
// holds less than a line, or when the run cannot start (memory, or no
// thread); the caller then dumps on its own.
int dump_hex_chunks(InStream* in, OutStream* out, int64_t byte_count,
                    const Settings* settings, HexContext* context,
                    const HexChunkRun* run);

#endif  // QJ_DUMP_HEX_CHUNKS_H_

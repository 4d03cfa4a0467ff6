// hex_threads.h - the hex dump of one input on the run's threads
// (--threads=N), or on this one.
#ifndef QJ_DRIVER_HEX_THREADS_H_
#define QJ_DRIVER_HEX_THREADS_H_

#include <cstdint>

#include "base/settings.h"
#include "driver/command_line.h"
#include "dump/hex_dump.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// dump_hex of the input, options->display_count bytes of it, on several
// threads where the input (a regular file) and the settings allow it and
// it pays (the input has `bytes_left` bytes from where it stands, -1 when
// that is not known): the same output, and the stream left as dump_hex
// leaves it.
void dump_hex_on_threads(InStream* in, OutStream* out, const Settings* settings,
                         HexContext* context, const RunOptions* options,
                         int64_t bytes_left);

#endif  // QJ_DRIVER_HEX_THREADS_H_

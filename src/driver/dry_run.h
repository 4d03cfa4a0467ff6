// dry_run.h - qj -w --dry-run: the values a record text would change in its
// binary, listed, and nothing written.
#ifndef QJ_DRIVER_DRY_RUN_H_
#define QJ_DRIVER_DRY_RUN_H_

#include <cstdint>

#include "driver/command_line.h"
#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads the whole record text and prints on `out`, for each value that the
// write would change in the binary `binary_name` (null, or a file not there:
// an empty one), "OFFSET  line L item M: OLD -> NEW", then "N values change
// in M records.". Returns the writer's status (STATUS_OK, or the status of
// an error in the text after its message), or STATUS_FILE after "%s: read
// error." of either file.
int list_changes(InStream* text, const char* text_name, const RunOptions* options,
                 const char* binary_name, int64_t start_offset, OutStream* out);

#endif  // QJ_DRIVER_DRY_RUN_H_

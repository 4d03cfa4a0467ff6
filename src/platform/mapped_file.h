// mapped_file.h - read-only views of a regular file mapped into memory, for
// reading large inputs without copying them.
//
// Where the system has no file mapping these report that none can be made,
// and the caller reads the file as usual.
#ifndef QJ_PLATFORM_MAPPED_FILE_H_
#define QJ_PLATFORM_MAPPED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The size of the file when it is a regular file whose windows can be
// mapped, else -1.
int64_t mappable_size(FILE* file);

// 1 when regular files can be mapped here (mappable_size then gives the
// size of every regular file).
int maps_files();

// What a window's offset must be a multiple of.
size_t map_alignment();

// Maps `length` bytes of the file from `offset` (a multiple of
// map_alignment, and no more than the file holds) as a private copy: stores
// into it change no file. Returns null when it cannot be mapped.
unsigned char* map_window(FILE* file, int64_t offset, size_t length);

// Unmaps a window that map_window returned.
void unmap_window(unsigned char* window, size_t length);

// 1 when a window lost bytes since the last call: the file was cut shorter
// while it was mapped. The bytes it lost read as zeros, so the reader must
// count the input as failed.
int take_window_fault();

#endif  // QJ_PLATFORM_MAPPED_FILE_H_

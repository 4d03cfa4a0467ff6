// sequential_file.h - what the input stream asks of a regular file it reads
// from front to back: the size that its reads will find, and the advice
// that it is read in order.
#ifndef QJ_PLATFORM_SEQUENTIAL_FILE_H_
#define QJ_PLATFORM_SEQUENTIAL_FILE_H_

#include <cstdint>
#include <cstdio>

// The size of the file when it is a regular file whose reads return as many
// bytes as its size counts, else -1. (On Windows a stream read in text mode
// turns CR LF into LF, so the size tells nothing there.)
int64_t readable_size(FILE* file);

// 1 when readable_size gives the size of every regular file here.
int sizes_count_bytes();

// Tells the system that the file is read in order from its current place,
// so that it reads ahead further; nothing where the system takes no advice.
void advise_sequential(FILE* file);

#endif  // QJ_PLATFORM_SEQUENTIAL_FILE_H_

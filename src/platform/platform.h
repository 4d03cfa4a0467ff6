// platform.h - the few services that differ between systems: binary mode of
// the standard streams, the terminal test, 64-bit positions, and what a
// name on the command line refers to.
#ifndef QJ_PLATFORM_PLATFORM_H_
#define QJ_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Switches a standard stream to binary mode where text and binary differ.
void set_binary_mode(FILE* stream);

// 1 when the stream is a terminal. The answer for a standard stream is
// asked once and kept: they are not reopened during a run.
int is_terminal(FILE* stream);

// Seeks like fseek with a 64-bit offset; 0 on success.
int file_seek(FILE* stream, int64_t offset, int whence);

// The stream's position, or -1 when it has none (a pipe).
int64_t file_tell(FILE* stream);

// Reads up to `size` bytes, returning as soon as some are there (a pipe or a
// terminal does not wait for a full block). 0 means end of input or an error;
// *failed is set to 1 on an error.
size_t read_some(FILE* stream, void* buffer, size_t size, int* failed);

// read_some at the file offset `position` of a regular file, leaving the
// descriptor where it stands where the system can (a pread).
size_t read_some_at(FILE* stream, void* buffer, size_t size, int64_t position,
                    int* failed);

// Moves the file of an input read with read_some to `position`; 0 on
// success. (It moves the descriptor: the stdio buffer is not used.)
int input_seek(FILE* stream, int64_t position);

// 1 when `name` names a directory.
int is_directory(const char* name);

// Opens the named file for reading with fopen's `mode`, refusing a
// directory. The kind is asked of the open file, so the name is looked up
// once. *size is set to the file's size when it is a regular file, else to
// -1. Null when it cannot be opened or is a directory.
FILE* open_input_file(const char* name, const char* mode, int64_t* size);

// open_input_file that also sets *link to 0 when `name` is found, as it is
// opened, to be no symbolic link, else to 1 (a link, or not known): what
// looks for a name beside the file then need not look the name up again.
FILE* open_input_noting_link(const char* name, const char* mode,
                             int64_t* size, int* link);

// The folder of the names a run opens one after another, held open so that
// a name in it is looked up from there, its folder part not again each
// time. (A folder moved during the run is still the one read.)
struct InputFolder {
  char* path;     // the folder part of the names, up to their last "/"
  size_t length;  // of path
  int fd;         // the folder, open for lookups; -1: none
};

// Closes the folder and frees its path; *folder then holds none.
void close_input_folder(InputFolder* folder);

// open_input_noting_link, with a name that has a folder part looked up in
// *folder (which it opens, or changes, when the folder part differs).
FILE* open_input_in_folder(InputFolder* folder, const char* name,
                           const char* mode, int64_t* size, int* link);

// name_exists (see durable_file.h) for a name in *folder, looked up from
// there when its folder part is that folder's; `folder` may be null.
int name_exists_in_folder(const InputFolder* folder, const char* name);

// 1 when the two names refer to one existing file (any spelling or link).
int same_file(const char* a, const char* b);

// 1 when the open stream and the name refer to one existing file.
int same_file_as_stream(FILE* stream, const char* name);

// 1 when `output` is the regular file `input` reads and that file has bytes:
// a dump of it would read its own text and grow without end (`qj f >> f`).
// An output that emptied the file (`qj f > f`) leaves nothing to read.
int output_grows_input(FILE* input, FILE* output);

// The last part of a path: what follows its last directory separator ("/",
// and on Windows also a backslash and the colon after a drive letter).
const char* base_name(const char* path);

// The size of the open stream's file when it is a regular file, else -1.
int64_t regular_file_size(FILE* stream);

// Readies a terminal stream for colour escape sequences (a Windows console
// must be asked to read them). Returns 0 when the terminal cannot show them.
int enable_colour(FILE* stream);

// Asks for a larger pipe buffer where the system has one to give, so that
// a large output or input crosses a pipe in fewer, longer writes and reads;
// does nothing to any other file.
void widen_pipe(FILE* stream);

// 1 when the stream is a pipe or a regular file (not a terminal or a
// device).
int is_pipe_or_file(FILE* stream);

#endif  // QJ_PLATFORM_PLATFORM_H_

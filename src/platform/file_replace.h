// file_replace.h - names and files that differ between systems: where a
// path's last component starts, and an output written to a temporary file
// beside its final name and renamed into place only once it is complete.
#ifndef QJ_PLATFORM_FILE_REPLACE_H_
#define QJ_PLATFORM_FILE_REPLACE_H_

#include <cstdio>

// The start of the last component of `path`: just after its last "/" (also
// "\" and a drive's ":" on Windows), or `path` itself.
const char* last_path_component(const char* path);

// Creates a new, empty file in the folder of `final_name`, with a name of its
// own, opened for binary writing. Returns the stream and sets *temporary_name
// to its name (malloc'd), or returns null (errno set) with *temporary_name
// null.
FILE* create_temporary_beside(const char* final_name, char** temporary_name);

// create_temporary_beside for text: on Windows the stream writes "\r\n"
// for "\n", as one opened with fopen(name, "w") does.
FILE* create_temporary_text_beside(const char* final_name,
                                   char** temporary_name);

// The name with its folder made absolute and its links resolved (the last
// component kept as it is), so that two names of one place compare equal.
// A copy of the name when the folder cannot be resolved; malloc'd, null
// when memory runs out.
char* full_name(const char* name);

// Renames the closed temporary file over `final_name`, replacing a file of
// that name in one step. Returns 1 on success; on failure the temporary file
// is removed and 0 is returned.
int replace_with_temporary(const char* temporary_name, const char* final_name);

// Removes a temporary file that is not wanted after all.
void discard_temporary(const char* temporary_name);

#endif  // QJ_PLATFORM_FILE_REPLACE_H_

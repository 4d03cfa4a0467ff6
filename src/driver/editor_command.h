// editor_command.h - the editor a user has chosen, split into its words.
#ifndef QJ_DRIVER_EDITOR_COMMAND_H_
#define QJ_DRIVER_EDITOR_COMMAND_H_

// Splits a command such as `code --wait` or `'my editor' -f` into words the
// way a shell splits words, without running one and without expanding
// anything: blanks separate words; single quotes keep everything up to the
// next one; double quotes keep everything but a backslash before $, `, ",
// \ or a line end; a backslash outside quotes keeps the next character.
// Returns a null-terminated array in one malloc'd block (free it alone),
// or null when a quotation is not closed or memory runs out (*unclosed tells
// which). A text of blanks gives an array holding just the null.
char** split_command_words(const char* text, int* unclosed);

// The editor's words: $VISUAL, else $EDITOR, else the system's default,
// with `file` appended. Null after a message on standard error.
char** editor_command(const char* file);

#endif  // QJ_DRIVER_EDITOR_COMMAND_H_

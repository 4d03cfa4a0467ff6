// format_parser.h - turns the text of a record format into a RecordFormat.
#ifndef QJ_FORMAT_FORMAT_PARSER_H_
#define QJ_FORMAT_FORMAT_PARSER_H_

#include "format/record_format.h"

// Parses `text` into `*format`; each item starts from `item_flags` (the
// run's default_item_flags). Returns 1 if the whole text parsed, 0 after an
// error (message on stderr).
int parse_record_format(RecordFormat* format, const char* text,
                        unsigned item_flags);

// parse_record_format for a format of up to `max_items` items (at most
// MAX_FORMAT_ITEMS), where parse_record_format takes MAX_ITEMS; one item
// more is "Too many formats".
int parse_record_format_items(RecordFormat* format, const char* text,
                              unsigned item_flags, int max_items);

// parse_record_format that prints no message: for a caller that tries more
// than one reading of a text and reports only the one it settles on.
int parse_record_format_quietly(RecordFormat* format, const char* text,
                                unsigned item_flags);

#endif  // QJ_FORMAT_FORMAT_PARSER_H_

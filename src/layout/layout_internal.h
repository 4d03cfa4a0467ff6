// layout_internal.h - what the files of the layout module share and their
// tests reach: the messages, the expression compiler and evaluator, the
// scan of a record format's names.
#ifndef QJ_LAYOUT_LAYOUT_INTERNAL_H_
#define QJ_LAYOUT_LAYOUT_INTERNAL_H_

#include "layout/layout.h"

// Sets *status to failed with "FILE:LINE: " and the printf text; line 0
// leaves out the line. Returns 0, for "return layout_fail(...)".
int layout_fail(LayoutStatus* status, const Layout* layout, int line,
                const char* format, ...) __attribute__((format(printf, 4, 5)));

// Copies `length` bytes to the end of layout->text and returns where they
// start, or -1 when the text is full (then *status is failed at `line`).
int store_text(Layout* layout, const char* text, int length, int line,
               LayoutStatus* status);

// Compiles the expression whose text expression->text_at and text_length
// hold (in layout->text), a start or count of section `section`, into
// nodes. A reference must name a field that is one integer, of a section
// before `section` that holds one record. Returns 1, or 0 with *status set.
int compile_expression(Layout* layout, int section,
                       LayoutExpression* expression, LayoutStatus* status);

// Evaluates *expression in 64 bits, the fields' values from `lookup`.
// Returns 1 with *value, or 0 with *status set (at the expression's line):
// an overflow, or a field without a value.
int evaluate_expression(const Layout* layout,
                        const LayoutExpression* expression,
                        const FieldLookup* lookup, long long* value,
                        LayoutStatus* status);

// Reads the record format `text` (blanks already dropped) of section
// `section`: its items, their names and "{field}" counts, into
// layout->fields and the section's item_count, field_count and repeats.
// Returns 1, or 0 with *status set (a bad or duplicate name, a bad count
// field); a format the scan does not understand is left to check_format.
int scan_format(Layout* layout, int section, LayoutStatus* status);

// Checks the section's whole format with parse_record_format_items, up to
// MAX_FORMAT_ITEMS items, the items starting from F_REVERSE when the
// section is reversed. Returns 1, or 0 with *status set (the parser has
// printed its own message on stderr).
int check_format(const Layout* layout, int section, LayoutStatus* status);

#endif  // QJ_LAYOUT_LAYOUT_INTERNAL_H_

// messages.h - every message that qj writes on standard error, in one
// table, so that each text has one home and is written out where it is
// printed without a copy of it.
//
// A message without values is a row of message_texts by MessageId, written
// by put_message. A message with values is a printf format, one named
// constant below (a constant rather than a row of an array, since the
// compilers check the values of a call only against a format they can
// see), given to fprintf (or to a printf-like helper) at the call site; its
// comment says what its values are. The texts are tested byte for byte.
// (The layouts' messages are made by layout_fail, and the platform's by the
// platform, which depends on nothing of ours.)
#ifndef QJ_BASE_MESSAGES_H_
#define QJ_BASE_MESSAGES_H_

#include <cinttypes>
#include <cstdio>

enum MessageId {
  MSG_NO_MEMORY,             // memory for the run's work cannot be had
  MSG_NO_MEMORY_FOR_RECORD,  // the buffers of a record format cannot
  MSG_STDOUT_WRITE_ERROR,    // standard output could not be written
  MSG_TOO_MANY_RECORDS,      // more record formats than MAX_RECORDS
  MSG_JSON_AND_CSV,
  MSG_NO_FIND_PATTERN,
  MSG_COMPARE_ONE_NAME,
  MSG_COMPARE_TWO_NAMES,
  MSG_QUIET_ALONE,
  MSG_EDIT_ONE_NAME,
  MSG_NO_RECOVER_NAME,
  MSG_FORMAT_AND_RECORDS,
  MSG_CHARACTER_WRITE,
  MSG_DRY_RUN_ALONE,
  MSG_COMPARE_STRINGS,
  MSG_COMPARE_GROUP,
  MSG_NO_TEMPORARY_FILE,
  MSG_COUNT_WITH_DUMP,
  MSG_NO_RECORD_FORMAT,
  MSG_SECTION_ALONE,
  MSG_SECTION_WITH_TEXT,
  MSG_COMPARE_COUNTED,
  MSG_LAYOUT_NEEDS_FILE,
  MSG_STRING_TOO_LONG,   // the writer: a string longer than its item
  MSG_EXPECTING_STRING,  // the writer: no quoted string where one is
  MSG_CHANGE_LOG_FULL,   // the in-place write's spilled changes: no room
  MSG_COUNT,
};

// By MessageId; a row too long for a line has its id above it.
inline constexpr const char* message_texts[] = {
    "Not enough memory.\n",                  // MSG_NO_MEMORY
    "Not enough memory to store record.\n",  // MSG_NO_MEMORY_FOR_RECORD
    "stdout: write error.\n",                // MSG_STDOUT_WRITE_ERROR
    "Too many records.\n",                   // MSG_TOO_MANY_RECORDS
    "Cannot have both --json and --csv.\n",  // MSG_JSON_AND_CSV
    "Missing pattern after --find.\n",       // MSG_NO_FIND_PATTERN
    "--compare=- takes one file name.\n",    // MSG_COMPARE_ONE_NAME
    "--compare takes two file names.\n",     // MSG_COMPARE_TWO_NAMES
    "--quiet goes with --compare.\n",        // MSG_QUIET_ALONE
    "--edit takes one file name.\n",         // MSG_EDIT_ONE_NAME
    "Missing file name for --recover.\n",    // MSG_NO_RECOVER_NAME
    // MSG_FORMAT_AND_RECORDS
    "Cannot have both format and records with write.\n",
    "A character dump cannot be written back.\n",  // MSG_CHARACTER_WRITE
    "--dry-run goes with -w.\n",                   // MSG_DRY_RUN_ALONE
    // MSG_COMPARE_STRINGS
    ("--compare cannot compare records that hold strings; compare them as "
     "hex.\n"),
    "--compare: a record group is too large.\n",    // MSG_COMPARE_GROUP
    "qj: unable to create a temporary file.\n",     // MSG_NO_TEMPORARY_FILE
    "--count cannot be used with -r, -x or -c.\n",  // MSG_COUNT_WITH_DUMP
    "Missing record format.\n",         // MSG_NO_RECORD_FORMAT
    "--section goes with --layout.\n",  // MSG_SECTION_ALONE
    // MSG_SECTION_WITH_TEXT
    ("--section cannot be used with -f or --edit: their text holds every "
     "section.\n"),
    // MSG_COMPARE_COUNTED
    ("--compare cannot compare records whose counts come from their "
     "fields; compare them as hex.\n"),
    "--layout needs the name of a file to read.\n",  // MSG_LAYOUT_NEEDS_FILE
    "string too long.\n",                            // MSG_STRING_TOO_LONG
    "expecting \"string\".\n",                       // MSG_EXPECTING_STRING
    // MSG_CHANGE_LOG_FULL
    ("qj: unable to write the changes to a temporary file (is the disk "
     "full?); nothing was written.\n"),
};
static_assert(sizeof message_texts / sizeof *message_texts == MSG_COUNT);

// Writes message `id` (a MessageId) on standard error.
inline void put_message(int id) { fputs(message_texts[id], stderr); }

// Messages with values. Their values are a file name, an argument or an
// option unless a comment says.
inline constexpr char msg_bad_width[] = "Bad width or unknown option: %c\n";
// The width's digits, as length and text.
inline constexpr char msg_width_too_large[] = "Width too large: %.*s\n";
// The choice given.
inline constexpr char msg_bad_colour[] =
    "Bad colour choice: %s (auto, always or never)\n";
// The argument, the most threads.
inline constexpr char msg_bad_thread_count[] =
    "Bad thread count: %s (a number from 1 to %d)\n";
inline constexpr char msg_unknown_option[] =
    "Unknown option: %s\nTry 'qj --help'.\n";
inline constexpr char msg_bad_offset[] = "Bad offset: %s\n";
inline constexpr char msg_bad_count[] = "Bad count: %s\n";
inline constexpr char msg_compare_with[] =
    "--compare cannot be used with %s.\n";
inline constexpr char msg_edit_with[] = "--edit cannot be used with %s.\n";
inline constexpr char msg_export_with[] =
    "%s shows records for other programs; it cannot be used with -f or -w.\n";
inline constexpr char msg_export_alone[] =
    "%s shows records: give a record format with -r.\n";
inline constexpr char msg_format_space[] =
    "Record format holds white space, which a formatted file cannot keep: %s\n";
inline constexpr char msg_unable_to_open[] = "%s: unable to open.\n";
inline constexpr char msg_input_is_output[] =
    "%s: is also the output; not dumped.\n";
inline constexpr char msg_read_error[] = "%s: read error.\n";
// The text's name, the binary's name, the offset.
inline constexpr char msg_edit_header[] =
    "%s: line 1: the header must name \"%s\" +%lld, the file and offset being "
    "edited.\n";
inline constexpr char msg_unable_to_seek[] = "%s: unable to seek.\n";
inline constexpr char msg_unchanged[] = "qj: %s unchanged.\n";
// Values, records, the file name.
inline constexpr char msg_values_changed[] =
    "qj: %lld values changed in %lld records of %s.\n";
inline constexpr char msg_unable_to_read[] = "%s: unable to read.\n";
inline constexpr char msg_editor_failed[] =
    "qj: editor failed; %s unchanged.\n";
// A file name, twice.
inline constexpr char msg_not_regular_unchanged[] =
    "%s: not a regular file.\nqj: %s unchanged.\n";
inline constexpr char msg_changed_while_edited[] =
    "qj: %s changed while it was being edited; nothing written.\n";
inline constexpr char msg_name_unquotable[] =
    "%s: a formatted file cannot name a file whose name holds a quotation mark "
    "or a line end.\n";
// The variable's name, its text.
inline constexpr char msg_unclosed_quotation[] =
    "qj: %s holds an unclosed quotation: %s\n";
inline constexpr char msg_write_error[] = "%s: write error.\n";
inline constexpr char msg_unable_to_create[] = "%s: unable to create.\n";
inline constexpr char msg_unable_to_open_create[] =
    "%s: unable to open/create.\n";
// The input's name.
inline constexpr char msg_dry_run_text[] = "%s: --dry-run needs record text.\n";
// The option.
inline constexpr char msg_find_alone[] = "%s goes with --find.\n";
inline constexpr char msg_find_with[] = "--find cannot be used with %s.\n";
// The input's name, the offset.
inline constexpr char msg_dump_past_pipe[] =
    "%s: the dump from %06llx went past what a pipe keeps.\n";
// The input's name.
inline constexpr char msg_not_formatted[] = "%s: not a formatted QJ file.\n";
// The binary's name, the journal's.
inline constexpr char msg_cut_or_grown[] =
    "%s: cut or grown by another program during the write; its journal %s is "
    "kept.\n";
// The text's name, the line.
inline constexpr char msg_line_past_range[] =
    "%s: line %lld writes past the range being edited.\n";
// The text's name, the offset.
inline constexpr char msg_text_past_range[] =
    "%s: the text writes past the range being edited, at offset %lld.\n";
inline constexpr char msg_not_regular_file[] = "%s: not a regular file.\n";
inline constexpr char msg_in_use[] = "%s: in use by another qj.\n";
inline constexpr char msg_nothing_to_recover[] =
    "qj: %s has no interrupted write to undo.\n";
// The file's name, the journal's, the file's.
inline constexpr char msg_journal_left[] =
    "qj: %s: an interrupted write left its journal %s; 'qj --recover %s' "
    "restores the file.\n";
// The input, the output, the earlier input.
inline constexpr char msg_output_replaces[] =
    "%s: its output %s would replace that of %s.\n";
// The bytes missing.
inline constexpr char msg_buffer_overflow[] =
    "Buffer overflow; try increasing width by %lld.\n";
// The format's number, from 1.
inline constexpr char msg_type_not_exported[] =
    "Record format %d holds a type that cannot be shown as JSON or CSV.\n";
// The most MiB of a dump's line text.
inline constexpr char msg_record_lines_too_wide[] =
    "Record lines too wide: the formats' lines would take more than %d MiB "
    "of text.\n";
inline constexpr char msg_record_line_too_wide[] =
    "Record line too wide: it would take the dump past %d MiB of text.\n";
// What is wrong, the text from there.
inline constexpr char msg_find_pattern_error[] = "%s in find pattern: %s\n";
// The most bytes.
inline constexpr char msg_find_pattern_long[] =
    "Find pattern longer than %d bytes.\n";
// The pattern.
inline constexpr char msg_find_pattern_ambiguous[] =
    "Find pattern %s splits into a format and values in more than one way: "
    "rename the item whose name reads as a type.\n";
inline constexpr char msg_duplicate_name[] = "Duplicate name: %s\n";
// The text's name, the line.
inline constexpr char msg_not_hex_dump[] = "%s: not a hex dump at line %lld.\n";
inline constexpr char msg_unable_to_remove[] = "%s: unable to remove.\n";
// The file's name, the journal's, the file's, the journal's.
inline constexpr char msg_journal_not_applied[] =
    "qj: %s: journal %s, not applied; it is left alone.\nqj: if %s is right as "
    "it is, remove %s to go on.\n";
inline constexpr char msg_restored[] =
    "qj: %s restored from an interrupted write.\n";
// A label and its text: the parser's error and the text from there, or a
// layout's name and its message.
inline constexpr char msg_labelled[] = "%s: %s\n";

// What is missing, the option.
inline constexpr char msg_missing_after[] = "Missing %s after %s.\n";
inline constexpr char msg_layout_with[] = "--layout cannot be used with %s.\n";
// The text's name, the option.
inline constexpr char msg_layout_text_with[] =
    "%s: a layout's text cannot be written with %s.\n";
// The file's name, the offset, the section.
inline constexpr char msg_stopped_in_section[] =
    "%s: stopped at 0x%llx in section %s.\n";
// The layout's name, its line, the section.
inline constexpr char msg_section_not_dumpable[] =
    "%s:%d: section %s: this record format cannot be dumped.\n";
// The layout's name, the section's line, its name, the bound in MiB.
inline constexpr char msg_section_lines_too_wide[] =
    "%s:%d: the lines of section %s would take more than %d MiB of text\n";
// The layout's name, the section.
inline constexpr char msg_no_section[] = "%s: no section %s.\n";
inline constexpr char msg_layout_regular_only[] =
    "%s: a layout reads only a regular file.\n";
// The text's name, the line.
inline constexpr char msg_too_many_sections[] =
    "%s: line %" PRId64 ": too many sections.\n";
// The text's name, the line.
inline constexpr char msg_bad_section_title[] =
    "%s: line %" PRId64 ": bad section title.\n";
// The text's name, the line of the header.
inline constexpr char msg_untitled_section[] =
    "%s: line %" PRId64 ": a section header without its title line.\n";
// The text's name.
inline constexpr char msg_no_section_title[] =
    "%s: line 2: expecting a section title.\n";
// The text's name, the line, the section.
inline constexpr char msg_bad_section_header[] =
    "%s: line %" PRId64 ": bad header of section %s.\n";
// The text's name, the line of the title, the section.
inline constexpr char msg_title_not_header[] =
    "%s: line %" PRId64
    ": the title of section %s and its header give different offsets.\n";
// The text's name, the line, the section, the binary's name.
inline constexpr char msg_section_header_names[] =
    "%s: line %" PRId64
    ": the header of section %s must name \"%s\" and one record format.\n";
// The text's name, the line, the binary's name.
inline constexpr char msg_line_past_end[] =
    "%s: line %" PRId64 " writes past the end of %s.\n";
// The text's name, the line, the section.
inline constexpr char msg_line_past_section[] =
    "%s: line %" PRId64 " writes past the records of section %s.\n";
// The text's name, the binary's name.
inline constexpr char msg_headers_name[] =
    "%s: the headers must name \"%s\", the file being edited.\n";
// What is wrong with the count, its field's name, its value, the record's
// offset.
inline constexpr char msg_bad_field_count[] =
    "%s: {%s} = %s in the record at %lld\n";

// The writer's error line, in pieces: "Error at item N", the item's name if
// it has one, the number of the value in a run, the repeat, the line (a
// guess, hence the question mark), then the cause or what was expected
// (the type's name).
inline constexpr char msg_error_at_item[] = "Error at item %d";
inline constexpr char msg_error_name[] = " (%s)";
inline constexpr char msg_error_number[] = " (number %d)";
inline constexpr char msg_error_repeat[] = ", repeat %d";
inline constexpr char msg_error_line[] = " (line %" PRId64 "?): ";
inline constexpr char msg_expecting[] = "expecting %s.\n";

#endif  // QJ_BASE_MESSAGES_H_

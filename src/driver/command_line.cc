// command_line.cc - the one pass over the arguments, the usage text and the
// settling of the display modes.
#include "driver/command_line.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/messages.h"
#include "driver/find_run.h"
#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "platform/platform.h"

#ifndef QJ_VERSION
// A build may set this itself, but it has to be a string literal, because both the usage text and
// the --version output join it to the literals beside it.
#define QJ_VERSION "0.1.0"
#endif

// The most bytes a hex line may show: a line is formatted in memory whole.
enum { MAX_LINE_WIDTH = 1 << 20 };

// The largest --threads=N taken.
enum { MAX_THREADS_OPTION = 1024 };

static void print_usage(const char* program_name) {
  printf(
      "qj - dump binary files as hex or as records, and write them back\n"
      "Version " QJ_VERSION ", 2026-12-22\n"
      "Free software under the MIT licence\n"
      "\n"
      "Dump files (or standard input if none) as a series of hexadecimal "
      "bytes\n"
      "and/or printable characters, or as a set of records. Conversely, turn "
      "a\n"
      "dump into a file.\n"
      "\n"
      "Usage: %s [options] [files] [options]\n"
      "\n"
      "-x                      Hex dump\n"
      "-c                      Character dump (default is ASCII)\n"
      "-a                      Use an alphanumeric character dump\n"
      "-A                      Dump all printable characters\n"
      "-<num>                  Num bytes per line (default is 16)\n"
      "-r<record>              Use a record format (up to %d allowed)\n"
      "-~                      Reverse the byte order of all types (must "
      "precede -r)\n"
      "-f                      Use a \"formatted\" record file\n"
      "-w                      Write (or update) a binary file from a text "
      "file\n"
      "-o                      Turn offset display off (dump) or on (record)\n"
      "+[[<offset>]-]<offset>  Start and finish file offsets (inclusive)\n"
      "=<count>                Number of bytes or records to display\n"
      "                        With -r, the start stays a byte offset, but "
      "the finish\n"
      "                        and <count> count record groups, each format "
      "once with\n"
      "                        its repeat: +A-B shows B-A+1 groups from byte "
      "A\n"
      "-h, --help              Show this text\n"
      "--version               Show the version\n"
      "--squeeze               Show a run of lines like the one before as "
      "\"*\"\n"
      "--threads=<n>           Format records and hex dumps on n threads "
      "(default:\n"
      "                        the processors, at most 8; 1 formats on one)\n"
      "--json                  Dump records as JSON Lines, one array per "
      "record\n"
      "--csv                   Dump records as CSV, one row per record\n"
      "--color=<when>          Colour the dump: auto (on a terminal), always "
      "or never\n"
      "--progress              Show progress on standard error (default: "
      "for files\n"
      "                        over 256 MiB, when only stderr is a "
      "terminal)\n"
      "--no-progress           Never show progress\n"
      "--dry-run               With -w: list what would change, write "
      "nothing\n"
      "--recover               Undo the interrupted write of each file\n"
      "--edit                  Edit one file's records (or hex) in $VISUAL,\n"
      "                        $EDITOR or vi, then write back what changed\n"
      "--find <pattern>        Show the offset of each occurrence of hex bytes\n"
      "                        (?? any byte), \"text\" or a typed <format>=<value>\n"
      "                        (with -r, -x or -c: and dump from there)\n"
      "--find-ignore-case      Letters of \"text\" match either case\n"
      "--count                 With --find: show only the number found\n"
      "--compare A B           What differs from file A to file B: runs of hex\n"
      "                        bytes, or values with -r; exit status 6 if any\n"
      "--compare=- B           The same, with standard input as A\n"
      "--quiet                 With --compare: print nothing, set the status\n"
      "--layout <file.qjl>     Dump (-f: into a text to write back) each "
      "section\n"
      "                        of a layout: named records at places that "
      "earlier\n"
      "                        fields give\n"
      "--section <name>        With --layout: show only that section\n"
      "--                      End the options: every later argument is a "
      "file name\n"
      "\n"
      "Numbers can be prefixed with 0x for hexadecimal or 0 for octal, and\n"
      "offsets and counts can end in K, M or G (times 1024, 1024^2, 1024^3).\n"
      "\n"
      "Where output goes: a dump goes to standard output; with -f, into\n"
      "<file>.qjt beside each named file. -w writes <text>.qjb beside each "
      "text\n"
      "file; -w -f writes into the file named in the first line of each "
      ".qjt\n"
      "file, in place. Standard input goes to standard output both ways.\n"
      "-w writes back every hex dump qj prints (with or without offsets and\n"
      "characters, squeezed or not; give the same -<num>), but not a\n"
      "character dump alone.\n"
      "\n"
      "Exit status: 0 done, 1 command-line error, 2 a file that could not be\n"
      "used or written (the other files are still done), 3 out of memory or a\n"
      "record line too wide, 4 an error in the text being written back.\n"
      "With --find: 0 found, 5 nothing found (and 2 still for a bad file).\n"
      "\n"
      "Record format:\n"
      "       [<count>][-][~][u]<type>[:[0][<width>][.<prec>][e]][;|,|+]..."
      "[*<repeat>]\n"
      "\n"
      "<count>   number of times to repeat the type or the maximum length\n"
      "           of strings. If omitted (or one) for a string, the length\n"
      "           of the string itself will be used (variable-length record)\n"
      "<name>=   before the count: name the item (a letter or _, then "
      "letters,\n"
      "           digits, _), the key of its values in JSON and CSV\n"
      "{<name>}  in place of <count>: in each record, the value of that\n"
      "           earlier item (one integer) counts this one's: n=b;{n}c\n"
      "\n"
      "-         use signed decimal numbers\n"
      "~         reverse the byte order\n"
      "u         characters are in Unicode (two bytes)\n"
      "\n"
      "<type>    b - Decimal byte                B - Hexadecimal byte\n"
      "          w - Decimal word (two bytes)    W - Hexadecimal word\n"
      "          t - Decimal triplet (3 bytes)   T - Hexadecimal triplet\n"
      "          l - Decimal long (four bytes)   L - Hexadecimal long\n"
      "          f - Float (four bytes)          c - Character\n"
      "          r - Real (six bytes)            z - Zero-terminated string "
      "(C, ASCIZ)\n"
      "          d - Double (eight bytes)        p - Byte-length string "
      "(Pascal)\n"
      "          D - Long double (ten bytes)     s - Word-length string\n"
      "          G - Long double (ten+two pad)   S - Long-length string\n"
      "          i - Ignore byte\n"
      "          q - Decimal quad (eight bytes)  Q - Hexadecimal quad\n"
      "          h - Half float (two bytes)\n"
      "\n"
      "0         display numbers with leading zeros (default for hex without "
      "width)\n"
      "<width>   minimum number of characters to display the type (default "
      "is max.)\n"
      "<prec>    number of decimals to display (default is three)\n"
      "e         display floating point numbers with an exponent\n"
      "\n"
      ";         separate types with a space (can accumulate; default)\n"
      ",         separate types with a tab (can accumulate)\n"
      "+         types will not be separated\n"
      "\n"
      "<repeat>  number of times to repeat the entire record\n",
      base_name(program_name), (int)MAX_RECORDS);
}

void init_run_options(RunOptions* options) {
  *options = RunOptions{};
  options->char_choice = 2;
  options->display_count = -1;
  options->range_count = -1;
}

RecordFormat* new_format_slot(RunOptions* options) {
  // Only the slot handed out is zeroed, so a run touches the pages of the
  // formats it has, not all of the room.
  if (options->formats == nullptr) {
    options->formats =
        (RecordFormat*)malloc(MAX_RECORDS * sizeof(RecordFormat));
    if (options->formats == nullptr) {
      put_message(MSG_NO_MEMORY);
      return nullptr;
    }
  }
  RecordFormat* slot = &options->formats[options->format_count];
  *slot = RecordFormat{};
  return slot;
}

void free_run_options(RunOptions* options) {
  free(options->formats);
  free(options->option_text.text);
  options->formats = nullptr;
  options->format_count = 0;
  options->option_text = GrowingText{};
}

// Adds to a text that stays zero-terminated after each success. Returns 1, or 0 when memory runs
// out, and then the earlier text, its length and its capacity are unchanged.
int append_text(GrowingText* growing, const char* text) {
  size_t n = strlen(text);
  if (growing->length + n + 1 > growing->capacity) {
    // Doubling keeps the number of reallocations low. With 120 characters held in 128 bytes,
    // adding 10 needs 131 with the terminator, so the capacity becomes 256.
    size_t capacity = growing->capacity ? growing->capacity : 128;
    while (capacity < growing->length + n + 1) capacity *= 2;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and growing->text must go on pointing at it.
    char* grown = (char*)realloc(growing->text, capacity);
    if (grown == nullptr) return 0;
    growing->text = grown;
    growing->capacity = capacity;
  }
  // Copies the terminator too. The next call starts at `length`, so it overwrites that terminator
  // and the pieces join up.
  memcpy(growing->text + growing->length, text, n + 1);
  growing->length += n;
  return 1;
}

// The status after the usage or version text: a text that could not be
// written is a failed output like any other.
static int standard_output_status() {
  if (fflush(stdout) == 0 && !ferror(stdout)) return STATUS_OK;
  put_message(MSG_STDOUT_WRITE_ERROR);
  return STATUS_FILE;
}

// Matches "?" and any one character followed by "?", such as "-?" or "/?", whatever comes after.
// The test for an empty string keeps first[1] from being read past the terminator.
static int is_usage_request(const char* first) {
  return first[0] == '?' || (first[0] != '\0' && first[1] == '?');
}

static int out_of_memory() {
  put_message(MSG_NO_MEMORY);
  return STATUS_MEMORY;
}

// Reads a number of an option cluster as strtol in base 0 does, kept within
// an int the way a 32-bit long saturates.
static long long read_number(const char* text, char** end) {
  // strtoll itself stops at the ends of long long, so the two limits below also hold for longer
  // numbers: 3000000000 becomes 2147483647. Without digits the value is 0 and *end is `text`.
  long long value = strtoll(text, end, 0);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

static int has_white_space(const char* text) {
  // The cast matters because isspace is defined for unsigned char values and EOF, and a plain char
  // may be negative.
  for (; *text != '\0'; ++text)
    if (isspace((unsigned char)*text)) return 1;
  return 0;
}

// Takes the format text after "-r". Returns -1 to go on, else a status.
static int take_record_format(const char* text, RunOptions* options) {
  if (options->format_count == MAX_RECORDS) {
    put_message(MSG_TOO_MANY_RECORDS);
    return STATUS_COMMAND_LINE;
  }
  RecordFormat* format = new_format_slot(options);
  if (format == nullptr) return STATUS_MEMORY;
  if (!parse_record_format(format, text, options->settings.default_item_flags))
    return STATUS_COMMAND_LINE;
  options->format_count++;
  if (has_white_space(text) && options->spaced_format == nullptr)
    options->spaced_format = text;
  if (!append_text(&options->option_text, " -r") ||
      !append_text(&options->option_text, text))
    return out_of_memory();
  return -1;
}

// An option cluster after its "-". Returns -1 to go on, else a status.
static int take_cluster(const char* p, const char* program_name,
                        RunOptions* options) {
  Settings* settings = &options->settings;
  while (*p != '\0') {
    switch (*p) {
      case 'x': options->x_given = 1; break;
      case 'c': options->c_given = 1; break;
      case 'a': options->char_choice = 1; break;
      case 'A': options->char_choice = 3; break;
      case 'f': settings->formatted_mode = 1; break;
      case 'w': options->write_mode = 1; break;
      case 'o': options->offsets_option = 1; break;
      case '~':
        settings->default_item_flags ^= F_REVERSE;
        if (!append_text(&options->option_text, " -~")) return out_of_memory();
        break;
      case 'r':
        return take_record_format(p + 1, options);
      // The usage, as --help shows it: "h" starts no number.
      case 'h':
        print_usage(program_name);
        return standard_output_status();
      default: {
        // Anything else starts a number: the bytes per line.
        char* end;
        long long width = read_number(p, &end);
        if (width <= 0) {
          fprintf(stderr, msg_bad_width, *p);
          return STATUS_COMMAND_LINE;
        }
        if (width > MAX_LINE_WIDTH) {
          fprintf(stderr, msg_width_too_large, (int)(end - p), p);
          return STATUS_COMMAND_LINE;
        }
        settings->line_width = (int)width;
        p = end;
        continue;
      }
    }
    ++p;
  }
  return -1;
}

// A long option, the whole argument from its "--". Returns -1 to go on, else
// a status. Each option is one branch here; the usage text lists them all.
static int take_long_option(const char* argument, const char* program_name,
                            RunOptions* options) {
  if (strcmp(argument, "--help") == 0) {
    print_usage(program_name);
    return standard_output_status();
  }
  if (strcmp(argument, "--version") == 0) {
    printf("qj " QJ_VERSION "\n");
    return standard_output_status();
  }
  if (strcmp(argument, "--recover") == 0) {
    options->recover_mode = 1;
    return -1;
  }
  if (strcmp(argument, "--progress") == 0) {
    options->progress_option = 1;
    return -1;
  }
  if (strcmp(argument, "--no-progress") == 0) {
    options->progress_option = -1;
    return -1;
  }
  if (strcmp(argument, "--json") == 0 || strcmp(argument, "--csv") == 0) {
    int choice = argument[2] == 'j' ? RECORD_EXPORT_JSON : RECORD_EXPORT_CSV;
    if (options->record_export != 0 && options->record_export != choice) {
      put_message(MSG_JSON_AND_CSV);
      return STATUS_COMMAND_LINE;
    }
    options->record_export = choice;
    return -1;
  }
  if (strncmp(argument, "--color", 7) == 0 &&
      (argument[7] == '\0' || argument[7] == '=')) {
    // A bare --color asks for colour, as it does for ls.
    const char* when = argument[7] == '=' ? argument + 8 : "always";
    if (strcmp(when, "auto") == 0) {
      options->colour_option = 0;
    } else if (strcmp(when, "always") == 0) {
      options->colour_option = COLOUR_ALWAYS;
    } else if (strcmp(when, "never") == 0) {
      options->colour_option = COLOUR_NEVER;
    } else {
      fprintf(stderr, msg_bad_colour, argument);
      return STATUS_COMMAND_LINE;
    }
    return -1;
  }
  if (strcmp(argument, "--squeeze") == 0) {
    options->squeeze = 1;
    return -1;
  }
  // The threads that format records: a decimal number, and no more than a
  // machine could use.
  if (strncmp(argument, "--threads", 9) == 0 &&
      (argument[9] == '\0' || argument[9] == '=')) {
    char* end = nullptr;
    long count = argument[9] == '=' && argument[10] >= '0' &&
                         argument[10] <= '9'
                     ? strtol(argument + 10, &end, 10)
                     : 0;
    if (end == nullptr || *end != '\0' || count < 1 ||
        count > MAX_THREADS_OPTION) {
      fprintf(stderr, msg_bad_thread_count, argument, MAX_THREADS_OPTION);
      return STATUS_COMMAND_LINE;
    }
    options->threads = (int)count;
    return -1;
  }
  // Write nothing: show what a write would change.
  if (strcmp(argument, "--dry-run") == 0) {
    options->dry_run = 1;
    return -1;
  }
  // The file's records in an editor, written back when the text is good.
  if (strcmp(argument, "--edit") == 0) {
    options->edit_mode = 1;
    return -1;
  }
  // The search; "--find PATTERN" is taken before any option is read.
  if (strncmp(argument, "--find=", 7) == 0) {
    options->find_text = argument + 7;
    options->find_item_flags = options->settings.default_item_flags;
    return -1;
  }
  if (strcmp(argument, "--find") == 0) {
    put_message(MSG_NO_FIND_PATTERN);
    return STATUS_COMMAND_LINE;
  }
  if (strcmp(argument, "--find-ignore-case") == 0) {
    options->find_ignore_case = 1;
    return -1;
  }
  if (strcmp(argument, "--count") == 0) {
    options->count_only = 1;
    return -1;
  }
  // What differs between two files; standard input as the first with "=-".
  if (strcmp(argument, "--compare") == 0 ||
      strcmp(argument, "--compare=-") == 0) {
    options->compare_mode = argument[9] == '=' ? COMPARE_STDIN : COMPARE_FILES;
    return -1;
  }
  if (strcmp(argument, "--quiet") == 0) {
    options->quiet = 1;
    return -1;
  }
  // A layout file, and one of its sections; "--layout FILE" and "--section
  // NAME" are taken before any option is read.
  if (strncmp(argument, "--layout=", 9) == 0) {
    options->layout_name = argument + 9;
    return -1;
  }
  if (strncmp(argument, "--section=", 10) == 0) {
    options->section_name = argument + 10;
    return -1;
  }
  if (strcmp(argument, "--layout") == 0 || strcmp(argument, "--section") == 0) {
    fprintf(stderr, msg_missing_after,
            argument[2] == 'l' ? "layout file" : "section name", argument);
    return STATUS_COMMAND_LINE;
  }
  fprintf(stderr, msg_unknown_option, argument);
  return STATUS_COMMAND_LINE;
}

// Reads an offset or a count: digits by the base rules of strtol in base 0
// ("0x" hexadecimal, a leading "0" octal), then an optional K, M or G for
// 1024, 1024^2 or 1024^3. Returns 1 with *value and *end just after it, or
// 0 when there are no digits or the value passes INT64_MAX.
static int read_size(const char* text, const char** end, int64_t* value) {
  int base = 10;
  const char* p = text;
  // The prefix counts only with a hex digit after it. For "0x" alone the octal branch reads the 0
  // and leaves *end at the x, which the callers refuse.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      isxdigit((unsigned char)p[2])) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 is not skipped, so "0" alone still has a digit. "010K" is 8 times 1024, or
    // 8192.
    base = 8;
  }
  const char* digits = p;
  uint64_t v = 0;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      break;
    // A digit too large for the base ends the number instead of failing: "08" reads as 0 with *end
    // at the 8, and the caller rejects what is left over.
    if (d >= base) break;
    // Asks before multiplying whether v * base + d still fits in 64 bits, because unsigned
    // arithmetic would wrap without a sign.
    if (v > (UINT64_MAX - (uint64_t)d) / (uint64_t)base) return 0;
    v = v * (uint64_t)base + (uint64_t)d;
  }
  // No digits were read. As on the other failures, *value and *end keep what they held.
  if (p == digits) return 0;
  int shift = *p == 'K' ? 10 : *p == 'M' ? 20 : *p == 'G' ? 30 : 0;
  if (shift != 0) {
    // Makes sure that no set bits are shifted out. The result may still be too large for int64_t:
    // "8589934592G" is exactly 2^63, which passes here and fails the last test.
    if (v > (UINT64_MAX >> shift)) return 0;
    v <<= shift;
    ++p;
  }
  if (v > (uint64_t)INT64_MAX) return 0;
  *value = (int64_t)v;
  *end = p;
  return 1;
}

static int bad_offset(const char* argument) {
  fprintf(stderr, msg_bad_offset, argument);
  return STATUS_COMMAND_LINE;
}

// "+A", "+A-B" or "+-B" (offsets 0 to B). Returns -1 to go on, else a status.
static int take_offsets(const char* argument, RunOptions* options) {
  const char* end;
  int64_t start = 0;
  if (argument[1] != '-') {
    if (!read_size(argument + 1, &end, &start)) return bad_offset(argument);
    options->start_offset = start;
    if (*end == '\0') return -1;
    if (*end != '-') return bad_offset(argument);
  } else {
    end = argument + 1;
  }

  int64_t finish;
  if (!read_size(end + 1, &end, &finish) || *end != '\0')
    return bad_offset(argument);
  if (argument[1] == '-') {
    options->start_offset = 0;
  } else if (finish == 0 || finish < start) {
    return bad_offset(argument);
  }
  // The span counts both ends; a span of all of int64_t is no limit at all.
  int64_t span = finish - start;
  options->display_count = span == INT64_MAX ? INT64_MAX : span + 1;
  options->range_count = options->display_count;
  return -1;
}

// "=N" (a negative N is no limit). Returns -1 to go on, else a status.
static int take_count(const char* argument, RunOptions* options) {
  const char* text = argument + 1;
  int negative = *text == '-';
  const char* end;
  int64_t count;
  if (!read_size(text + negative, &end, &count) || *end != '\0') {
    fprintf(stderr, msg_bad_count, argument);
    return STATUS_COMMAND_LINE;
  }
  options->display_count = negative && count != 0 ? -1 : count;
  options->count_given = 1;
  options->count_value = options->display_count;
  return -1;
}

// Sets hex_mode, char_mode and show_offsets from what was given.
static void settle_display_modes(RunOptions* options) {
  Settings* settings = &options->settings;
  if (settings->formatted_mode) {
    settings->hex_mode = 1;
    settings->char_mode = 0;
    settings->show_offsets = 0;
    return;
  }
  settings->hex_mode = options->x_given || !options->c_given;
  settings->char_mode =
      options->x_given && !options->c_given ? 0 : options->char_choice;
  // A layout shows records: offsets only after -o.
  const int records = options->format_count > 0 || options->layout_name;
  settings->show_offsets = !records != (options->offsets_option != 0);
  // A squeezed hex dump needs its offsets to say how long each run is.
  if (options->squeeze && options->format_count == 0)
    settings->show_offsets = 1;
}

// Takes argv[i] as the next file name: the names stand together from
// first_file to last_file, in the order given.
static void gather_file_name(char** argv, int i, RunOptions* options) {
  if (options->first_file == 0) {
    options->first_file = options->last_file = i;
    return;
  }
  // Move the name just after the names gathered so far.
  int to = ++options->last_file;
  char* name = argv[i];
  argv[i] = argv[to];
  argv[to] = name;
}

// The options that --compare takes, and its names: two, or one after
// --compare=-. Returns -1 to go on, else a status.
static int check_compare(const RunOptions* options) {
  const char* other = nullptr;
  if (options->write_mode) other = "-w";
  else if (options->settings.formatted_mode) other = "-f";
  else if (options->edit_mode) other = "--edit";
  else if (options->recover_mode) other = "--recover";
  else if (options->record_export == RECORD_EXPORT_JSON) other = "--json";
  else if (options->record_export == RECORD_EXPORT_CSV) other = "--csv";
  else if (options->squeeze) other = "--squeeze";
  if (other != nullptr) {
    fprintf(stderr, msg_compare_with, other);
    return STATUS_COMMAND_LINE;
  }
  int names = options->first_file == 0
                  ? 0
                  : options->last_file - options->first_file + 1;
  if (options->compare_mode == COMPARE_STDIN && names != 1) {
    put_message(MSG_COMPARE_ONE_NAME);
    return STATUS_COMMAND_LINE;
  }
  if (options->compare_mode == COMPARE_FILES && names != 2) {
    put_message(MSG_COMPARE_TWO_NAMES);
    return STATUS_COMMAND_LINE;
  }
  return -1;
}

// What --layout goes with: a dump, -f, --json, --csv and --edit, but no
// format of its own. Returns -1 to go on, else a status.
static int check_layout_options(const RunOptions* options) {
  if (options->layout_name == nullptr) {
    if (options->section_name == nullptr) return -1;
    put_message(MSG_SECTION_ALONE);
    return STATUS_COMMAND_LINE;
  }
  const char* other = nullptr;
  if (options->format_count > 0) other = "-r";
  else if (options->write_mode) other = "-w";
  else if (options->find_text != nullptr) other = "--find";
  else if (options->compare_mode) other = "--compare";
  else if (options->recover_mode) other = "--recover";
  else if (options->squeeze) other = "--squeeze";
  // Its sections say where they start, how many records they hold and in
  // which byte order.
  else if (options->start_offset != 0 || options->range_count >= 0)
    other = "+<offset>";
  else if (options->count_given) other = "=<count>";
  else if (options->settings.default_item_flags & F_REVERSE) other = "-~";
  if (other != nullptr) {
    fprintf(stderr, msg_layout_with, other);
    return STATUS_COMMAND_LINE;
  }
  if (options->section_name != nullptr &&
      (options->settings.formatted_mode || options->edit_mode)) {
    put_message(MSG_SECTION_WITH_TEXT);
    return STATUS_COMMAND_LINE;
  }
  return -1;
}

int read_command_line(int argc, char** argv, RunOptions* options) {
  if (argc > 1 && is_usage_request(argv[1])) {
    print_usage(argv[0]);
    return standard_output_status();
  }

  int options_ended = 0;  // after "--" every argument is a file name
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // The argument after --find is its pattern, whatever it starts with.
    if (!options_ended && strcmp(argument, "--find") == 0 && i + 1 < argc) {
      options->find_text = argv[++i];
      options->find_item_flags = options->settings.default_item_flags;
      continue;
    }
    if (!options_ended && i + 1 < argc &&
        (strcmp(argument, "--layout") == 0 ||
         strcmp(argument, "--section") == 0)) {
      if (argument[2] == 'l')
        options->layout_name = argv[++i];
      else
        options->section_name = argv[++i];
      continue;
    }
    int status = -1;
    if (options_ended) {
      // The file called "-" goes as "./-": a formatted file's header that
      // names "-" stands for standard input and output.
      if (strcmp(argument, "-") == 0) argv[i] = const_cast<char*>("./-");
      gather_file_name(argv, i, options);
    } else if (strcmp(argument, "--") == 0) {
      options_ended = 1;
    } else if (argument[0] == '-' && argument[1] == '-') {
      status = take_long_option(argument, argv[0], options);
    } else if (argument[0] == '-') {
      status = take_cluster(argument + 1, argv[0], options);
    } else if (argument[0] == '+') {
      status = take_offsets(argument, options);
    } else if (argument[0] == '=') {
      status = take_count(argument, options);
    } else {
      gather_file_name(argv, i, options);
    }
    if (status >= 0) return status;
  }

  int layout_status = check_layout_options(options);
  if (layout_status >= 0) return layout_status;
  int find_status = check_find_options(options);
  if (find_status >= 0) return find_status;
  if (options->compare_mode) {
    int status = check_compare(options);
    if (status >= 0) return status;
  } else if (options->quiet) {
    put_message(MSG_QUIET_ALONE);
    return STATUS_COMMAND_LINE;
  }
  if (options->edit_mode) {
    const char* other = nullptr;
    if (options->write_mode) other = "-w";
    else if (options->dry_run) other = "--dry-run";
    else if (options->recover_mode) other = "--recover";
    else if (options->record_export == RECORD_EXPORT_JSON) other = "--json";
    else if (options->record_export == RECORD_EXPORT_CSV) other = "--csv";
    if (other != nullptr) {
      fprintf(stderr, msg_edit_with, other);
      return STATUS_COMMAND_LINE;
    }
    if (options->first_file == 0 ||
        options->first_file != options->last_file) {
      put_message(MSG_EDIT_ONE_NAME);
      return STATUS_COMMAND_LINE;
    }
    // The text in the editor is a formatted file.
    options->settings.formatted_mode = 1;
  }
  if (options->recover_mode && options->first_file == 0) {
    put_message(MSG_NO_RECOVER_NAME);
    return STATUS_COMMAND_LINE;
  }
  const int formatted_mode = options->settings.formatted_mode;
  if (options->write_mode && formatted_mode && options->format_count > 0) {
    put_message(MSG_FORMAT_AND_RECORDS);
    return STATUS_COMMAND_LINE;
  }
  if (options->record_export != 0) {
    const char* name =
        options->record_export == RECORD_EXPORT_JSON ? "--json" : "--csv";
    if (options->write_mode || formatted_mode) {
      fprintf(stderr, msg_export_with, name);
      return STATUS_COMMAND_LINE;
    }
    if (options->format_count == 0 && options->layout_name == nullptr) {
      fprintf(stderr, msg_export_alone, name);
      return STATUS_COMMAND_LINE;
    }
  }
  // A character column alone does not hold the bytes.
  if (options->write_mode && !formatted_mode && options->format_count == 0 &&
      options->c_given && !options->x_given) {
    put_message(MSG_CHARACTER_WRITE);
    return STATUS_COMMAND_LINE;
  }
  if (options->dry_run && !options->write_mode) {
    put_message(MSG_DRY_RUN_ALONE);
    return STATUS_COMMAND_LINE;
  }
  if (formatted_mode && options->spaced_format != nullptr) {
    fprintf(stderr, msg_format_space, options->spaced_format);
    return STATUS_COMMAND_LINE;
  }
  // A dump of records as text keeps a line buffer for each format.
  if (options->format_count > 0 && !options->write_mode &&
      options->record_export == 0 && !options->compare_mode &&
      !record_lines_fit(options->formats, options->format_count))
    return STATUS_COMMAND_LINE;
  settle_display_modes(options);
  if (!hex_line_room(&options->hex, options->settings.line_width))
    return out_of_memory();
  return -1;
}

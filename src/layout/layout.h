// layout.h - a layout (.qjl): a file described as named sections in order,
// each a record format repeated, whose start and count may come from fields
// of the sections before it.
//
// A layout file is one section a line, in the words of the command line:
//
//   # ELF64: the file header, then the program headers it points to
//   header:  -r'magic=4B;class=b;...;phoff=q;...;phnum=w;...'
//   program: +header.phoff =header.phnum -r'type=l;flags=l;offset=q;...'
//
// "NAME:" starts a section (a name of letters, digits and "_", not starting
// with a digit, at most MAX_LAYOUT_NAME characters, unique in the layout).
// The words after it, in any order:
//   +EXPR   where the section starts; without it, where the previous one
//           ended (0 for the first)
//   =EXPR   how many records it holds; =* to the end of the file; without
//           it one record
//   -~      the section's values are most significant byte first (a second
//           -~ turns it back, as on the command line); "-~r..." clusters
//   -rFMT   the record format, with names "name=" on its items and, as the
//           count of an item, "{field}" for an earlier field of the same
//           record
// A line that starts with a blank continues the section above. Words are
// split at blanks; single or double quotes group what they hold (no escapes
// inside) and may span lines; "#" at the start of a word starts a comment
// to the end of the line. Blanks and line ends inside a record format are
// dropped, so a long format may be laid out over lines.
// An expression is numbers (decimal, 0x hexadecimal, an optional K, M or G
// as on the command line; a leading 0 before digits is refused rather than
// read as octal), references "section.field" to one integer field of an
// earlier section of one record (no "=", or "=1", and no "*N" repeat), "+",
// "-", "*" and parentheses; blanks inside it need quotes,
// "+'header.shoff + 64'".
//
// The contract. parse_layout reads the whole text into a Layout (a plain
// struct of fixed arrays, owning nothing outside itself; about 220 KB, so
// the caller allocates it) and checks everything that can be checked
// without the binary file: the words, the names, every reference (to an
// earlier section, of one record, to a field that is one integer) and every
// record format, through parse_record_format_items with room for
// MAX_FORMAT_ITEMS items, so a record may hold more than the command line's
// MAX_ITEMS. Then, section by section,
// resolve_section computes where section k starts and how many records it
// holds from the file's size and the values of the fields dumped so far,
// which it asks for through a FieldLookup.
//
// Errors are returned as a LayoutStatus whose message reads
// "FILE:LINE: what" (no line end), for the driver to print; nothing here
// prints, except that a bad record format gets the format parser's own
// message on stderr first, from the parser, as everywhere.
//
// How the integration (--layout, its -f text and the write back) is meant
// to use it:
//   1. Read the .qjl file whole, parse_layout it; on failure print the
//      message and stop before opening anything for writing.
//   2. For each binary file, and each section k in order: resolve_section
//      with the end of the previous section's dump (0 for k = 0), the file
//      size and, when known, the least bytes of one record (to refuse a
//      count the file cannot hold); seek to start, dump `count` records (or
//      to the end for to_end) with the section's format text and byte order,
//      storing every named integer field of a section of one record in a
//      FieldTable (set_field_value) as it is dumped; then go to k + 1. A
//      field the dump did not reach stays unknown (the lookup answers
//      LOOKUP_MISSING, and the message says the file ends before it); an
//      unsigned 64-bit value above INT64_MAX is LOOKUP_TOO_LARGE.
//      The format parser knows names, "{field}" counts (each record's
//      count is read from the record being dumped) and formats of up to
//      MAX_FORMAT_ITEMS items (parse_record_format_items).
//   3. The -f text writes each section's resolved start, count and format
//      into the text itself, so the write back reads no layout file and
//      resolves nothing: it writes each section where it was dumped.
#ifndef QJ_LAYOUT_LAYOUT_H_
#define QJ_LAYOUT_LAYOUT_H_

#include <cstddef>

enum {
  MAX_LAYOUT_NAME = 64,       // characters of a section or field name
  MAX_LAYOUT_SECTIONS = 64,   // sections of one layout
  MAX_LAYOUT_FIELDS = 1024,   // named items of all its formats
  MAX_LAYOUT_NODES = 4096,    // expression nodes of all its sections
  MAX_LAYOUT_TEXT = 65536,    // bytes of its formats and expressions
  MAX_LAYOUT_MESSAGE = 1024,  // bytes of a message, file name included
  MAX_EXPRESSION_DEPTH = 32,  // parentheses within parentheses
};

// One step of an expression, kept in postfix order: numbers and fields
// push a value, the operators take two and push one.
enum ExpressionOp { OP_NUMBER, OP_FIELD, OP_ADD, OP_SUBTRACT, OP_MULTIPLY };

struct ExpressionNode {
  int op;            // ExpressionOp
  int field;         // OP_FIELD: index in Layout::fields
  long long number;  // OP_NUMBER
};

// An expression: its nodes and its source text, both in the Layout.
struct LayoutExpression {
  int first_node;
  int node_count;  // 0: no expression
  int text_at;     // in Layout::text, without the "+" or "="
  int text_length;
  int line;  // where it stands, for messages
};

enum CountKind {
  COUNT_ONE,         // no "=": one record
  COUNT_EXPRESSION,  // "=EXPR"
  COUNT_TO_END,      // "=*"
};

struct LayoutSection {
  char name[MAX_LAYOUT_NAME + 1];
  int line;       // where its name stands, from 1
  int has_start;  // 0: where the previous section ended
  LayoutExpression start;
  int count_kind;  // CountKind
  LayoutExpression count;
  int reverse;        // 1 after an odd number of "-~"
  int format_at;      // the format text in Layout::text, blanks
  int format_length;  //   dropped, names and {field} counts kept
  int first_field;    // its named items in Layout::fields
  int field_count;
  int item_count;  // items of its format (named or not)
  int repeats;     // 1 when the format ends in "*N" with N > 1
};

// A named item of a section's format.
struct LayoutField {
  char name[MAX_LAYOUT_NAME + 1];
  int section;      // index in Layout::sections
  int item;         // index of the item in its format, from 0
  int count_field;  // the field that gives its count ("{field}"),
                    // or -1
  int one_integer;  // a single integer value: may be referenced
};

struct Layout {
  const char* file_name;  // as given to parse_layout, for messages
  int section_count;
  LayoutSection sections[MAX_LAYOUT_SECTIONS];
  int field_count;
  LayoutField fields[MAX_LAYOUT_FIELDS];
  int node_count;
  ExpressionNode nodes[MAX_LAYOUT_NODES];
  int text_length;
  char text[MAX_LAYOUT_TEXT];
};

// ok 1, or 0 with message "FILE:LINE: what".
struct LayoutStatus {
  int ok;
  char message[MAX_LAYOUT_MESSAGE];
};

// Parses `length` bytes of `text` (a layout file's content; zero bytes are
// refused) into *layout; `file_name` goes into the messages and stays
// referenced by layout->file_name.
LayoutStatus parse_layout(Layout* layout, const char* file_name,
                          const char* text, size_t length);

// The index of the section called `name`, or -1.
int find_section(const Layout* layout, const char* name);

// The index in layout->fields of `field` of section `section`, or -1.
int find_field(const Layout* layout, int section, const char* field);

// What a FieldLookup answers.
enum LookupResult {
  LOOKUP_OK,         // *value holds the field's value
  LOOKUP_MISSING,    // the field has no value (the file ended before it)
  LOOKUP_TOO_LARGE,  // an unsigned value above INT64_MAX
};

// Gives the value of field `field` (an index in layout->fields) to the
// resolver; `context` is the lookup's own.
struct FieldLookup {
  int (*value_of)(void* context, int field, long long* value);
  void* context;
};

// A plain table of field values by field index, for a FieldLookup whose
// context is the table and value_of is field_table_value.
struct FieldTable {
  unsigned char known[MAX_LAYOUT_FIELDS];
  long long values[MAX_LAYOUT_FIELDS];
};

void set_field_value(FieldTable* table, int field, long long value);
int field_table_value(void* table, int field, long long* value);

// Where a section lies in one binary file.
struct ResolvedSection {
  long long start;
  long long count;  // records; -1 with to_end
  int to_end;       // "=*": records up to the end of the file
};

// Resolves section `index` of `layout` into *resolved: its start (the
// expression, or `previous_end`, where the caller's dump of the section
// before it stopped), its count. Checks that the start lies within a file of
// `file_size` bytes (at its very end only for no records) and, when
// `least_record_size` > 0 (the fewest bytes one record of the section
// takes), that the file holds `count` such records from the start.
LayoutStatus resolve_section(const Layout* layout, int index,
                             long long previous_end, long long file_size,
                             long long least_record_size,
                             const FieldLookup* lookup,
                             ResolvedSection* resolved);

#endif  // QJ_LAYOUT_LAYOUT_H_

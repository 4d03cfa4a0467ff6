// layout_expression.cc - the expressions of a layout's starts and counts:
// compiled into postfix nodes once, evaluated in 64 bits for each file.
//
//   expression := term (("+" | "-") term)*
//   term       := factor ("*" factor)*
//   factor     := number | section "." field | "(" expression ")"
//
// Blanks between the parts are skipped. Every operation is checked, so a
// value beyond 64 bits is an error, never a wrapped offset.
#include <cstdint>
#include <cstring>

#include "layout/layout_internal.h"

namespace {

// The compiler's cursor and where its nodes go.
struct Compiler {
  Layout* layout;
  int section;  // the section whose line holds the expression
  int line;
  const char* text;  // the whole expression, for messages
  int length;
  const char* p;
  const char* end;
  int depth;  // open parentheses
  LayoutStatus* status;
};

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

void skip_blanks(Compiler* c) {
  while (c->p < c->end &&
         (*c->p == ' ' || *c->p == '\t' || *c->p == '\n' || *c->p == '\r'))
    ++c->p;
}

int bad_expression(Compiler* c) {
  if (c->length == 0)
    return layout_fail(c->status, c->layout, c->line, "missing expression");
  return layout_fail(c->status, c->layout, c->line, "bad expression: %.*s",
                     c->length, c->text);
}

int too_large(Compiler* c) {
  return layout_fail(c->status, c->layout, c->line,
                     "an expression beyond 64 bits: %.*s", c->length, c->text);
}

int add_node(Compiler* c, int op, int field, long long number) {
  Layout* layout = c->layout;
  if (layout->node_count == MAX_LAYOUT_NODES)
    return layout_fail(c->status, layout, c->line, "layout too large");
  ExpressionNode* node = &layout->nodes[layout->node_count++];
  node->op = op;
  node->field = field;
  node->number = number;
  return 1;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number: decimal or 0x hexadecimal, then K, M or G as on the command
// line. "010" is refused: the command line reads it as octal, a reader of
// the layout may not.
int compile_number(Compiler* c) {
  const char* p = c->p;
  int base = 10;
  if (c->end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      digit_value(p[2]) >= 0) {
    base = 16;
    p += 2;
  } else if (c->end - p > 1 && p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
    return bad_expression(c);
  }
  uint64_t value = 0;
  for (; p < c->end; ++p) {
    int d = digit_value(*p);
    if (d < 0 || d >= base) break;
    if (value > (UINT64_MAX - (uint64_t)d) / (uint64_t)base)
      return too_large(c);
    value = value * (uint64_t)base + (uint64_t)d;
  }
  if (p < c->end && (*p == 'K' || *p == 'M' || *p == 'G')) {
    int shift = *p == 'K' ? 10 : *p == 'M' ? 20 : 30;
    if (value > (UINT64_MAX >> shift)) return too_large(c);
    value <<= shift;
    ++p;
  }
  // A number runs into no name: "12ab" is no number and no reference.
  if (p < c->end && is_name_char(*p)) return bad_expression(c);
  if (value > (uint64_t)INT64_MAX) return too_large(c);
  c->p = p;
  return add_node(c, OP_NUMBER, -1, (long long)value);
}

// "section.field": both must exist, the section before the expression's
// own and of one record, the field one integer.
int compile_reference(Compiler* c) {
  const char* section_name = c->p;
  while (c->p < c->end && is_name_char(*c->p)) ++c->p;
  int section_length = (int)(c->p - section_name);
  if (c->p == c->end || *c->p != '.') return bad_expression(c);
  ++c->p;
  const char* field_name = c->p;
  if (c->p == c->end || !is_name_start(*c->p)) return bad_expression(c);
  while (c->p < c->end && is_name_char(*c->p)) ++c->p;
  int field_length = (int)(c->p - field_name);

  Layout* layout = c->layout;
  char name[MAX_LAYOUT_NAME + 1] = "";
  if (section_length <= MAX_LAYOUT_NAME) {
    memcpy(name, section_name, (size_t)section_length);
    name[section_length] = '\0';
  }
  int section =
      section_length <= MAX_LAYOUT_NAME ? find_section(layout, name) : -1;
  if (section < 0)
    return layout_fail(c->status, layout, c->line, "unknown section: %.*s",
                       section_length, section_name);
  int field = -1;
  if (field_length <= MAX_LAYOUT_NAME) {
    memcpy(name, field_name, (size_t)field_length);
    name[field_length] = '\0';
    field = find_field(layout, section, name);
  }
  if (field < 0)
    return layout_fail(c->status, layout, c->line, "unknown field: %.*s.%.*s",
                       section_length, section_name, field_length, field_name);
  // A section's start and count are known before its records are read.
  if (section == c->section)
    return layout_fail(
        c->status, layout, c->line,
        "reference to a field of its own section: %s.%s",
        layout->sections[section].name, layout->fields[field].name);
  if (section > c->section)
    return layout_fail(
        c->status, layout, c->line, "reference to a later field: %s.%s",
        layout->sections[section].name, layout->fields[field].name);
  const LayoutSection& s = layout->sections[section];
  // "=1" is one record too; the sections before this one are compiled.
  const ExpressionNode& first = layout->nodes[s.count.first_node];
  bool one = s.count_kind == COUNT_ONE ||
             (s.count_kind == COUNT_EXPRESSION && s.count.node_count == 1 &&
              first.op == OP_NUMBER && first.number == 1);
  if (!one || s.repeats)
    return layout_fail(c->status, layout, c->line,
                       "%s.%s: section %s does not hold one record", s.name,
                       layout->fields[field].name, s.name);
  if (!layout->fields[field].one_integer)
    return layout_fail(c->status, layout, c->line, "%s.%s is not one integer",
                       s.name, layout->fields[field].name);
  return add_node(c, OP_FIELD, field, 0);
}

int compile_sum(Compiler* c);

int compile_factor(Compiler* c) {
  skip_blanks(c);
  if (c->p == c->end) return bad_expression(c);
  if (*c->p == '(') {
    if (c->depth == MAX_EXPRESSION_DEPTH) return bad_expression(c);
    ++c->depth;
    ++c->p;
    if (!compile_sum(c)) return 0;
    skip_blanks(c);
    if (c->p == c->end || *c->p != ')') return bad_expression(c);
    ++c->p;
    --c->depth;
    return 1;
  }
  if (*c->p >= '0' && *c->p <= '9') return compile_number(c);
  if (is_name_start(*c->p)) return compile_reference(c);
  return bad_expression(c);
}

int compile_term(Compiler* c) {
  if (!compile_factor(c)) return 0;
  for (;;) {
    skip_blanks(c);
    if (c->p == c->end || *c->p != '*') return 1;
    ++c->p;
    if (!compile_factor(c) || !add_node(c, OP_MULTIPLY, -1, 0)) return 0;
  }
}

int compile_sum(Compiler* c) {
  if (!compile_term(c)) return 0;
  for (;;) {
    skip_blanks(c);
    if (c->p == c->end || (*c->p != '+' && *c->p != '-')) return 1;
    int op = *c->p == '+' ? OP_ADD : OP_SUBTRACT;
    ++c->p;
    if (!compile_term(c) || !add_node(c, op, -1, 0)) return 0;
  }
}

// The checked operations: 1 with *result, 0 when it passes 64 bits.
int add_checked(long long a, long long b, long long* result) {
  if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) return 0;
  *result = a + b;
  return 1;
}

int subtract_checked(long long a, long long b, long long* result) {
  if ((b < 0 && a > INT64_MAX + b) || (b > 0 && a < INT64_MIN + b)) return 0;
  *result = a - b;
  return 1;
}

int multiply_checked(long long a, long long b, long long* result) {
  if (a == 0 || b == 0) {
    *result = 0;
    return 1;
  }
  // Each sign case compares against the bound divided by the other factor,
  // so nothing here overflows either (INT64_MIN / -1 is never computed).
  if (a > 0) {
    if (b > 0 ? a > INT64_MAX / b : b < INT64_MIN / a) return 0;
  } else {
    if (b > 0 ? a < INT64_MIN / b : a < INT64_MAX / b) return 0;
  }
  *result = a * b;
  return 1;
}

}  // namespace

int compile_expression(Layout* layout, int section,
                       LayoutExpression* expression, LayoutStatus* status) {
  int line = expression->line;
  const char* text = layout->text + expression->text_at;
  int length = expression->text_length;
  Compiler c = {layout, section,       line, text,  length,
                text,   text + length, 0,    status};
  expression->first_node = layout->node_count;
  expression->node_count = 0;
  if (!compile_sum(&c)) return 0;
  skip_blanks(&c);
  if (c.p != c.end) return bad_expression(&c);
  expression->node_count = layout->node_count - expression->first_node;
  return 1;
}

int evaluate_expression(const Layout* layout,
                        const LayoutExpression* expression,
                        const FieldLookup* lookup, long long* value,
                        LayoutStatus* status) {
  int line = expression->line;
  // The parentheses are bounded, so is the stack: each level holds at most
  // a sum's left side and a product's left side before its own.
  long long stack[3 * MAX_EXPRESSION_DEPTH + 8];
  int depth = 0;
  const char* text = layout->text + expression->text_at;
  for (int i = 0; i < expression->node_count; ++i) {
    const ExpressionNode& node = layout->nodes[expression->first_node + i];
    if (node.op == OP_NUMBER || node.op == OP_FIELD) {
      if (depth == (int)(sizeof stack / sizeof *stack))
        return layout_fail(status, layout, line, "bad expression: %.*s",
                           expression->text_length, text);
      long long v = node.number;
      if (node.op == OP_FIELD) {
        int result = lookup->value_of(lookup->context, node.field, &v);
        const LayoutField& field = layout->fields[node.field];
        const char* section = layout->sections[field.section].name;
        if (result == LOOKUP_TOO_LARGE)
          return layout_fail(status, layout, line,
                             "an expression beyond 64 bits: %.*s (%s.%s)",
                             expression->text_length, text, section,
                             field.name);
        if (result != LOOKUP_OK)
          return layout_fail(status, layout, line,
                             "%s.%s has no value: the file ends before it",
                             section, field.name);
      }
      stack[depth++] = v;
      continue;
    }
    long long b = stack[--depth];
    long long a = stack[depth - 1];
    int fits = node.op == OP_ADD ? add_checked(a, b, &stack[depth - 1])
               : node.op == OP_SUBTRACT
                   ? subtract_checked(a, b, &stack[depth - 1])
                   : multiply_checked(a, b, &stack[depth - 1]);
    if (!fits)
      return layout_fail(status, layout, line,
                         "an expression beyond 64 bits: %.*s",
                         expression->text_length, text);
  }
  *value = stack[0];
  return 1;
}

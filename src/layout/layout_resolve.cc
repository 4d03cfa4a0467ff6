// layout_resolve.cc - where each section of a layout lies in one binary
// file, from the file's size and the fields dumped before it.
#include <cstdint>

#include "layout/layout_internal.h"

void set_field_value(FieldTable* table, int field, long long value) {
  if (field < 0 || field >= MAX_LAYOUT_FIELDS) return;
  table->known[field] = 1;
  table->values[field] = value;
}

int field_table_value(void* context, int field, long long* value) {
  const FieldTable* table = (const FieldTable*)context;
  if (field < 0 || field >= MAX_LAYOUT_FIELDS || !table->known[field])
    return LOOKUP_MISSING;
  *value = table->values[field];
  return LOOKUP_OK;
}

LayoutStatus resolve_section(const Layout* layout, int index,
                             long long previous_end, long long file_size,
                             long long least_record_size,
                             const FieldLookup* lookup,
                             ResolvedSection* resolved) {
  LayoutStatus status;
  status.ok = 1;
  status.message[0] = '\0';
  const LayoutSection& section = layout->sections[index];

  long long start = previous_end;
  if (section.has_start &&
      !evaluate_expression(layout, &section.start, lookup, &start, &status))
    return status;

  long long count = 1;
  if (section.count_kind == COUNT_TO_END) {
    count = -1;
  } else if (section.count_kind == COUNT_EXPRESSION) {
    if (!evaluate_expression(layout, &section.count, lookup, &count, &status))
      return status;
    if (count < 0) {
      layout_fail(&status, layout, section.count.line,
                  "bad count: =%.*s is %lld", section.count.text_length,
                  layout->text + section.count.text_at, count);
      return status;
    }
  }

  // A section may start at the very end of the file only when it holds
  // nothing (no program headers at an offset of the file's size, say).
  bool empty = count == 0 || (count < 0 && start == file_size);
  if (start < 0 || start > file_size || (start == file_size && !empty)) {
    layout_fail(&status, layout, section.line,
                "section %s at %lld is outside the file of %lld bytes",
                section.name, start, file_size);
    return status;
  }
  // Compared by division: count * least_record_size may pass 64 bits.
  if (count > 0 && least_record_size > 0 &&
      count > (file_size - start) / least_record_size) {
    layout_fail(&status, layout, section.line,
                "section %s: %lld record%s of %lld byte%s from %lld pass%s "
                "the end of the file of %lld bytes",
                section.name, count, count == 1 ? "" : "s", least_record_size,
                least_record_size == 1 ? "" : "s", start, count == 1 ? "es" : "",
                file_size);
    return status;
  }
  resolved->start = start;
  resolved->count = count;
  resolved->to_end = section.count_kind == COUNT_TO_END;
  return status;
}

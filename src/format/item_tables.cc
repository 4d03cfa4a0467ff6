// item_tables.cc - item_value_size, over the tables by type code.
#include "format/item_tables.h"

int item_value_size(const FormatItem& item) {
  if (is_kind(item.type, KIND_CHARACTER) && (item.flags & F_UNICODE))
    return 2;
  return type_sizes[item.type];
}

// layout_parse_fuzz.cc - any bytes as a layout file, then resolved section
// by section against a file size and field values taken from the input.
//
// The input is the layout text up to its first zero byte; the bytes after
// it give the file size (the first eight) and then, eight bytes each, the
// values the lookup answers, some of them as missing or too large.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "layout/layout.h"

namespace {

struct Values {
  const uint8_t* bytes;
  size_t size;
};

long long eight_bytes(const uint8_t* bytes, size_t size, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v = v << 8 | (at + i < size ? bytes[at + i] : 0);
  return (long long)v;
}

// Field f's value is the f-th group of eight bytes after the file size,
// cycled; a group whose top byte is 0xff is missing, 0xfe too large, and
// one whose top bit is set otherwise is made small, so that most sections
// resolve and the later ones are reached.
int value_of(void* context, int field, long long* value) {
  const Values* values = (const Values*)context;
  if (values->size <= 8) return LOOKUP_MISSING;
  size_t groups = (values->size - 8 + 7) / 8;
  long long v =
      eight_bytes(values->bytes, values->size, 8 + (size_t)field % groups * 8);
  uint64_t top = (uint64_t)v >> 56;
  if (top == 0xff) return LOOKUP_MISSING;
  if (top == 0xfe) return LOOKUP_TOO_LARGE;
  if (v < 0) v &= 0xffff;
  *value = v;
  return LOOKUP_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = (const uint8_t*)memchr(data, 0, size);
  size_t text_size = zero != nullptr ? (size_t)(zero - data) : size;
  Values values = {zero != nullptr ? zero + 1 : data + size,
                   zero != nullptr ? size - text_size - 1 : 0};

  Layout* layout = (Layout*)malloc(sizeof(Layout));
  if (layout == nullptr) return 0;
  LayoutStatus status =
      parse_layout(layout, "f.qjl", (const char*)data, text_size);
  if (!status.ok) {
    if (strncmp(status.message, "f.qjl:", 6) != 0) abort();
    free(layout);
    return 0;
  }

  // What a caller relies on in a layout that parsed.
  if (layout->section_count < 1 ||
      layout->section_count > MAX_LAYOUT_SECTIONS ||
      layout->field_count > MAX_LAYOUT_FIELDS ||
      layout->node_count > MAX_LAYOUT_NODES ||
      layout->text_length > MAX_LAYOUT_TEXT)
    abort();
  for (int k = 0; k < layout->section_count; ++k) {
    const LayoutSection& s = layout->sections[k];
    if (s.format_at < 0 ||
        s.format_at + s.format_length > layout->text_length ||
        s.first_field + s.field_count > layout->field_count)
      abort();
  }

  long long file_size = eight_bytes(values.bytes, values.size, 0);
  if (file_size < 0) file_size &= 0xffffff;
  FieldLookup lookup = {value_of, &values};
  long long previous_end = 0;
  for (int k = 0; k < layout->section_count; ++k) {
    long long least = (long long)(k * 7 % 5);
    ResolvedSection r;
    status =
        resolve_section(layout, k, previous_end, file_size, least, &lookup, &r);
    if (!status.ok) {
      if (strncmp(status.message, "f.qjl:", 6) != 0) abort();
      break;
    }
    if (r.start < 0 || r.start > file_size || r.count < -1 ||
        (r.count == -1) != (r.to_end != 0) ||
        (least > 0 && r.count > 0 && r.count > (file_size - r.start) / least))
      abort();
    previous_end =
        r.to_end || least == 0 ? file_size : r.start + r.count * least;
  }
  free(layout);
  return 0;
}

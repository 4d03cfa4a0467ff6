// output_name.cc - names of the outputs made beside their inputs.
#include "driver/output_name.h"

#include <cstdlib>
#include <cstring>

#include "platform/file_replace.h"

char* make_output_name(const char* source, const char* extension) {
  // Only the last component has an extension, and a dot that starts it
  // (".data") is part of the name.
  const char* base = last_path_component(source);
  const char* dot = base[0] != '\0' ? strrchr(base + 1, '.') : nullptr;
  size_t keep = dot != nullptr ? (size_t)(dot - source) : strlen(source);
  size_t extension_length = strlen(extension);
  char* name = (char*)malloc(keep + extension_length + 1);
  if (name == nullptr) return nullptr;
  memcpy(name, source, keep);
  memcpy(name + keep, extension, extension_length + 1);
  return name;
}

// output_name.cc - names of the outputs made beside their inputs.
#include "driver/output_name.h"

#include <cstdlib>
#include <cstring>

char* make_output_name(const char* source, const char* extension) {
  const char* dot = strrchr(source, '.');
  size_t keep = dot != nullptr ? (size_t)(dot - source) : strlen(source);
  size_t extension_length = strlen(extension);
  char* name = (char*)malloc(keep + extension_length + 1);
  if (name == nullptr) return nullptr;
  memcpy(name, source, keep);
  memcpy(name + keep, extension, extension_length + 1);
  return name;
}

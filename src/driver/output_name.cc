// output_name.cc - names of the outputs made beside their inputs.
#include "driver/output_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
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

int claim_output(OutputClaims* claims, const char* output_name,
                 const char* input_name) {
  char* full = full_name(output_name);
  if (full == nullptr) return 1;
  for (int i = 0; i < claims->count; ++i) {
    if (strcmp(claims->outputs[i], full) == 0) {
      fprintf(stderr, msg_output_replaces, input_name, output_name,
              claims->inputs[i]);
      free(full);
      return 0;
    }
  }
  if (claims->count == claims->capacity) {
    int grown = claims->capacity > 0 ? 2 * claims->capacity : 16;
    char** outputs =
        (char**)realloc(claims->outputs, (size_t)grown * sizeof(char*));
    if (outputs != nullptr) claims->outputs = outputs;
    const char** inputs = (const char**)realloc(
        (void*)claims->inputs, (size_t)grown * sizeof(const char*));
    if (inputs != nullptr) claims->inputs = inputs;
    if (outputs == nullptr || inputs == nullptr) {
      free(full);
      return 1;
    }
    claims->capacity = grown;
  }
  claims->outputs[claims->count] = full;
  claims->inputs[claims->count] = input_name;
  ++claims->count;
  return 1;
}

void free_output_claims(OutputClaims* claims) {
  for (int i = 0; i < claims->count; ++i) free(claims->outputs[i]);
  free(claims->outputs);
  free((void*)claims->inputs);
  *claims = OutputClaims{};
}

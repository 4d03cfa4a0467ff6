// journal_beside.cc - the journal test of a dump, without a second look at
// a name that is no link.
#include "write/journal_beside.h"

#include <cstdlib>
#include <cstring>

#include "write/undo_journal.h"

int journal_exists_beside(const char* binary_name, int link,
                          const InputFolder* folder) {
  if (link) return journal_exists(binary_name);
  // The name journal_name gives a name that is no link.
  static const char suffix[] = ".qj-undo";
  size_t n = strlen(binary_name);
  char* name = (char*)malloc(n + sizeof suffix);
  if (name == nullptr) return 0;
  memcpy(name, binary_name, n);
  memcpy(name + n, suffix, sizeof suffix);
  int exists = name_exists_in_folder(folder, name);
  free(name);
  return exists;
}

// journal_beside.h - whether a file about to be dumped has a journal beside
// it, asked at the least cost: a name known to be no link is its own
// resolved name, and is looked up from its folder where that is open.
#ifndef QJ_WRITE_JOURNAL_BESIDE_H_
#define QJ_WRITE_JOURNAL_BESIDE_H_

#include "platform/platform.h"

// journal_exists (undo_journal.h) for a binary whose name is known not to
// be a symbolic link when `link` is 0 (see open_input_noting_link): then
// "NAME.qj-undo" is looked up, from `folder` where that holds the name's
// folder (null: none), and only asked whether it is there.
int journal_exists_beside(const char* binary_name, int link,
                          const InputFolder* folder);

#endif  // QJ_WRITE_JOURNAL_BESIDE_H_

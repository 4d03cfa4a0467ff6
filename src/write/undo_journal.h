// undo_journal.h - the journal that makes an in-place write safe against a
// crash: the original bytes of every range about to change, kept beside the
// binary as "FILE.qj-undo" until the binary is patched and on the disk.
//
// A write goes: journal_begin, journal_add for each range about to change
// (its offset and the bytes it holds now), journal_commit; then the binary
// is patched and synced; then journal_finish. A journal is written under a
// temporary name and renamed into place by journal_commit, so a journal
// that is there is complete; its trailer holds the entry count, the
// binary's size before and after the write and a checksum of everything
// before it. journal_recover puts the original bytes back.
//
// File layout (numbers little-endian):
//   "qj-undo\n", version (u32, 1), 0 (u32)
//   per entry: offset (u64), length (u64), the original bytes
//   trailer: entry count, size before, size after, checksum (u64 each),
//            "qj-end\n\0"
// The checksum is 64-bit FNV-1a over all bytes before it.
#ifndef QJ_WRITE_UNDO_JOURNAL_H_
#define QJ_WRITE_UNDO_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct UndoJournal {
  FILE* file;           // the temporary file until commit, then null
  char* name;           // "FILE.qj-undo" (malloc'd)
  char* temp_name;      // "FILE.qj-undo.new" (malloc'd)
  uint64_t entry_count;
  uint64_t checksum;    // FNV-1a of what was written so far
  int64_t size_before;  // the binary's size when the journal began
  int error;            // a write to the journal failed
};

// Journal names for a binary: "FILE.qj-undo" and the name it is written
// under until committed. malloc'd; null when memory runs out.
char* journal_name(const char* binary_name);
char* journal_temp_name(const char* binary_name);

// 1 when the binary has a journal (an interrupted write to undo).
int journal_exists(const char* binary_name);

// Starts the journal of a write to `binary_name`, whose size is now
// `size_before`. Returns 1, or 0 after a message on stderr.
int journal_begin(UndoJournal* journal, const char* binary_name,
                  int64_t size_before);

// Records that `length` bytes at `offset` of the binary, which now hold
// `original`, are about to change. Bytes past the binary's end hold nothing
// (the size before covers them): pass only what the file holds. Write
// errors are noted and reported by journal_commit.
void journal_add(UndoJournal* journal, int64_t offset,
                 const unsigned char* original, size_t length);

// Writes the trailer (with `size_after`, what the binary will measure once
// patched), syncs the journal and renames it into place: from here on a
// crash is undone by journal_recover. Returns 1, or 0 after a message on
// stderr (no journal is left then, and the binary must not be touched).
int journal_commit(UndoJournal* journal, int64_t size_after);

// After the binary is patched and synced: removes the journal. Returns 1,
// or 0 after a message. Also frees the names.
int journal_finish(UndoJournal* journal);

// Gives up a journal before it is committed: the temporary file goes.
void journal_abandon(UndoJournal* journal);

enum RecoverResult {
  RECOVER_NONE = 0,  // no journal: nothing to do
  RECOVER_DONE,      // the original bytes are back, the journal removed
  RECOVER_REFUSED,   // a torn or foreign journal, left alone (message given)
  RECOVER_FAILED,    // the binary could not be restored (message given)
};

// Puts back the original bytes that the journal of `binary_name` holds, into
// `binary` (that file, open for update and locked), cuts the binary to its
// size before the write, syncs it and removes the journal; says
// "qj: FILE restored from an interrupted write." on stderr. A journal whose
// checksum, layout or sizes do not fit the binary is never applied. A
// temporary journal left by a write stopped before its commit is removed:
// the binary was not touched then. Returns a RecoverResult.
int journal_recover(const char* binary_name, FILE* binary);

#endif  // QJ_WRITE_UNDO_JOURNAL_H_

// undo_journal.h - the journal that makes an in-place write safe against a
// crash: the original bytes of every range about to change, kept beside the
// binary as "FILE.qj-undo" until the binary is patched and on the disk.
//
// A write goes: journal_begin, journal_add for each range about to change
// (its offset, the bytes it holds now and the bytes it will hold),
// journal_commit; then the binary is patched and synced; then
// journal_finish. A journal is written under a temporary name and renamed
// into place by journal_commit, so a journal that is there is complete; its
// trailer holds the entry count, the binary's size before and after the
// write and a checksum of everything before it. journal_recover puts the
// original bytes back.
//
// A journal belongs to one file, and is trusted only as far as it shows it:
//  1. Its name is made from the binary's name with a symbolic link in its
//     place resolved, so every link to a file finds the same journal; a
//     binary with other names (hard links) also finds the journal one of
//     them left in its folder, by the identity in its head.
//  2. It holds the binary's identity (device and inode, or the Windows file
//     ID), and is applied only to that file.
//  3. It must belong to the binary's owner (or to the user who runs qj), have
//     one name, and be writable by no one else.
//  4. Its figures must fit the binary: the size before at most the size
//     after, the binary's size between them, every range inside the size
//     before.
//  5. Every piece of a range must hold either its original bytes or the
//     bytes the write put there (the checksum of each 512-byte piece of new
//     bytes is kept): anything else means the file was written since. The
//     binary is patched in calls that a kill can cut only between the pages
//     of a piece's file (whole 512-byte pieces), so an interrupted write
//     leaves each piece old or new. A write whose ranges overlap is marked,
//     and its pieces are not checked (the later range's bytes win).
// A journal that fails a test is left where it is, with a message saying
// why and what to do; nothing is applied.
//
// File layout (numbers little-endian), version 2:
//   "qj-undo\n", version (u32, 2), 0 (u32), device (u64), file (u64)
//   per entry: the offset less the end of the entry before (0 for the
//              first), zigzag-coded (2n for n, 2n - 1 for -n), and the
//              length (at most 1 MiB), each as a base-128 number of up to
//              ten bytes, low bits first; a checksum (u32) of the new bytes
//              of each piece (the range cut at every multiple of 512 in the
//              binary); the original bytes
//   trailer: entry count, size before, size after, flags (u64 each; flag 1:
//            the ranges overlap), checksum (u64), "qj-end\n\0"
// Version 1, from earlier qj, has a 16-byte head, no piece checksums, no
// flags and entries of any length; it is still recovered, by tests 1, 3 and
// 4. Checksums are 64-bit FNV-1a (a piece's, its low 32 bits xor its high
// ones); the file's covers all bytes before it.
#ifndef QJ_WRITE_UNDO_JOURNAL_H_
#define QJ_WRITE_UNDO_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "write/patch_writer.h"

struct UndoJournal {
  FILE* file;           // the temporary file until commit, then null
  char* name;           // "FILE.qj-undo" (malloc'd)
  char* temp_name;      // "FILE.qj-undo.new" (malloc'd)
  uint64_t entry_count;
  uint64_t checksum;    // FNV-1a of what was written so far
  int64_t size_before;  // the binary's size when the journal began
  uint64_t flags;
  int64_t furthest;     // the end of the furthest range so far
  int64_t last_end;     // the end of the last entry written
  // The range being gathered: ranges that follow on each other are one
  // entry, up to JOURNAL_ENTRY_MAX bytes.
  int64_t pending_offset;
  size_t pending_length;
  unsigned char* pending_old;  // JOURNAL_ENTRY_MAX bytes each (malloc'd)
  unsigned char* pending_new;
  unsigned char* file_buffer;  // bytes not yet written out (malloc'd)
  size_t buffered;             // of JOURNAL_FILE_BUFFER
  // The last short entry, written but not yet in the checksum: its bytes
  // go in while the next entry's piece checksums are worked out.
  size_t held_length;
  unsigned char held[2 * 10 + 8 + 256];
  int error;            // a write to the journal failed
};

enum { JOURNAL_ENTRY_MAX = 1 << 20 };

// Journal names for a binary: "FILE.qj-undo" and the name it is written
// under until committed, FILE resolved as test 1 says. malloc'd; null when
// memory runs out.
char* journal_name(const char* binary_name);
char* journal_temp_name(const char* binary_name);

// 1 when the binary has a journal (an interrupted write to undo).
int journal_exists(const char* binary_name);

// Starts the journal of a write to `binary_name`, open as `binary`, whose
// size is now `size_before`. Returns 1, or 0 after a message on stderr.
int journal_begin(UndoJournal* journal, const char* binary_name, FILE* binary,
                  int64_t size_before);

// journal_begin in two steps, for a caller that must tell of a failure
// only later (after the text's own errors, say): journal_open says nothing
// and returns 0, or a JournalFault; journal_say_fault gives its message.
enum JournalFault { JOURNAL_NO_MEMORY = 1, JOURNAL_UNREADABLE,
                    JOURNAL_UNCREATABLE };
int journal_open(UndoJournal* journal, const char* binary_name, FILE* binary,
                 int64_t size_before);
void journal_say_fault(const char* binary_name, int fault);

// Records that `length` bytes at `offset` of the binary, which now hold
// `original`, are about to become `fresh`. Bytes past the binary's end hold
// nothing (the size before covers them): pass only what the file holds.
// Write errors are noted and reported by journal_commit.
void journal_add(UndoJournal* journal, int64_t offset,
                 const unsigned char* original, const unsigned char* fresh,
                 size_t length);

// Writes the trailer (with `size_after`, what the binary will measure once
// patched), syncs the journal and renames it into place: from here on a
// crash is undone by journal_recover. Returns 1, or 0 after a message on
// stderr (no journal is left then, and the binary must not be touched).
int journal_commit(UndoJournal* journal, int64_t size_after);

// After the binary is patched and synced: removes the journal. Returns 1,
// or 0 after a message. Also frees the names.
int journal_finish(UndoJournal* journal);

// Gives up a journal: the temporary file goes if it is not committed; a
// committed one stays for journal_recover. Frees the names.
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
// "qj: FILE restored from an interrupted write." on stderr. A journal that
// fails a test above is never applied. The journal is read in pieces, in
// bounded memory. A temporary journal left by a write stopped before its
// commit is removed: the binary was not touched then. Returns a
// RecoverResult.
int journal_recover(const char* binary_name, FILE* binary);

// journal_recover for the write that has just committed the journal and
// failed to patch: the journal is this run's own, and a piece that a failed
// write left half done is no sign of another writer, so test 5 is skipped.
int journal_undo(const char* binary_name, FILE* binary);

#endif  // QJ_WRITE_UNDO_JOURNAL_H_

// undo_journal_fuzz.cc - the recovery from damaged and hostile journals.
//
// Each input makes a real journal of a write to a binary on disk, leaves
// the binary as a kill part way through the patch would (each piece old or
// new), then damages the journal: bytes set, its two sizes swapped, numbers
// written over its fields (another identity, ranges past the end), with its
// checksum made right again or not. Then journal_recover runs, and must:
// refuse without touching the binary or the journal, or restore without
// growing the binary; and an undamaged journal must restore the original
// bytes exactly.
//
// Input: a settings byte (bit 0: fix the checksum after the damage), the
// binary's size (two bytes), a range count byte and per range an offset
// (two bytes), a length byte and a fill byte; then eight bytes that choose
// which pieces the patch reached; then damage operations of four bytes: a
// kind, a place (two bytes) and a value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/durable_file.h"
#include "write/undo_journal.h"

static std::string folder, binary_name, journal_name_text, journal_temp;

static void remove_folder() {
  unlink(journal_name_text.c_str());
  unlink(journal_temp.c_str());
  unlink(binary_name.c_str());
  rmdir(folder.c_str());
}

static void make_folder() {
  if (!folder.empty()) return;
  char name[] = "/tmp/qj-undo-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) abort();
  folder = name;
  binary_name = folder + "/bin";
  journal_name_text = binary_name + ".qj-undo";
  journal_temp = journal_name_text + ".new";
  atexit(remove_folder);
}

static void write_bytes(const std::string& name, const std::string& bytes) {
  FILE* file = fopen(name.c_str(), "wb");
  if (file == nullptr ||
      fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      fclose(file) != 0)
    abort();
}

static std::string read_bytes(const std::string& name) {
  std::string bytes;
  FILE* file = fopen(name.c_str(), "rb");
  if (file == nullptr) return "<missing>";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

static void set_u64(std::string* j, size_t at, uint64_t value) {
  for (int i = 0; i < 8 && at + i < j->size(); ++i)
    (*j)[at + i] = (char)(value >> (8 * i));
}

static uint64_t get_u64(const std::string& j, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | (unsigned char)j[at + i];
  return value;
}

static void fix_checksum(std::string* j) {
  if (j->size() < 16) return;
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < j->size() - 16; ++i)
    hash = (hash ^ (unsigned char)(*j)[i]) * 1099511628211ull;
  set_u64(j, j->size() - 16, hash);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  unsigned byte() { return at < size ? data[at++] : 0; }
  unsigned word() { return byte() | byte() << 8; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  make_folder();
  Reader in = {data, size, 0};
  unsigned settings = in.byte();
  size_t binary_size = 1 + in.word() % 8192;
  std::string original(binary_size, '\0');
  for (size_t i = 0; i < binary_size; ++i) original[i] = (char)(i * 7 % 251);
  write_bytes(binary_name, original);
  unlink(journal_name_text.c_str());
  unlink(journal_temp.c_str());

  // The write: ranges inside the binary, each new byte its fill.
  struct Range {
    size_t offset, length;
    char fill;
  } ranges[8];
  int range_count = 1 + (int)(in.byte() % 8);
  std::string after = original;
  for (int i = 0; i < range_count; ++i) {
    Range& r = ranges[i];
    r.offset = in.word() % binary_size;
    r.length = 1 + in.byte() % 1024;
    if (r.length > binary_size - r.offset) r.length = binary_size - r.offset;
    r.fill = (char)in.byte();
    after.replace(r.offset, r.length, r.length, r.fill);
  }
  FILE* binary = fopen(binary_name.c_str(), "rb+");
  if (binary == nullptr) abort();
  UndoJournal journal;
  if (!journal_begin(&journal, binary_name.c_str(), binary,
                     (int64_t)binary_size))
    abort();
  for (int i = 0; i < range_count; ++i) {
    const Range& r = ranges[i];
    std::string fresh(r.length, r.fill);
    journal_add(&journal, (int64_t)r.offset,
                (const unsigned char*)original.data() + r.offset,
                (const unsigned char*)fresh.data(), r.length);
  }
  if (!journal_commit(&journal, (int64_t)binary_size)) abort();
  journal.file = nullptr;
  journal_abandon(&journal);

  // The patch as far as it went: each 512-byte piece of the file old or
  // new, by the bits of the chooser, as the patch writer leaves them.
  uint64_t chooser = 0;
  for (int i = 0; i < 8; ++i) chooser |= (uint64_t)in.byte() << (8 * i);
  std::string partial = original;
  for (size_t at = 0; at < binary_size; at += 512) {
    size_t n = binary_size - at < 512 ? binary_size - at : 512;
    if (chooser >> (at / 512 % 64) & 1)
      partial.replace(at, n, after.substr(at, n));
  }
  // Ranges that overlap: the pieces left as the later write made them.
  int overlap = 0;
  for (int i = 0; i < range_count; ++i)
    for (int k = 0; k < i; ++k)
      if (ranges[i].offset < ranges[k].offset + ranges[k].length &&
          ranges[k].offset < ranges[i].offset + ranges[i].length)
        overlap = 1;
  if (overlap) partial = (chooser & 1) ? after : original;
  write_bytes(binary_name, partial);

  // The damage.
  std::string bytes = read_bytes(journal_name_text);
  int damaged = 0;
  while (in.at + 4 <= in.size) {
    unsigned kind = in.byte() % 4;
    size_t place = in.word() % (bytes.size() + 1);
    unsigned value = in.byte();
    damaged = 1;
    if (kind == 0 && place < bytes.size()) {
      bytes[place] = (char)value;
    } else if (kind == 1 && bytes.size() >= 48) {
      // The size before and after, swapped (the trailer's second and third).
      size_t t = bytes.size() - 48;
      uint64_t before = get_u64(bytes, t + 8), later = get_u64(bytes, t + 16);
      set_u64(&bytes, t + 8, later);
      set_u64(&bytes, t + 16, before);
    } else if (kind == 2) {
      // A number over a field: small, near the binary's size, or huge.
      uint64_t numbers[] = {value, binary_size + value, UINT64_MAX - value,
                            (uint64_t)1 << (value % 64)};
      set_u64(&bytes, place, numbers[value % 4]);
    } else {
      bytes.resize(place);
    }
  }
  if (settings & 1) fix_checksum(&bytes);
  write_bytes(journal_name_text, bytes);

  int result = journal_recover(binary_name.c_str(), binary);
  fclose(binary);
  std::string now = read_bytes(binary_name);
  if (result != RECOVER_NONE && result != RECOVER_DONE &&
      result != RECOVER_REFUSED && result != RECOVER_FAILED)
    abort();
  if (result != RECOVER_DONE) {
    // Nothing applied, the journal left where it was.
    if (now != partial) abort();
    if (result == RECOVER_REFUSED && read_bytes(journal_name_text) != bytes)
      abort();
  }
  // A recovery only ever cuts a binary back, never grows it.
  if (now.size() > partial.size()) abort();
  if (!damaged && (result != RECOVER_DONE || now != original)) abort();
  return 0;
}

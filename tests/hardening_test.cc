// hardening_test.cc - the built qj is hardened as a Debian program should
// be: position-independent, its relocations read-only and bound at
// start-up, with a stack protector and fortified C library calls. The
// package checker cannot tell for a static program (it looks only at
// programs that load shared libraries), so the ELF file is read here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__) && defined(QJ_HARDENED)
#include <elf.h>

namespace {

std::string whole_file(const char* path) {
  std::string bytes;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return bytes;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
  fclose(file);
  return bytes;
}

// What the checks need from a 64-bit ELF program, read with bounds checked.
struct ElfFacts {
  bool read = false;     // a whole 64-bit ELF header and its tables
  int type = 0;          // e_type: ET_EXEC, or ET_DYN for a PIE
  bool relro = false;    // a PT_GNU_RELRO segment
  bool bind_now = false; // DF_BIND_NOW in DT_FLAGS or DF_1_NOW in DT_FLAGS_1
  bool pie_flag = false; // DF_1_PIE in DT_FLAGS_1
  std::vector<std::string> symbols;  // of .symtab and .dynsym
};

template <typename T>
bool at(const std::string& bytes, size_t offset, T* value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

ElfFacts read_elf(const std::string& bytes) {
  ElfFacts facts;
  Elf64_Ehdr header;
  if (!at(bytes, 0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return facts;
  facts.type = header.e_type;

  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!at(bytes, header.e_phoff + (size_t)i * sizeof segment, &segment))
      return facts;
    if (segment.p_type == PT_GNU_RELRO) facts.relro = true;
    if (segment.p_type != PT_DYNAMIC) continue;
    for (size_t d = 0; d * sizeof(Elf64_Dyn) < segment.p_filesz; ++d) {
      Elf64_Dyn entry;
      if (!at(bytes, segment.p_offset + d * sizeof entry, &entry))
        return facts;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW))
        facts.bind_now = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW))
        facts.bind_now = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE))
        facts.pie_flag = true;
    }
  }

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (int i = 0; i < header.e_shnum; ++i)
    if (!at(bytes, header.e_shoff + (size_t)i * sizeof(Elf64_Shdr),
            &sections[i]))
      return facts;
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_SYMTAB && table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_link >= sections.size()) return facts;
    const Elf64_Shdr& names = sections[table.sh_link];
    for (size_t s = 0; s * sizeof(Elf64_Sym) < table.sh_size; ++s) {
      Elf64_Sym symbol;
      if (!at(bytes, table.sh_offset + s * sizeof symbol, &symbol))
        return facts;
      size_t name = names.sh_offset + symbol.st_name;
      if (symbol.st_name >= names.sh_size || name >= bytes.size())
        return facts;
      facts.symbols.emplace_back(bytes.c_str() + name);
    }
  }
  facts.read = true;
  return facts;
}

bool has_symbol(const ElfFacts& facts, const char* name) {
  for (const std::string& symbol : facts.symbols)
    if (symbol == name) return true;
  return false;
}

TEST(Hardening, BuiltProgramIsPositionIndependentAndHardened) {
  ElfFacts facts = read_elf(whole_file(QJ_BINARY));
  ASSERT_TRUE(facts.read) << QJ_BINARY;
  EXPECT_EQ(ET_DYN, facts.type) << "not position-independent";
  EXPECT_TRUE(facts.pie_flag);
  EXPECT_TRUE(facts.relro) << "no read-only relocations";
  EXPECT_TRUE(facts.bind_now) << "relocations not bound at start-up";
  EXPECT_TRUE(has_symbol(facts, "__stack_chk_fail")) << "no stack protector";
#ifdef QJ_FORTIFIED
  // Calls the compiler could check are routed through their checking forms.
  for (const char* fortified :
       {"__memcpy_chk", "__snprintf_chk", "__fprintf_chk"})
    EXPECT_TRUE(has_symbol(facts, fortified)) << fortified;
#endif
}

}  // namespace

#endif

// module_state_test.cc - format/, dump/ and write/ (and find/, compare/
// and layout/ beside them) keep no state of their own: no namespace-scope or
// function-static variable that is not constant, so that two calls, or two
// threads, can run side by side; their working state belongs to a context
// that the caller owns. Checked on the compiled
// library: such a variable is a symbol in a writable data section (.data,
// .bss, or their thread-local forms) of an object file of those folders,
// whatever way the source spells it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const stateless_folders[] = {"format", "dump",    "write",
                                         "find",   "compare", "layout"};

// The object file names of the library's members from those folders.
std::set<std::string> stateless_objects() {
  namespace fs = std::filesystem;
  std::set<std::string> objects;
  for (const char* folder : stateless_folders) {
    const fs::path dir = fs::path(QJ_SOURCE_DIR) / "src" / folder;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.ends_with(".cc") && !name.ends_with("_test.cc"))
        objects.insert(name + ".o");
    }
  }
  return objects;
}

// Symbols the tools add to instrumented builds, which are none of ours.
bool tool_symbol(const std::string& name) {
  const char* const prefixes[] = {"__odr_asan", "__asan", "__ubsan", "__gcov",
                                  "__llvm", "__sancov", "."};
  for (const char* prefix : prefixes)
    if (name.starts_with(prefix)) return true;
  return false;
}

std::string trimmed(const std::string& s) {
  size_t from = s.find_first_not_of(' ');
  size_t to = s.find_last_not_of(' ');
  return from == std::string::npos ? "" : s.substr(from, to - from + 1);
}

TEST(ModuleState, NoFolderBelowTheDriverHoldsAMutableVariable) {
  const std::set<std::string> objects = stateless_objects();
  ASSERT_GT(objects.size(), 15u);
  // System V form: "name |value |class |type |size |line |section".
  std::string command =
      std::string("nm -C -f sysv --defined-only '") + QJ_CORE_LIBRARY + "'";
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, nm);
  std::string member;
  std::set<std::string> seen;
  std::vector<std::string> found;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, nm) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // "Symbols from .../libqj_core.a[record_dump.cc.o]:"
    if (line.starts_with("Symbols from ")) {
      size_t open = line.rfind('[');
      size_t close = line.rfind(']');
      member = open != std::string::npos && close > open
                   ? line.substr(open + 1, close - open - 1)
                   : "";
      if (objects.count(member)) seen.insert(member);
      continue;
    }
    if (!objects.count(member)) continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar; (bar = line.find('|', from)) != std::string::npos;
         from = bar + 1)
      fields.push_back(trimmed(line.substr(from, bar - from)));
    fields.push_back(trimmed(line.substr(from)));
    if (fields.size() < 7) continue;
    const std::string& name = fields[0];
    const std::string& section = fields[6];
    const bool writable =
        section.starts_with(".data") || section.starts_with(".bss") ||
        section.starts_with(".tdata") || section.starts_with(".tbss");
    // Data made read-only once relocated holds constant tables of pointers.
    if (!writable || section.starts_with(".data.rel.ro")) continue;
    if (tool_symbol(name)) continue;
    found.push_back(member + ": " + name + " in " + section);
  }
  ASSERT_EQ(0, pclose(nm)) << "nm failed on " << QJ_CORE_LIBRARY;
  // A library read wrong would find nothing, and so no fault.
  EXPECT_GT(seen.size(), 15u);
  std::string list;
  for (const std::string& f : found) list += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "mutable state:" << list;
}

}  // namespace

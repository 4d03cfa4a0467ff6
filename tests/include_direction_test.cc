// include_direction_test.cc - the folders of src/ depend one way: base and
// platform on nothing of the project, format on them, dump, write,
// compare and layout on format and below, find on write and below, driver
// on all of them. Every include of the program's own files (unit tests
// aside) is checked against that.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct FolderRule {
  const char* folder;
  const char* may_include[10];  // null-ended
};

const FolderRule folder_rules[] = {
    {"base", {"base", nullptr}},
    {"platform", {"platform", nullptr}},
    {"format", {"format", "base", "platform", nullptr}},
    {"dump", {"dump", "format", "base", "platform", nullptr}},
    {"write", {"write", "format", "base", "platform", nullptr}},
    {"compare", {"compare", "format", "base", "platform", nullptr}},
    {"find", {"find", "write", "format", "base", "platform", nullptr}},
    {"layout", {"layout", "format", "base", "platform", nullptr}},
    {"driver",
     {"driver", "compare", "find", "layout", "dump", "write", "format",
      "base", "platform", nullptr}},
};

const FolderRule* rule_of(const std::string& folder) {
  for (const FolderRule& rule : folder_rules)
    if (folder == rule.folder) return &rule;
  return nullptr;
}

bool may_include(const FolderRule& rule, const std::string& header) {
  std::string folder = header.substr(0, header.find('/'));
  for (const char* const* p = rule.may_include; *p != nullptr; ++p)
    if (folder == *p && header.find('/') != std::string::npos) return true;
  return false;
}

TEST(IncludeDirection, EachFolderIncludesOnlyWhatItMayDependOn) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(QJ_SOURCE_DIR) / "src";
  int files = 0;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    std::string file = fs::relative(entry.path(), src).generic_string();
    std::string ext = entry.path().extension().string();
    if ((ext != ".cc" && ext != ".h") || file.ends_with("_test.cc")) continue;
    ++files;
    std::string folder = file.substr(0, file.find('/'));
    const FolderRule* rule = rule_of(folder);
    ASSERT_NE(nullptr, rule) << "src/" << folder << " has no rule here";
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const char prefix[] = "#include \"";
      if (line.compare(0, strlen(prefix), prefix) != 0) continue;
      std::string header = line.substr(strlen(prefix));
      header = header.substr(0, header.find('"'));
      EXPECT_TRUE(may_include(*rule, header))
          << "src/" << file << " includes \"" << header << "\"";
    }
  }
  // A wrong source folder would find nothing, and so no fault.
  EXPECT_GT(files, 50);
}

}  // namespace

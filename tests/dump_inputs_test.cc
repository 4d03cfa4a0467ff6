// dump_inputs_test.cc - how a dump opens the files it is given: links to
// files, to folders and to nothing, files in linked folders, and the
// warning of a journal left beside the file a name leads to (never beside
// the link itself), for one file and for many.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

// A folder of our own under /tmp, removed with what it holds.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/qj-inputs-XXXXXX";
    // As the system resolves it, which a link's journal is named by.
    char* resolved = realpath(mkdtemp(name), nullptr);
    path = resolved;
    free(resolved);
  }
  ~Folder() {
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
  std::string operator/(const std::string& name) const {
    return path + "/" + name;
  }
};

// Runs `command` with sh in `folder`; its status, stdout in *out and stderr
// in *err.
int run_shell(const Folder& folder, const std::string& command,
              std::string* out, std::string* err) {
  std::string line = "cd '" + folder.path + "' && { " + command + "; } >'" +
                     folder.path + "/.out' 2>'" + folder.path + "/.err'";
  int status = system(line.c_str());
  *out = read_file(folder / ".out");
  *err = read_file(folder / ".err");
  unlink((folder / ".out").c_str());
  unlink((folder / ".err").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `text` with each "@" replaced by the folder's path.
std::string in_folder(const std::string& text, const Folder& folder) {
  std::string result;
  for (char c : text) {
    if (c == '@')
      result += folder.path;
    else
      result += c;
  }
  return result;
}

std::string warning(const std::string& name, const std::string& journal) {
  return "qj: " + name + ": an interrupted write left its journal " + journal +
         "; 'qj --recover " + name + "' restores the file.\n";
}

// The folder every case starts from: files b ("AB"), sub/c ("C") and sub/e
// ("S"), folders d and f holding e ("E", "F"), links to them, a link to a
// link, a link to the folder d and one to nothing.
void make_tree(const Folder& folder) {
  write_file(folder / "b", "AB");
  ASSERT_EQ(0, mkdir((folder / "sub").c_str(), 0755));
  write_file(folder / "sub/c", "C");
  write_file(folder / "sub/e", "S");
  ASSERT_EQ(0, mkdir((folder / "d").c_str(), 0755));
  write_file(folder / "d/e", "E");
  ASSERT_EQ(0, mkdir((folder / "f").c_str(), 0755));
  write_file(folder / "f/e", "F");
  ASSERT_EQ(0, symlink("b", (folder / "a").c_str()));
  ASSERT_EQ(0, symlink("a", (folder / "aa").c_str()));
  ASSERT_EQ(0, symlink("../b", (folder / "sub/up").c_str()));
  ASSERT_EQ(0, symlink("d", (folder / "dl").c_str()));
  ASSERT_EQ(0, symlink("nowhere", (folder / "dangling").c_str()));
}

struct InputCase {
  const char* label;
  std::vector<std::string> journals;  // names made beside, any bytes
  std::string args;
  std::string out;
  std::string err;  // "@" is the folder's path, here and in args
  int status;
};

TEST(DumpInputs, LinksFoldersAndJournals) {
  if (testing_windows()) GTEST_SKIP() << "symbolic links";
  const std::string b = "41 42 \n";
  const std::vector<InputCase> cases = {
      {"plain file, no journal", {}, "b", b, "", 0},
      {"plain file with a journal", {"b.qj-undo"}, "b", b,
       warning("b", "b.qj-undo"), 0},
      {"link, journal beside its file", {"b.qj-undo"}, "a", b,
       warning("a", "@/b.qj-undo"), 0},
      {"link to a link, journal beside the file", {"b.qj-undo"}, "aa", b,
       warning("aa", "@/b.qj-undo"), 0},
      {"a journal beside the link is not the file's", {"a.qj-undo"}, "a", b,
       "", 0},
      {"a journal beside the link is not the file's (its own name)",
       {"a.qj-undo"}, "b", b, "", 0},
      {"link into the folder above", {"b.qj-undo"}, "sub/up", b,
       warning("sub/up", "@/b.qj-undo"), 0},
      {"file in a linked folder", {"d/e.qj-undo"}, "dl/e", "45 \n",
       warning("dl/e", "dl/e.qj-undo"), 0},
      {"file in a subfolder", {"sub/c.qj-undo"}, "./sub/c", "43 \n",
       warning("./sub/c", "./sub/c.qj-undo"), 0},
      {"a journal that is a folder still counts", {"b.qj-undo/"}, "b", b,
       warning("b", "b.qj-undo"), 0},
      {"dangling link", {}, "dangling", "", "dangling: unable to open.\n",
       2},
      {"link to a folder", {}, "dl", "", "dl: unable to open.\n", 2},
      {"a folder", {}, "d", "", "d: unable to open.\n", 2},
      {"a missing name", {}, "nope", "", "nope: unable to open.\n", 2},
      {"a folder part that is a file", {}, "b/x", "",
       "b/x: unable to open.\n", 2},
      {"a folder part that is missing", {}, "none/b", "",
       "none/b: unable to open.\n", 2},
      {"a name that ends in a slash", {}, "b/", "", "b/: unable to open.\n",
       2},
      {"doubled slashes and a way round", {"b.qj-undo"}, "sub/..//b", b,
       warning("sub/..//b", "sub/..//b.qj-undo"), 0},
      {"the whole path", {"b.qj-undo"}, "@/b", b,
       warning("@/b", "@/b.qj-undo"), 0},
      // One base name in two folders, the journal beside one of them: each
      // name is looked up in its own folder, however the names alternate.
      {"names alternating between folders", {"sub/e.qj-undo"},
       "d/e sub/e d/e dl/e sub/e",
       "d/e:\n\n45 \n\nsub/e:\n\n53 \n\nd/e:\n\n45 \n\n"
       "dl/e:\n\n45 \n\nsub/e:\n\n53 \n",
       warning("sub/e", "sub/e.qj-undo") + warning("sub/e", "sub/e.qj-undo"),
       0},
      {"folders of names as long", {"f/e.qj-undo"}, "d/e f/e d/e",
       "d/e:\n\n45 \n\nf/e:\n\n46 \n\nd/e:\n\n45 \n",
       warning("f/e", "f/e.qj-undo"), 0},
      {"a link among the names of one folder", {"b.qj-undo"},
       "sub/c sub/up sub/c",
       "sub/c:\n\n43 \n\nsub/up:\n\n41 42 \n\nsub/c:\n\n43 \n",
       warning("sub/up", "@/b.qj-undo"), 0},
      {"several, each its own", {"b.qj-undo", "d/e.qj-undo"},
       "b a dangling dl/e sub/c",
       "b:\n\n41 42 \n\na:\n\n41 42 \n\ndl/e:\n\n45 \n\nsub/c:\n\n43 \n",
       warning("b", "b.qj-undo") + warning("a", "@/b.qj-undo") +
           "dangling: unable to open.\n" + warning("dl/e", "dl/e.qj-undo"),
       2},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.label);
    Folder folder;
    make_tree(folder);
    for (const std::string& journal : c.journals) {
      if (journal.back() == '/')
        ASSERT_EQ(0, mkdir((folder / journal).c_str(), 0755));
      else
        write_file(folder / journal, "not read");
    }
    std::string out, err;
    int status = run_shell(
        folder, qj_program_path() + " -x -o " + in_folder(c.args, folder),
        &out, &err);
    EXPECT_EQ(in_folder(c.out, folder), out);
    EXPECT_EQ(in_folder(c.err, folder), err);
    EXPECT_EQ(c.status, status);
  }
}

}  // namespace

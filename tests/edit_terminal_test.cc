// edit_terminal_test.cc - qj --edit in a real terminal with a real vi: tmux
// runs it, keys are sent as a user types them, and the screen and the
// file's bytes are checked.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"

using namespace std::string_literals;

namespace {

// What a shell command prints on standard output.
std::string output_of(const std::string& command) {
  std::string printed;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return printed;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0)
    printed.append(block, n);
  pclose(pipe);
  return printed;
}

// The first of the vi programs that is installed, or "".
std::string find_vi() {
  for (const char* name : {"vim.tiny", "nvi", "vi"}) {
    std::string path = output_of("command -v "s + name + " 2>/dev/null");
    if (!path.empty()) return name;
  }
  return "";
}

// A tmux server of this test's own, on its own socket.
struct Terminal {
  std::string socket;
  // The server goes with the test, also when a check stops it early.
  ~Terminal() {
    if (!socket.empty()) tmux("kill-server");
  }

  std::string tmux(const std::string& arguments) const {
    return output_of("tmux -L " + socket + " " + arguments + " 2>&1");
  }
  std::string screen() const { return tmux("capture-pane -p -t qj"); }
  void keys(const std::string& keys) const {
    tmux("send-keys -t qj -l '" + keys + "'");
    tmux("send-keys -t qj Enter");
  }
  // Waits up to ten seconds for the screen to show `text`.
  bool shows(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {"<no folder>"};
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(EditTerminal, RealViEditsAndRetriesAfterATypo) {
  if (testing_windows()) GTEST_SKIP() << "no pseudo-terminal under Wine";
  if (output_of("command -v tmux 2>/dev/null").empty())
    GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  std::string vi = find_vi();
  if (vi.empty())
    GTEST_SKIP() << "no vi is installed (apt-get install vim-tiny)";

  char folder_name[] = "/tmp/qj_edit_tty_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder_name));
  std::string folder = folder_name;
  // The folder goes with the test, also when a check stops it early.
  struct RemovedAtEnd {
    std::string folder;
    ~RemovedAtEnd() { system(("rm -rf " + folder).c_str()); }
  } removed_at_end{folder};
  ASSERT_EQ(0, system(("mkdir " + folder + "/tmp").c_str()));
  // Three records of -r'w;w;f': 1, 2, 1.5.
  const std::string record = "\x01\x00\x02\x00\x00\x00\xc0\x3f"s;
  write_file(folder + "/s.dat", record + record + record);

  // Each start has a socket of its own: a new server on the socket of one
  // that is still shutting down can lose the race and exit at once.
  Terminal terminal;
  int starts = 0;
  // HOME in the folder: no one's vi settings change what the keys do.
  std::string run = "cd " + folder + " && env HOME=" + folder +
                    " TMPDIR=" + folder + "/tmp VISUAL= EDITOR=" + vi +
                    " EXINIT= VIMINIT= " + qj_program_path() +
                    " --edit -rw\\;w\\;f s.dat; echo qj-status=\\$?; sleep 60";
  auto start = [&]() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      terminal.socket = "qj-edit-test-" + std::to_string(getpid()) + "-" +
                        std::to_string(++starts);
      terminal.tmux("-f /dev/null new -d -s qj -x 100 -y 30 \"" + run +
                    "\"");
      if (terminal.tmux("has -t qj").empty()) return;
    }
  };

  // An edit, saved.
  start();
  ASSERT_TRUE(terminal.shows("\"s.dat\" +0")) << terminal.screen();
  terminal.keys(":4s/ 2 / 9 /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("qj-status=")) << terminal.screen();
  std::string screen = terminal.screen();
  EXPECT_NE(std::string::npos,
            screen.find("qj: 1 values changed in 1 records of s.dat."))
      << screen;
  EXPECT_NE(std::string::npos, screen.find("qj-status=0")) << screen;
  const std::string edited =
      "\x01\x00\x02\x00\x00\x00\xc0\x3f"
      "\x01\x00\x09\x00\x00\x00\xc0\x3f"s;
  EXPECT_EQ(edited + record, read_file(folder + "/s.dat"));
  terminal.tmux("kill-server");

  // A typo, the prompt answered, the typo fixed.
  start();
  ASSERT_TRUE(terminal.shows("\"s.dat\" +0")) << terminal.screen();
  terminal.keys(":5s/ 2 / x /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("Edit again? [Y/n]")) << terminal.screen();
  screen = terminal.screen();
  EXPECT_NE(std::string::npos,
            screen.find("Error at item 2 (line 5?): expecting decimal word "
                        "(unsigned)."))
      << screen;
  EXPECT_EQ(edited + record, read_file(folder + "/s.dat"));
  terminal.keys("y");
  // The same edited text comes back, typo and all.
  ASSERT_TRUE(terminal.shows("1     x       1.5")) << terminal.screen();
  terminal.keys(":5s/ x / 7 /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("qj-status=")) << terminal.screen();
  screen = terminal.screen();
  EXPECT_NE(std::string::npos,
            screen.find("qj: 1 values changed in 1 records of s.dat."))
      << screen;
  EXPECT_NE(std::string::npos, screen.find("qj-status=0")) << screen;
  EXPECT_EQ(edited + "\x01\x00\x07\x00\x00\x00\xc0\x3f"s,
            read_file(folder + "/s.dat"));
  terminal.tmux("kill-server");

  // A typo, and no to the prompt: the file as it was, the writer's status.
  start();
  ASSERT_TRUE(terminal.shows("\"s.dat\" +0")) << terminal.screen();
  terminal.keys(":3s/ 2 / 2x /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("Edit again? [Y/n]")) << terminal.screen();
  terminal.keys("n");
  ASSERT_TRUE(terminal.shows("qj-status=")) << terminal.screen();
  screen = terminal.screen();
  EXPECT_NE(std::string::npos, screen.find("qj: s.dat unchanged.")) << screen;
  EXPECT_NE(std::string::npos, screen.find("qj-status=4")) << screen;
  EXPECT_EQ(edited + "\x01\x00\x07\x00\x00\x00\xc0\x3f"s,
            read_file(folder + "/s.dat"));
  terminal.tmux("kill-server");

  EXPECT_EQ(std::vector<std::string>{}, names_in(folder + "/tmp"));
}

// --edit through a layout, in vi: an edit in one section and a typo in
// another write nothing until the typo is fixed, then only the edited value.
TEST(EditTerminal, RealViEditsALayoutAllOrNothing) {
  if (testing_windows()) GTEST_SKIP() << "no pseudo-terminal under Wine";
  if (output_of("command -v tmux 2>/dev/null").empty())
    GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  std::string vi = find_vi();
  if (vi.empty())
    GTEST_SKIP() << "no vi is installed (apt-get install vim-tiny)";

  char folder_name[] = "/tmp/qj_edit_tty_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder_name));
  std::string folder = folder_name;
  struct RemovedAtEnd {
    std::string folder;
    ~RemovedAtEnd() { system(("rm -rf " + folder).c_str()); }
  } removed_at_end{folder};
  ASSERT_EQ(0, system(("mkdir " + folder + "/tmp").c_str()));
  const std::string examples = std::string(QJ_SOURCE_DIR) + "/examples/layouts";
  const std::string save = read_file(examples + "/save.bin");
  write_file(folder + "/s.bin", save);

  Terminal terminal;
  std::string run = "cd " + folder + " && env HOME=" + folder +
                    " TMPDIR=" + folder + "/tmp VISUAL= EDITOR=" + vi +
                    " EXINIT= VIMINIT= " + qj_program_path() +
                    " --edit --layout " + examples +
                    "/save.qjl s.bin; echo qj-status=\\$?; sleep 60";
  for (int attempt = 0; attempt < 3; ++attempt) {
    terminal.socket = "qj-edit-layout-" + std::to_string(getpid()) + "-" +
                      std::to_string(attempt);
    terminal.tmux("-f /dev/null new -d -s qj -x 100 -y 30 \"" + run + "\"");
    if (terminal.tmux("has -t qj").empty()) break;
  }
  ASSERT_TRUE(terminal.shows("# section header")) << terminal.screen();
  // The gold on line 5, the player's name length on line 21.
  terminal.keys(":5s/1500/9999/");
  terminal.keys(":21s/  5 /  x /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("Edit again? [Y/n]")) << terminal.screen();
  std::string screen = terminal.screen();
  EXPECT_NE(std::string::npos,
            screen.find("Error at item 1 (length) (line 21?): expecting "
                        "decimal byte (unsigned)."))
      << screen;
  EXPECT_EQ(save, read_file(folder + "/s.bin"));
  terminal.keys("y");
  ASSERT_TRUE(terminal.shows("  x Ada_L")) << terminal.screen();
  terminal.keys(":21s/  x /  5 /");
  terminal.keys(":wq");
  ASSERT_TRUE(terminal.shows("qj-status=")) << terminal.screen();
  screen = terminal.screen();
  EXPECT_NE(std::string::npos,
            screen.find("qj: 1 values changed in 1 records of s.bin."))
      << screen;
  EXPECT_NE(std::string::npos, screen.find("qj-status=0")) << screen;
  std::string want = save;
  want.replace(12, 4, "\x0f\x27\x00\x00"s);
  EXPECT_EQ(want, read_file(folder + "/s.bin"));
  terminal.tmux("kill-server");
  EXPECT_EQ(std::vector<std::string>{}, names_in(folder + "/tmp"));
}

}  // namespace

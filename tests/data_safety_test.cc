// data_safety_test.cc - what may not lose or corrupt a user's data: a
// journal of another user or another file, a journal reached through
// another name of the file, a text of -f on a full disk, two inputs with
// one output name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"
#include "write/undo_journal.h"

namespace {

// A folder of our own under /tmp, removed with what it holds.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/qj-safety-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() {
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
  std::string operator/(const std::string& name) const {
    return path + "/" + name;
  }
};

// Runs `command` with sh in `folder`; its status, and its stderr in *err.
int run_shell(const Folder& folder, const std::string& command,
              std::string* err) {
  std::string line = "cd '" + folder.path + "' && { " + command +
                     "; } 2>'" + folder.path + "/.err'";
  int status = system(line.c_str());
  *err = read_file(folder / ".err");
  unlink((folder / ".err").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> names_in(const Folder& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.path.c_str());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Leaves the journal of a write of `fresh` over `length` bytes at `offset`
// of the binary, as a crash after its commit does.
void leave_journal(const std::string& binary_name, int64_t offset,
                   const std::string& fresh) {
  std::string bytes = read_file(binary_name);
  FILE* binary = fopen(binary_name.c_str(), "rb+");
  UndoJournal journal;
  ASSERT_EQ(1, journal_begin(&journal, binary_name.c_str(), binary,
                             (int64_t)bytes.size()));
  journal_add(&journal, offset,
              (const unsigned char*)bytes.data() + offset,
              (const unsigned char*)fresh.data(), fresh.size());
  ASSERT_EQ(1, journal_commit(&journal, (int64_t)bytes.size()));
  journal.file = nullptr;
  journal_abandon(&journal);
  fclose(binary);
}

// The edit's text as messages name it, the same each run.
std::string without_temporary_name(const std::string& text) {
  static const std::regex name("[^ \n]*qj-[A-Za-z0-9]{6,8}\\.qjt");
  return std::regex_replace(text, name, "TEXT.qjt");
}

std::string qj() { return "'" + qj_program_path() + "'"; }

// In a shared sticky folder another user makes the journal of root's file:
// root's next write refuses it, and changes nothing.
TEST(DataSafety, JournalOfAnotherUserIsNotApplied) {
  if (testing_windows()) GTEST_SKIP() << "owners are POSIX ones";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  Folder folder;
  chmod(folder.path.c_str(), 01777);
  write_file(folder / "x.bin", "ABCDEF");
  // A journal that would put "zz" at offset 1, made by root, then copied by
  // nobody under the journal's name.
  leave_journal(folder / "x.bin", 1, "BC");
  ASSERT_EQ(0, rename((folder / "x.bin.qj-undo").c_str(),
                      (folder / "made").c_str()));
  std::string journal = read_file(folder / "made");
  write_file(folder / "made", journal.substr(0, 52) + "zz" +
                                  journal.substr(54));
  chmod((folder / "made").c_str(), 0644);
  std::string err;
  if (run_shell(folder,
                "setpriv --reuid=nobody --regid=nogroup --clear-groups "
                "cp made x.bin.qj-undo",
                &err) != 0)
    GTEST_SKIP() << "cannot act as nobody here: " << err;
  write_file(folder / "t", "\"x.bin\" +4 -rc\n\nz\n");
  EXPECT_EQ(2, run_shell(folder, qj() + " -w -f t", &err));
  EXPECT_EQ("qj: x.bin.qj-undo: journal owned by another user, not applied; "
            "it is left alone.\nqj: if x.bin is right as it is, remove "
            "x.bin.qj-undo to go on.\n",
            err);
  EXPECT_EQ("ABCDEF", read_file(folder / "x.bin"));
  EXPECT_EQ(journal.substr(0, 52) + "zz" + journal.substr(54),
            read_file(folder / "x.bin.qj-undo"));
}

// After a crash while writing through a link, a write through the file's
// own name finds the journal and undoes first.
TEST(DataSafety, JournalIsFoundThroughEveryName) {
  if (testing_windows())
    GTEST_SKIP() << "the journal is made in the test's process, with this "
                    "system's file identity";
  Folder folder;
  write_file(folder / "b", "ABCDEF");
  ASSERT_EQ(0, symlink("b", (folder / "a").c_str()));
  leave_journal(folder / "a", 1, "xy");
  write_file(folder / "b", "AxyDEF");
  EXPECT_EQ("<missing>", read_file(folder / "a.qj-undo"));
  write_file(folder / "t", "\"b\" +4 -rc\n\nz\n");
  std::string err;
  EXPECT_EQ(0, run_shell(folder, qj() + " -w -f t", &err));
  EXPECT_EQ("qj: b restored from an interrupted write.\n", err);
  EXPECT_EQ("ABCDzF", read_file(folder / "b"));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "t"}), names_in(folder));
}

// A hard link beside the file: the journal it left is found by the
// identity in its head, and undone before the write through the other name.
TEST(DataSafety, JournalOfAHardLinkBesideIsFound) {
  if (testing_windows())
    GTEST_SKIP() << "the journal is made in the test's process, with this "
                    "system's file identity";
  Folder folder;
  write_file(folder / "b", "ABCDEF");
  ASSERT_EQ(0, link((folder / "b").c_str(), (folder / "a").c_str()));
  leave_journal(folder / "a", 1, "xy");
  write_file(folder / "b", "AxyDEF");
  write_file(folder / "t", "\"b\" +4 -rc\n\nz\n");
  std::string err;
  EXPECT_EQ(0, run_shell(folder, qj() + " -w -f t", &err));
  EXPECT_EQ("qj: b restored from an interrupted write.\n", err);
  EXPECT_EQ("ABCDzF", read_file(folder / "b"));
  EXPECT_EQ("<missing>", read_file(folder / "a.qj-undo"));
}

// A hard link in another folder is not found, but once the file is written
// through the other name, its journal no longer fits the file: the stale
// bytes are not put back over the newer write.
TEST(DataSafety, StaleJournalOfAHardLinkIsNotApplied) {
  if (testing_windows())
    GTEST_SKIP() << "the journal is made in the test's process, with this "
                    "system's file identity";
  Folder folder;
  write_file(folder / "b", "ABCDEF");
  ASSERT_EQ(0, mkdir((folder / "sub").c_str(), 0700));
  ASSERT_EQ(0, link((folder / "b").c_str(), (folder / "sub/a").c_str()));
  leave_journal(folder / "sub/a", 1, "xy");
  write_file(folder / "b", "AxyDEF");
  write_file(folder / "t", "\"b\" +1 -rc*2\n\np\nq\n");
  std::string err;
  EXPECT_EQ(0, run_shell(folder, qj() + " -w -f t", &err));
  EXPECT_EQ("ApqDEF", read_file(folder / "b"));
  EXPECT_EQ(2, run_shell(folder, qj() + " --recover sub/a", &err));
  EXPECT_EQ("qj: sub/a.qj-undo: journal out of date (the file was written "
            "since), not applied; it is left alone.\nqj: if sub/a is right as "
            "it is, remove sub/a.qj-undo to go on.\n",
            err);
  EXPECT_EQ("ApqDEF", read_file(folder / "b"));
}

// The text of -f on a disk that is full keeps the text it would replace
// (a file size limit stands in for the full disk).
TEST(DataSafety, TextOfDumpOnAFullDiskKeepsTheOldOne) {
  if (testing_windows()) GTEST_SKIP() << "needs ulimit";
  Folder folder;
  write_file(folder / "x.bin", std::string(100000, 'a'));
  write_file(folder / "x.qjt", "\"x.bin\" +0\n\nthe user's edits\n");
  std::string err;
  EXPECT_EQ(2, run_shell(folder,
                         "trap '' XFSZ; ulimit -f 16; exec " + qj() +
                             " -f x.bin",
                         &err));
  EXPECT_EQ("x.qjt: write error.\n", err);
  EXPECT_EQ("\"x.bin\" +0\n\nthe user's edits\n", read_file(folder / "x.qjt"));
  EXPECT_EQ((std::vector<std::string>{"x.bin", "x.qjt"}), names_in(folder));
}

// Two inputs of one run whose outputs have one name: the second is refused,
// naming the first; the others go on.
TEST(DataSafety, SecondInputWithTheSameOutputIsRefused) {
  struct {
    const char* name;
    std::string command;
    const char* want_err;
    std::vector<std::pair<std::string, std::string>> want_files;
  } cases[] = {
      {"two dumps", qj() + " -f x.bin x.dat y.bin",
       "x.dat: its output x.qjt would replace that of x.bin.\n",
       {{"x.qjt", "\"x.bin\" +0\n\n41 \n"}, {"y.qjt", "\"y.bin\" +0\n\n43 \n"}}},
      {"one file twice", qj() + " -f x.bin ./x.bin",
       "./x.bin: its output ./x.qjt would replace that of x.bin.\n",
       {{"x.qjt", "\"x.bin\" +0\n\n41 \n"}}},
      {"two writes", qj() + " -w t.txt t.dat",
       "t.dat: its output t.qjb would replace that of t.txt.\n",
       {{"t.qjb", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "x.bin", "A");
    write_file(folder / "x.dat", "B");
    write_file(folder / "y.bin", "C");
    write_file(folder / "t.txt", "31\n");
    write_file(folder / "t.dat", "32\n");
    std::string err;
    EXPECT_EQ(2, run_shell(folder, c.command, &err));
    EXPECT_EQ(text_lines(c.want_err), err);
    for (const auto& f : c.want_files) {
      std::string want = f.first.ends_with(".qjt") ? text_lines(f.second)
                                                  : f.second;
      EXPECT_EQ(want, read_file(folder / f.first)) << f.first;
    }
  }
}

// A shell line that waits (up to ten seconds) until a file matching the
// pattern `glob` is in the folder.
std::string wait_for(const std::string& glob) {
  return "i=0; until ls -a | grep -q '" + glob +
         "' || [ $i -ge 1000 ]; do sleep 0.01; i=$((i+1)); done; ";
}

// A signal in the middle of a write removes the temporary files it made:
// the new binary of -w and the text of -f (their input a FIFO that is fed
// a line and then held open, so that the signal finds the write going on),
// a journal not yet committed; a committed journal stays, and puts the
// binary back as it was.
TEST(DataSafety, SignalsRemoveTemporaryFiles) {
  if (testing_windows()) GTEST_SKIP() << "sends POSIX signals";
  struct {
    const char* name;
    const char* signal;
    std::string command;  // started in the background
  } fed[] = {
      {"-w TEXT, SIGTERM", "TERM", qj() + " -w in.txt"},
      {"-w TEXT, SIGHUP", "HUP", qj() + " -w in.txt"},
      // A shell starts a background job with SIGINT ignored, as a
      // terminal's Ctrl-C does not: env puts it back.
      {"-w TEXT, SIGINT", "INT", "env --default-signal=INT " + qj() + " -w in.txt"},
      {"-f, SIGTERM", "TERM", qj() + " -f in.txt"},
      {"-f, SIGINT", "INT", "env --default-signal=INT " + qj() + " -f in.txt"},
  };
  for (const auto& c : fed) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_file(folder / "in.qjt", "the user's text\n");
    std::string err;
    EXPECT_EQ(0, run_shell(folder,
                           "mkfifo in.txt; " + c.command +
                               " & pid=$!; exec 3>in.txt; echo '41 42' >&3; " +
                               wait_for("^\\.qj-") + "kill -" + c.signal +
                               " $pid; wait $pid; st=$?; exec 3>&-; "
                               "[ $st -gt 128 ] || exit 4; "
                               "ls -a | grep -q '^\\.qj-' && exit 1; exit 0",
                           &err))
        << err;
    EXPECT_EQ("<missing>", read_file(folder / "in.qjb"));
    EXPECT_EQ("the user's text\n", read_file(folder / "in.qjt"));
  }

  // A signal ignored when qj starts (nohup, or SIGINT in a background job)
  // stays ignored: the run goes on to its end and its output.
  for (const char* signal : {"HUP", "INT"}) {
    SCOPED_TRACE(std::string("ignored SIG") + signal);
    Folder folder;
    std::string err;
    EXPECT_EQ(0, run_shell(folder,
                           std::string("mkfifo in.txt; trap '' ") + signal +
                               "; " + qj() +
                               " -w in.txt & pid=$!; exec 3>in.txt; "
                               "echo '41 42' >&3; " + wait_for("^\\.qj-") +
                               "kill -" + signal +
                               " $pid; sleep 0.2; echo '43' >&3; exec 3>&-; "
                               "wait $pid",
                           &err))
        << err;
    EXPECT_EQ("ABC", read_file(folder / "in.qjb"));
  }

  // In place: the binary as before or after, once recovered.
  Folder folder;
  std::string err;
  ASSERT_EQ(0, run_shell(folder,
                         "head -c 8000000 /dev/urandom > r.bin && " + qj() +
                             " -f r.bin && sed -i '3~7s/^../00/' r.qjt && "
                             "cp r.bin before && " + qj() +
                             " -w -f r.qjt && mv r.bin after",
                         &err))
      << err;
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(signal);
    ASSERT_EQ(0, run_shell(folder, "cp before r.bin", &err));
    EXPECT_EQ(0, run_shell(folder,
                           qj() + " -w -f r.qjt & pid=$!; " +
                               wait_for("qj-undo") + "kill -" + signal +
                               " $pid; wait $pid; "
                               "ls | grep -q 'qj-undo.new' && exit 2; exit 0",
                           &err))
        << err;
    run_shell(folder, qj() + " --recover r.bin", &err);
    std::string bytes = read_file(folder / "r.bin");
    EXPECT_TRUE(bytes == read_file(folder / "before") ||
                bytes == read_file(folder / "after"));
    EXPECT_EQ("<missing>", read_file(folder / "r.bin.qj-undo"));
  }
}

// The editor of --edit: ended with qj by a signal; a FIFO it leaves in the
// text's place is refused, not read; lines past the range shown are a text
// error, and nothing outside the range is written.
TEST(DataSafety, EditorIsHeldToItsText) {
  if (testing_windows()) GTEST_SKIP() << "POSIX editors";
  Folder folder;
  write_file(folder / "x.bin", "ABCDEFGHIJ");
  write_file(folder / "sleeper", "#!/bin/sh\necho $$ > " + folder.path +
                                     "/editor.pid\nexec sleep 60\n");
  write_file(folder / "fifo", "#!/bin/sh\nrm -f \"$1\"; mkfifo \"$1\"\n");
  write_file(folder / "add_hex", "#!/bin/sh\necho '7a 7a' >> \"$1\"\n");
  write_file(folder / "add_record", "#!/bin/sh\necho 122 >> \"$1\"\n");
  std::string err;
  ASSERT_EQ(0, run_shell(folder, "chmod +x sleeper fifo add_hex add_record",
                         &err));
  std::string env = "TMPDIR='" + folder.path + "' VISUAL=";
  for (const char* signal : {"TERM", "HUP"}) {
    SCOPED_TRACE(signal);
    unlink((folder / "editor.pid").c_str());
    EXPECT_EQ(0, run_shell(folder,
                           env + "./sleeper " + qj() +
                               " --edit x.bin & pid=$!; " +
                               wait_for("editor.pid") + "sleep 0.1; kill -" +
                               signal +
                               " $pid; wait $pid; sleep 0.2; "
                               "kill -0 $(cat editor.pid) 2>/dev/null && "
                               "exit 1; ls | grep -q 'qj-.*qjt' && exit 2; "
                               "exit 0",
                           &err))
        << err;
  }
  EXPECT_EQ(2, run_shell(folder, env + "./fifo timeout 10 " + qj() +
                                     " --edit x.bin",
                         &err));
  EXPECT_EQ("TEXT.qjt: not a regular file.\nqj: x.bin unchanged.\n",
            without_temporary_name(err));

  struct {
    const char* name;
    std::string command;
    std::string want_err;
  } ranges[] = {
      {"hex", "./add_hex " + qj() + " --edit +2 =4 x.bin",
       "TEXT.qjt: the text writes past the range being edited, at offset 6.\n"
       "qj: x.bin unchanged.\n"},
      {"records", "./add_record " + qj() + " --edit -rb +7 =3 x.bin",
       "TEXT.qjt: line 6 writes past the range being edited.\n"
       "qj: x.bin unchanged.\n"},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(4, run_shell(folder, env + c.command + " </dev/null", &err));
    EXPECT_EQ(c.want_err, without_temporary_name(err));
    EXPECT_EQ("ABCDEFGHIJ", read_file(folder / "x.bin"));
  }
  // Without a count the text may grow the file.
  EXPECT_EQ(0, run_shell(folder, env + "./add_hex " + qj() + " --edit +2 x.bin",
                         &err));
  EXPECT_EQ("ABCDEFGHIJzz", read_file(folder / "x.bin"));
}

// Another program grows the binary while qj reads the text (a FIFO, fed
// in two parts): the write notices it before the journal would go, says
// so and keeps the journal.
TEST(DataSafety, BinaryGrownDuringTheWriteKeepsItsJournal) {
  if (testing_windows()) GTEST_SKIP() << "needs a FIFO";
  Folder folder;
  write_file(folder / "t.bin", std::string(1 << 20, 'a'));
  std::string same;
  for (int i = 0; i < 20000; ++i)
    same += "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61\n";
  write_file(folder / "part1", "\"t.bin\" +0\n\n62 62\n" + same);
  write_file(folder / "part2", same.substr(0, 480));
  std::string err;
  EXPECT_EQ(2, run_shell(folder,
                         "mkfifo t.qjt; " + qj() +
                             " -w -f t.qjt & pid=$!; exec 3>t.qjt; "
                             "cat part1 >&3; sleep 0.3; printf xx >> t.bin; "
                             "cat part2 >&3; exec 3>&-; wait $pid",
                         &err));
  EXPECT_EQ("t.bin: cut or grown by another program during the write; its "
            "journal t.bin.qj-undo is kept.\n",
            err);
  EXPECT_NE("<missing>", read_file(folder / "t.bin.qj-undo"));
}

}  // namespace

// A dump whose standard output is its own input would read back its own
// text and fill the disk: such a file is refused, and it keeps its bytes.
// An output that emptied the file first leaves nothing to read.
TEST(DataSafety, DumpOntoItsOwnInputIsRefused) {
  if (testing_windows()) GTEST_SKIP() << "the redirections are sh's";
  const std::string original = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    std::string command;  // qj's arguments and redirections
    int status;
    std::string err;
    std::string after;  // what f holds after it ("" for the prefix rows)
  };
  const std::string refused = ": is also the output; not dumped.\n";
  const Case cases[] = {
      {"f >> f", 2, "f" + refused, original},
      {"< f >> f", 2, "stdin" + refused, original},
      {"-r4b f 1<> f", 2, "f" + refused, original},
      {"--json -r4b f >> f", 2, "f" + refused, original},
      {"-x -o --threads=2 f >> f", 2, "f" + refused, original},
      {"f > f", 0, "", ""},
      {"f g >> f", 2, "f" + refused, original + "g:\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Folder folder;
    write_file(folder / "f", original);
    write_file(folder / "g", "AB");
    std::string err;
    EXPECT_EQ(c.status, run_shell(folder, qj() + " " + c.command, &err));
    EXPECT_EQ(c.err, err);
    const std::string after = read_file(folder / "f");
    if (c.command == "f g >> f") {
      // g's dump follows f's own bytes, and nothing else does.
      EXPECT_EQ(c.after, after.substr(0, c.after.size()));
      EXPECT_EQ(std::string::npos, after.find("f:"));
      EXPECT_LT(after.size(), original.size() + 200);
    } else {
      EXPECT_EQ(c.after, after);
    }
  }
}

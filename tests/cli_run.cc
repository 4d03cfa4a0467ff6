// cli_run.cc - runs the built qj as a child process.
#include "cli_run.h"

#include <fcntl.h>
#include <ftw.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// "<missing>" stands for a file that cannot be opened, so a test can name it as the expected
// content of a file that must not be there. Binary mode and counted appends keep zero bytes and
// "\r\n" as they are on disk.
std::string read_file(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "<missing>";
  std::string text;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  fclose(file);
  return text;
}

// Opening with "wb" cuts the file to nothing first, so empty `bytes` still leave an empty file
// behind.
void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// Unset, empty and exactly "0" mean off; any other text, "no" or "00" included, means on.
static int flag_set(const char* variable) {
  const char* value = getenv(variable);
  return value != nullptr && *value != '\0' && strcmp(value, "0") != 0;
}

int testing_windows() { return flag_set("QJ_TEST_WINDOWS"); }

int testing_32_bit() { return flag_set("QJ_TEST_32BIT"); }

std::string program_name() {
  const char* name = getenv("QJ_TEST_PROGRAM_NAME");
  return name != nullptr && *name != '\0' ? name : "qj";
}

// Looks only at "\n", so `text` must hold bare line ends: "a\r\n" would come out as "a\r\r\n".
std::string text_lines(const std::string& text) {
  if (!testing_windows()) return text;
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

int can_run_here(const CliRun& run) {
  if (!testing_windows()) return 1;
  // mkfifo and the feeders have no counterpart in a Windows run. Below, the quotation mark is
  // looked for in file names and arguments, not in the bytes of the files.
  if (!run.fifos.empty()) return 0;
  if (run.stdout_kind == STREAM_TERMINAL) return 0;
  if (run.stderr_kind == STREAM_TERMINAL) return 0;
  for (const auto& file : run.files)
    if (file.first.find('"') != std::string::npos) return 0;
  for (const std::string& a : run.args)
    if (a.find('"') != std::string::npos) return 0;
  return 1;
}

// The child changes folder before it calls execv, so a relative path is looked up from the run's
// folder, not from where the tests were started.
static const char* program_path() {
  const char* binary = getenv("QJ_TEST_BINARY");
  return binary != nullptr && *binary != '\0' ? binary : QJ_BINARY;
}

std::string qj_program_path() { return program_path(); }

static std::string read_all(int fd) {
  std::string text;
  char block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    // An error ends the text just as the end of file does. On Linux a terminal whose child side is
    // closed answers with an error instead of 0, so this is its normal end.
    if (n <= 0) break;
    text.append(block, (size_t)n);
  }
  return text;
}

// The folders of the runs: a test reads its files after the run, so they
// are all removed when the test program ends.
static std::vector<std::string> run_folders;

static int remove_entry(const char* path, const struct stat*, int,
                        struct FTW*) {
  return remove(path);
}

// FTW_DEPTH visits the content before its folder, since remove() takes only empty folders, and
// FTW_PHYS keeps the walk from following links out of the run's folder.
static void remove_run_folders() {
  for (const std::string& folder : run_folders)
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Starts a child that writes `bytes` into the named pipe at `path` once
// it is opened for reading. Returns its id, or -1.
static pid_t feed_fifo(const std::string& path, const std::string& bytes) {
  pid_t feeder = fork();
  // The parent leaves here, also with -1 when fork failed. The child goes on and ends with _exit,
  // which skips the atexit handler it inherited; a plain exit would delete the run folders under
  // the running test.
  if (feeder != 0) return feeder;
  // Blocks until somebody opens the pipe for reading.
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) _exit(1);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(1);
    done += (size_t)n;
  }
  _exit(0);
}

// Ends the feeders once qj is done: a pipe that qj never opened is opened
// here, so that a feeder still waiting for a reader writes and ends (or,
// writing more than the pipe holds, dies when the read end closes).
static void end_feeders(const CliRun& run, const std::string& folder,
                        const std::vector<pid_t>& feeders) {
  for (const auto& fifo : run.fifos) {
    int fd = open((folder + "/" + fifo.first).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  // An id of -1 must be skipped, because waitpid(-1) waits for whichever child ends next.
  for (pid_t feeder : feeders)
    if (feeder > 0) waitpid(feeder, nullptr, 0);
}

CliResult run_qj(const CliRun& run) {
  // The status stays -1 on an early return, a value no exit status can take.
  CliResult result;
  char folder[] = "/tmp/qj_cli_XXXXXX";
  if (mkdtemp(folder) == nullptr) return result;
  // The empty list marks the first run, so the handler is registered once.
  if (run_folders.empty()) atexit(remove_run_folders);
  run_folders.push_back(folder);
  result.folder = folder;
  // Made in list order, so a folder entry such as "d/" has to come before "d/x".
  for (const auto& file : run.files) {
    std::string path = result.folder + "/" + file.first;
    if (!file.first.empty() && file.first.back() == '/')
      mkdir(path.c_str(), 0755);
    else
      write_file(path, file.second);
  }
  // The feeders start before the pipes of the run are made, so that they
  // hold none of their ends.
  std::vector<pid_t> feeders;
  for (const auto& fifo : run.fifos) {
    std::string path = result.folder + "/" + fifo.first;
    if (mkfifo(path.c_str(), 0644) == 0)
      feeders.push_back(feed_fifo(path, fifo.second));
  }
  auto gave_up = [&]() {
    end_feeders(run, result.folder, feeders);
    return result;
  };
  std::string in_path = result.folder + "/.stdin";
  std::string out_path = result.folder + "/.stdout";
  std::string err_path = result.folder + "/.stderr";
  write_file(in_path, run.input);

  // -1 marks an end that was not made; the child tests for it before closing.
  int in_pipe[2] = {-1, -1};
  if (run.stdin_kind == STREAM_PIPE && pipe(in_pipe) != 0) return gave_up();
  int out_pipe[2] = {-1, -1};
  if (run.stdout_kind == STREAM_PIPE && pipe(out_pipe) != 0) return gave_up();
  int terminal = -1, terminal_child = -1;
  if (run.stdout_kind == STREAM_TERMINAL &&
      openpty(&terminal, &terminal_child, nullptr, nullptr, nullptr) != 0)
    return gave_up();

  int error_terminal = -1, error_terminal_child = -1;
  if (run.stderr_kind == STREAM_TERMINAL &&
      openpty(&error_terminal, &error_terminal_child, nullptr, nullptr,
              nullptr) != 0)
    return gave_up();

  pid_t child = fork();
  if (child == 0) {
    // 120 here and 127 after a failed execv tell a run that never started from the statuses 0 to 4
    // that the cases expect of qj.
    if (chdir(folder) != 0) _exit(120);
    int in = run.stdin_kind == STREAM_PIPE ? in_pipe[0]
                                           : open(in_path.c_str(), O_RDONLY);
    int out = run.stdout_kind == STREAM_TERMINAL ? terminal_child
              : run.stdout_kind == STREAM_PIPE ? out_pipe[1]
              : run.stdout_kind == STREAM_FULL
                  ? open("/dev/full", O_WRONLY)
                  : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = run.stderr_kind == STREAM_TERMINAL
                  ? error_terminal_child
                  : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A child that kept the write end of its own input pipe would never see the end of that input.
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    if (terminal >= 0) close(terminal);
    if (error_terminal >= 0) close(error_terminal);
    for (const std::string& setting : run.environment) {
      // Split at the first "=", so "A=b=c" sets A to "b=c".
      size_t equals = setting.find('=');
      if (equals == std::string::npos)
        unsetenv(setting.c_str());
      else
        setenv(setting.substr(0, equals).c_str(),
               setting.c_str() + equals + 1, 1);
    }
    std::vector<char*> argv;
    argv.push_back((char*)run.program_arg.c_str());
    for (const std::string& a : run.args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(program_path(), argv.data());
    _exit(127);
  }
  if (run.stdin_kind == STREAM_PIPE) {
    close(in_pipe[0]);
    size_t done = 0;
    while (done < run.input.size()) {
      ssize_t n = write(in_pipe[1], run.input.data() + done,
                        run.input.size() - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    // Gives qj its end of input; without it a qj that reads to the end would wait forever, and so
    // would the read below.
    close(in_pipe[1]);
  }
  if (run.stdout_kind == STREAM_PIPE) {
    // Read after the input is written: the pipe holds the output until then.
    close(out_pipe[1]);
    result.out = read_all(out_pipe[0]);
    close(out_pipe[0]);
  }
  if (run.stdout_kind == STREAM_TERMINAL) {
    // While the parent holds this side open, read_all gets no end.
    close(terminal_child);
    // Raw mode would be cleaner; the line discipline turns "\n" into "\r\n".
    result.out = read_all(terminal);
    close(terminal);
  }
  std::string terminal_err;
  if (run.stderr_kind == STREAM_TERMINAL) {
    close(error_terminal_child);
    terminal_err = read_all(error_terminal);
    close(error_terminal);
  }
  int wait_status = 0;
  // Waited for only after the output is drained, since qj could block on a full pipe or terminal
  // and not end.
  waitpid(child, &wait_status, 0);
  end_feeders(run, result.folder, feeders);
  // A child killed by a signal gives -1.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (run.stdout_kind == STREAM_FILE) result.out = read_file(out_path);
  result.err = run.stderr_kind == STREAM_TERMINAL ? terminal_err
                                                 : read_file(err_path);
  return result;
}

std::string made_bytes(size_t n, uint32_t seed) {
  std::string bytes(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = (char)(x >> 24);
  }
  return bytes;
}

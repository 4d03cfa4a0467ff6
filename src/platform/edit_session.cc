// edit_session.cc - the temporary file, the editor's process and file stamps
// of an edit, for POSIX and Windows.
#include "platform/edit_session.h"

#include "platform/signal_cleanup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The temporary file's name while it exists; empty otherwise.
static char temporary_name[4096];
static int cleanup_installed = 0;

static void remove_at_exit() { remove_edit_temporary(); }

// The file goes when the program ends, by a signal too.
static void install_cleanup() {
  if (cleanup_installed) return;
  cleanup_installed = 1;
  atexit(remove_at_exit);
}

// Notes the file just made: a signal removes it as well.
static void note_temporary() { remove_on_signal(temporary_name); }

void remove_edit_temporary() {
  if (temporary_name[0] == '\0') return;
  keep_on_signal(temporary_name);
  remove(temporary_name);
  temporary_name[0] = '\0';
}

int is_regular_file(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG;
}

#ifdef _WIN32

const char* make_edit_temporary() {
  char folder[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  install_cleanup();
  unsigned seed =
      (unsigned)GetCurrentProcessId() * 2654435761u ^ (unsigned)GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[sizeof temporary_name];
    snprintf(name, sizeof name, "%sqj-%08x.qjt", folder,
             seed + (unsigned)attempt * 7919u);
    int fd = _open(name, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      _close(fd);
      strcpy(temporary_name, name);
      note_temporary();
      return temporary_name;
    }
  }
  return nullptr;
}

// The argument as the C runtime of the child will split it back: quoted
// when it holds a space, a quotation mark's backslashes doubled.
static char* quote_argument(const char* text) {
  if (*text != '\0' && strpbrk(text, " \t\"") == nullptr) return _strdup(text);
  size_t n = strlen(text);
  char* quoted = (char*)malloc(n * 2 + 3);
  if (quoted == nullptr) return nullptr;
  char* q = quoted;
  *q++ = '"';
  size_t backslashes = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\') {
      ++backslashes;
    } else {
      if (*p == '"') {
        for (size_t i = 0; i <= backslashes; ++i) *q++ = '\\';
      }
      backslashes = 0;
    }
    *q++ = *p;
  }
  for (size_t i = 0; i < backslashes; ++i) *q++ = '\\';
  *q++ = '"';
  *q = '\0';
  return quoted;
}

int run_editor(char* const* argv) {
  int count = 0;
  while (argv[count] != nullptr) ++count;
  char** quoted = (char**)calloc((size_t)count + 1, sizeof(char*));
  if (quoted == nullptr) return -1;
  int ok = 1;
  for (int i = 0; i < count && ok; ++i) {
    quoted[i] = quote_argument(argv[i]);
    ok = quoted[i] != nullptr;
  }
  intptr_t status = -1;
  if (ok) {
    fflush(stdout);
    fflush(stderr);
    void (*previous)(int) = signal(SIGINT, SIG_IGN);
    status = _spawnvp(_P_WAIT, argv[0], quoted);
    signal(SIGINT, previous);
    if (status < 0)
      fprintf(stderr, "qj: %s: unable to run the editor.\n", argv[0]);
  }
  for (int i = 0; i < count; ++i) free(quoted[i]);
  free(quoted);
  return status < 0 ? -1 : (int)status;
}

int file_stamp(const char* name, FileStamp* stamp) {
  struct _stat64 status;
  if (_stat64(name, &status) != 0) return 0;
  stamp->size = status.st_size;
  stamp->seconds = status.st_mtime;
  stamp->nanoseconds = 0;
  return 1;
}

const char* default_editor() { return "notepad"; }

#else

const char* make_edit_temporary() {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  char name[sizeof temporary_name];
  int n = snprintf(name, sizeof name, "%s%sqj-XXXXXX.qjt", folder,
                   folder[strlen(folder) - 1] == '/' ? "" : "/");
  if (n < 0 || (size_t)n >= sizeof name) return nullptr;
  install_cleanup();
  // Made and noted with the signals held off: one in between would leave
  // the file behind. mkstemps makes it with mode 0600, whatever the umask.
  SignalHold hold;
  hold_signals(&hold);
  int fd = mkstemps(name, 4);
  if (fd >= 0) {
    strcpy(temporary_name, name);
    note_temporary();
  }
  release_signals(&hold);
  if (fd < 0) return nullptr;
  close(fd);
  return temporary_name;
}

extern char** environ;

// The file that execvp would run for `name`: itself when it holds a "/",
// else the first executable of that name in PATH. Stored in `path`; 0 when
// there is none.
static int find_in_path(const char* name, char* path, size_t size) {
  if (strchr(name, '/') != nullptr)
    return snprintf(path, size, "%s", name) < (int)size;
  const char* folders = getenv("PATH");
  if (folders == nullptr) folders = "/bin:/usr/bin";
  for (const char* p = folders;; ++p) {
    const char* end = strchr(p, ':');
    size_t n = end != nullptr ? (size_t)(end - p) : strlen(p);
    // An empty entry is the current folder.
    int length = n == 0 ? snprintf(path, size, "%s", name)
                        : snprintf(path, size, "%.*s/%s", (int)n, p, name);
    if (length >= 0 && (size_t)length < size && access(path, X_OK) == 0)
      return 1;
    if (end == nullptr) return 0;
    p = end;
  }
}

// Starts argv[0] as execvp would: found in PATH, and a file that is no
// program of the system's (a script without "#!") run by /bin/sh. The child
// takes Ctrl-C and Ctrl-\ back as their defaults. Returns posix_spawn's
// error, or 0.
static int start_editor(pid_t* child, char* const* argv) {
  posix_spawnattr_t attributes;
  int error = posix_spawnattr_init(&attributes);
  if (error != 0) return error;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  error = posix_spawnp(child, argv[0], nullptr, &attributes, argv, environ);
  char path[4096];
  if (error == ENOEXEC && find_in_path(argv[0], path, sizeof path)) {
    int count = 0;
    while (argv[count] != nullptr) ++count;
    char** shell_argv = (char**)calloc((size_t)count + 2, sizeof(char*));
    if (shell_argv == nullptr) {
      error = ENOMEM;
    } else {
      char shell[] = "sh";
      shell_argv[0] = shell;
      shell_argv[1] = path;
      for (int i = 1; i < count; ++i) shell_argv[i + 1] = argv[i];
      error = posix_spawn(child, "/bin/sh", nullptr, &attributes, shell_argv,
                          environ);
      free(shell_argv);
    }
  }
  posix_spawnattr_destroy(&attributes);
  return error;
}

int run_editor(char* const* argv) {
  fflush(stdout);
  fflush(stderr);
  // The terminal sends Ctrl-C to the editor and to qj: the editor's it is.
  // qj stops listening before the editor starts, so that a Ctrl-C as soon
  // as it runs cannot end qj either.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_interrupt, old_quit;
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t child = -1;
  if (start_editor(&child, argv) != 0) {
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    fprintf(stderr, "qj: %s: unable to run the editor.\n", argv[0]);
    return -1;
  }
  end_on_signal((long)child);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  end_on_signal(0);
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (got < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int file_stamp(const char* name, FileStamp* stamp) {
  struct stat status;
  if (stat(name, &status) != 0) return 0;
  stamp->size = (int64_t)status.st_size;
  stamp->seconds = (int64_t)status.st_mtime;
#ifdef __APPLE__
  stamp->nanoseconds = (int64_t)status.st_mtimespec.tv_nsec;
#else
  stamp->nanoseconds = (int64_t)status.st_mtim.tv_nsec;
#endif
  return 1;
}

const char* default_editor() { return "vi"; }

#endif

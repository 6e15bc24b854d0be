#include "platform/dos/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/command_line.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/text_reader.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"


namespace qv::dos {

namespace {

// A batch that calls batches: DOS would run out of memory long before this.
constexpr int MAX_BATCH_DEPTH = 8;

// The host directory of the current DOS directory, opened for the child to enter: the line
// runs there or not at all. O_PATH needs search permission only, as chdir does.
DosStatus open_current_dir(int& fd) {
  std::string host;
  if (DosStatus s = dos_host_path(".", host)) return s;
  // A directory inside a disk image exists only inside this program.
  if (host_path_is_mounted(host)) return dos_fail(DOSERR_NOT_SUPPORTED, host);
  fd = ::open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return dos_fail(e == EACCES ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND, host, e);
  }
  return DOS_OK;
}

// What the child reports through the close-on-exec pipe when it cannot start the program.
struct ChildFailure {
  int step;  // 0 entering the directory, 1 exec
  int err;
};

// fork + exec in the current directory, with the parent ignoring the keyboard signals
// meanwhile, as system() does. A child that cannot enter the directory or start the program
// says so through a pipe that closes on a successful exec, so that failure is told apart from
// a program that ran and failed.
DosStatus spawn_and_wait(const std::vector<std::string>& argv, int& exit_status,
                         bool clear_screen = false) {
  int dir_fd = -1;
  if (DosStatus s = open_current_dir(dir_fd)) return s;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(dir_fd);
    return dos_fail(DOSERR_TOO_MANY_OPEN_FILES, argv[0], e);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  struct sigaction ignore{}, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    ChildFailure f{0, 0};
    if (fchdir(dir_fd) == 0) {
      f.step = 1;
      // The interactive interpreter starts at the top of a cleared screen, as on a machine
      // whose screen was handed over blank; the scroll-back keeps what was there.
      static constexpr char CLEAR[] = "\x1b[H\x1b[2J";
      if (clear_screen && isatty(STDOUT_FILENO)) {
        [[maybe_unused]] ssize_t w = ::write(STDOUT_FILENO, CLEAR, sizeof CLEAR - 1);
      }
      execv(args[0], args.data());
    }
    f.err = errno;
    [[maybe_unused]] ssize_t n = ::write(report[1], &f, sizeof f);
    _exit(127);
  }
  int fork_errno = errno;
  ::close(report[1]);
  ::close(dir_fd);
  DosStatus result = DOS_OK;
  if (pid < 0) {
    result = dos_fail(DOSERR_NO_MEMORY, argv[0], fork_errno);
  } else {
    ChildFailure f{};
    ssize_t got;
    while ((got = ::read(report[0], &f, sizeof f)) < 0 && errno == EINTR) {
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof f)) {
      result = f.step == 0 ? dos_fail(f.err == EACCES ? DOSERR_ACCESS_DENIED
                                                      : DOSERR_PATH_NOT_FOUND,
                                      ".", f.err)
                           : dos_fail(DOSERR_FILE_NOT_FOUND, argv[0], f.err);
    } else {
      exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
    }
  }
  ::close(report[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string host_shell() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && comspec[0] == '/' && executable(comspec)) return comspec;
  return "/bin/sh";
}

DosStatus run_line(std::string_view dos_line, int& exit_status, int depth,
                   std::string_view chosen);

// Runs a batch file line by line, as COMMAND.COM does: "@" hides a line (there is no echo
// here anyway), ECHO OFF/ON and REM do nothing, every other line runs as a command line. The
// status is that of the last command.
DosStatus run_batch(const std::string& path, bool host, int& exit_status, int depth) {
  if (depth >= MAX_BATCH_DEPTH) return dos_fail(DOSERR_NO_MEMORY, path);
  DosTextReader reader;
  if (DosStatus s = host ? reader.open_host(path) : reader.open(path)) return s;
  std::string line;
  exit_status = 0;
  while (reader.read_line(line)) {
    std::string_view l = line;
    while (!l.empty() && (l[0] == ' ' || l[0] == '\t' || l[0] == '@')) l.remove_prefix(1);
    if (l.empty() || l[0] == ':') continue;
    std::vector<std::string> words;
    if (simple_command_words(l, words) && !words.empty()) {
      if (iequals(words[0], "REM")) continue;
      if (iequals(words[0], "ECHO") && words.size() == 2 &&
          (iequals(words[1], "OFF") || iequals(words[1], "ON")))
        continue;
    } else if (l.size() >= 4 && iequals(l.substr(0, 4), "REM ")) {
      continue;
    }
    if (DosStatus s = run_line(l, exit_status, depth + 1, {})) return s;
  }
  return reader.status();
}

DosStatus run_line(std::string_view dos_line, int& exit_status, int depth,
                   std::string_view chosen) {
  // A line that is only the name of a batch file runs the batch here.
  std::vector<std::string> words;
  if (simple_command_words(dos_line, words)) {
    if (words.empty()) {
      exit_status = 0;
      return DOS_OK;
    }
    const std::string& w = words[0];
    if (ends_with_bat(w)) {
      Resolved r;
      std::string host;
      if (host_word(w, host)) return run_batch(host, true, exit_status, depth);
      // A bare batch name runs the current directory's batch only when the user chose it.
      bool bare = w.find('\\') == std::string::npos && w.find('/') == std::string::npos &&
                  !(w.size() >= 2 && w[1] == ':');
      if ((!bare || names_chosen_program(w, chosen)) && resolve_dos_path(w, r) == DOS_OK &&
          r.exists) {
        return run_batch(w, false, exit_status, depth);
      }
    }
  }
  std::string host_line;
  if (DosStatus s = translate_line(dos_line, host_line, chosen)) return dos_fail(s, dos_line);
  std::string sh = host_shell();
  if (!executable(sh)) return dos_fail(DOSERR_FILE_NOT_FOUND, sh);
  return spawn_and_wait({sh, "-c", host_line}, exit_status);
}

}  // namespace

DosStatus translate_command_line(std::string_view dos_line, std::string& host_line,
                                 const CommandOptions& options) {
  return translate_line(dos_line, host_line, options.chosen_program);
}

DosStatus dos_run_command(std::string_view dos_line, int& exit_status,
                          const CommandOptions& options) {
  return run_line(dos_line, exit_status, 0, options.chosen_program);
}

bool dos_program_on_path(std::string_view name) {
  std::string host;
  bool relative_hit = false;
  return find_in_path(name, host, relative_hit) == DOS_OK;
}

DosStatus dos_run_shell(int& exit_status) {
  const char* shell = std::getenv("SHELL");
  std::string sh = shell != nullptr && shell[0] == '/' && executable(shell) ? shell : "/bin/sh";
  return spawn_and_wait({sh}, exit_status, true);
}

}  // namespace qv::dos

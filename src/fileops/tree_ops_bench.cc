// Figures of the tree operations: a tree of 10,000 small files in 1,000 directories copied by
// the directory copy (copy_tree_into) and by `cp -a`, and deleted by the tree removal
// (remove_tree) and by `rm -rf`, side by side, with the system calls each makes per copied file.
//
//   build/src/fileops/qv_tree_ops_bench [directory]
//
// The directory (default: the temporary directory) decides the file system measured. Each
// operation runs three times, alternating with the other program; the best run of each is
// compared. The system calls are counted in a separate run, under ptrace, so that the count
// does not slow the timed runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "console/harness.h"
#include "fileops/file_commands.h"
#include "platform/dos/drives.h"

namespace fs = std::filesystem;

namespace {

constexpr int TOP_DIRS = 10, SUB_DIRS = 99, FILES_PER_DIR = 10;
constexpr int DIRS = TOP_DIRS * (1 + SUB_DIRS);  // 1,000
constexpr int FILES = DIRS * FILES_PER_DIR;      // 10,000

// <chrono> does not build with the Shift-JIS execution character set.
double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void fill_dir(const std::string& dir, int seed) {
  fs::create_directories(dir);
  for (int f = 0; f < FILES_PER_DIR; ++f) {
    const std::string path = dir + "/FILE" + std::to_string(f) + ".TXT";
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) continue;
    std::string text(200 + (seed * 37 + f * 101) % 1800, static_cast<char>('a' + f));
    if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
    ::close(fd);
  }
}

void make_tree(const std::string& root) {
  int seed = 0;
  for (int t = 0; t < TOP_DIRS; ++t) {
    const std::string top = root + "/TOP" + std::to_string(t);
    fill_dir(top, seed++);
    for (int s = 0; s < SUB_DIRS; ++s) fill_dir(top + "/SUB" + std::to_string(s), seed++);
  }
}

size_t count_files(const std::string& root) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    n += it->is_regular_file() ? 1 : 0;
  return n;
}

double timed(const std::function<void()>& f) {
  ::sync();
  const double t0 = now_ms();
  f();
  return now_ms() - t0;
}

int run_shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// The system calls `body` makes, counted by a tracing parent: the child stops itself before and
// after, and only what lies between is counted. -1 when tracing is not permitted.
long count_syscalls(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    raise(SIGSTOP);
    body();
    raise(SIGSTOP);
    _exit(0);
  }
  int st = 0;
  if (waitpid(child, &st, 0) < 0 || !WIFSTOPPED(st)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
  long stops = 0;
  bool counting = true;
  for (;;) {
    ptrace(counting ? PTRACE_SYSCALL : PTRACE_CONT, child, nullptr, nullptr);
    if (waitpid(child, &st, 0) < 0 || WIFEXITED(st) || WIFSIGNALED(st)) break;
    if (WIFSTOPPED(st) && WSTOPSIG(st) == (SIGTRAP | 0x80)) {
      ++stops;
    } else if (WIFSTOPPED(st) && WSTOPSIG(st) == SIGSTOP && counting) {
      counting = false;  // the second stop: the body is done
    }
  }
  return stops / 2;
}

// The system calls of an outside program from its start (the start-up itself included).
long count_program_syscalls(const char* const argv[]) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    raise(SIGSTOP);
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int st = 0;
  if (waitpid(child, &st, 0) < 0 || !WIFSTOPPED(st)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
  long stops = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    if (waitpid(child, &st, 0) < 0 || WIFEXITED(st) || WIFSIGNALED(st)) break;
    if (WIFSTOPPED(st) && WSTOPSIG(st) == (SIGTRAP | 0x80)) ++stops;
  }
  return stops / 2;
}

const char* met(bool ok) { return ok ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
  using namespace qv;
  const std::string base = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  std::string tmpl = base + "/qvtreebenchXXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = tmpl;
  std::printf("making a tree of %d small files in %d directories in %s ...\n", FILES, DIRS, root.c_str());
  make_tree(root + "/SRC");
  fs::create_directories(root + "/QV");

  console_testing::start_machine({.cols = 80, .rows = 25});
  dos::DriveConfig c;
  c.letter = 'C';
  c.host_root = root;
  dos::dos_install_drives({c});
  dos::dos_chdir("C:\\");

  const std::string cp_cmd = "cp -a '" + root + "/SRC' '" + root + "/CP'";
  const std::string rm_cmd = "rm -rf '" + root + "/CP'";
  auto qv_copy = [] {
    dos::dos_chdir("C:\\");
    copy_tree_into("SRC", "C:\\QV\\");
  };
  auto qv_delete = [] {
    dos::dos_chdir("C:\\QV");
    remove_tree("SRC");
    dos::dos_chdir("C:\\");
  };

  double best_qv_copy = 1e18, best_cp = 1e18, best_qv_del = 1e18, best_rm = 1e18;
  bool copied_whole = true, deleted_whole = true;
  for (int run = 0; run < 3; ++run) {
    best_cp = std::min(best_cp, timed([&] { run_shell(cp_cmd); }));
    best_qv_copy = std::min(best_qv_copy, timed(qv_copy));
    copied_whole = copied_whole && count_files(root + "/QV/SRC") == static_cast<size_t>(FILES);
    best_rm = std::min(best_rm, timed([&] { run_shell(rm_cmd); }));
    best_qv_del = std::min(best_qv_del, timed(qv_delete));
    deleted_whole = deleted_whole && !fs::exists(root + "/QV/SRC");
  }

  // The system calls, counted once each.
  const long qv_copy_calls = count_syscalls(qv_copy);
  const char* cp_argv[] = {"cp", "-a", nullptr, nullptr, nullptr};
  const std::string src = root + "/SRC", dst = root + "/CP";
  cp_argv[2] = src.c_str();
  cp_argv[3] = dst.c_str();
  const long cp_calls = count_program_syscalls(cp_argv);
  const long qv_del_calls = count_syscalls(qv_delete);
  const char* rm_argv[] = {"rm", "-rf", dst.c_str(), nullptr};
  const long rm_calls = count_program_syscalls(rm_argv);

  const double copy_ratio = best_qv_copy / best_cp, del_ratio = best_qv_del / best_rm;
  const double per_file = qv_copy_calls > 0 ? static_cast<double>(qv_copy_calls) / FILES : -1;
  std::printf("directory copy of %d files in %d directories: QV %.0f ms, cp -a %.0f ms: %.2f x cp -a (goal <= 1.3)%s\n",
              FILES, DIRS, best_qv_copy, best_cp, copy_ratio, copied_whole ? "" : " INCOMPLETE COPY");
  std::printf("tree removal of the same: QV %.0f ms, rm -rf %.0f ms: %.2f x rm -rf (goal <= 1.3)%s\n", best_qv_del,
              best_rm, del_ratio, deleted_whole ? "" : " TREE LEFT");
  std::printf("system calls: copy QV %ld (%.1f per file), cp -a %ld (%.1f per file); removal QV %ld, rm -rf %ld\n",
              qv_copy_calls, per_file, cp_calls, cp_calls > 0 ? static_cast<double>(cp_calls) / FILES : -1.0,
              qv_del_calls, rm_calls);
  std::printf("RESULT tree copy, 10,000 files in 1,000 directories (x cp -a) | %.2f | cp -a 1.00 | <= 1.3 | %s\n",
              copy_ratio, met(copy_ratio <= 1.3 && copied_whole));
  std::printf("RESULT tree removal, 10,000 files in 1,000 directories (x rm -rf) | %.2f | rm -rf 1.00 | <= 1.3 | %s\n",
              del_ratio, met(del_ratio <= 1.3 && deleted_whole));
  std::printf("RESULT system calls per file of the tree copy | %.1f | cp -a %.1f | <= 20 | %s\n", per_file,
              cp_calls > 0 ? static_cast<double>(cp_calls) / FILES : -1.0, met(per_file > 0 && per_file <= 20));

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

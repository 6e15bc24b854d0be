// Listing speed of the directory search against `ls -f -l` on the same directories: 30,000
// files with 8.3 names, and 30,000 files where a third of the names need aliases. Prints the
// figures; the goal is to stay within 1.5 times the time of ls.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/names.h"

using namespace qv::dos;

namespace {

constexpr int FILES = 30000;
constexpr int ROUNDS = 7;

// <chrono> does not compile with the Shift-JIS execution charset; the clock is read directly.
double now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_ls(const std::string& dir) {
  std::vector<double> t;
  for (int r = 0; r < ROUNDS; ++r) {
    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execlp("ls", "ls", "-f", "-l", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
    t.push_back(now_ms() - start);
  }
  return median(t);
}

double time_find(const std::string& pattern, int& count) {
  std::vector<double> t;
  for (int r = 0; r < ROUNDS; ++r) {
    double start = now_ms();
    FindData fd;
    count = 0;
    for (DosStatus s = dos_find_first(pattern, 0x3F, fd); s == DOS_OK; s = dos_find_next(fd))
      ++count;
    t.push_back(now_ms() - start);
  }
  return median(t);
}

std::string file_name(int i, bool with_long_names) {
  char name[64];
  if (with_long_names && i % 3 == 0)
    std::snprintf(name, sizeof name, "long file name %05d.text", i);
  else
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
  return name;
}

// The DOS names of a directory's host names alone (no file system): in the order a host lists
// them, the host's hash order, here a fixed shuffle.
double time_name_table(bool with_long_names) {
  NameList names;
  std::vector<int> order(FILES);
  for (int i = 0; i < FILES; ++i) order[i] = static_cast<int>((i * 7919L) % FILES);
  for (int i : order) names.push_back(file_name(i, with_long_names));
  std::vector<double> t;
  for (int r = 0; r < ROUNDS; ++r) {
    double start = now_ms();
    NameTable table(names);
    t.push_back(now_ms() - start);
    if (table.size() != names.size()) return -1;
  }
  return median(t);
}

void make_files(const std::string& dir, bool with_long_names) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < FILES; ++i) {
    const std::string n = file_name(i, with_long_names);
    const char* name = n.c_str();
    int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) {
      if (write(fd, name, 8) < 0) {
      }
      close(fd);
    }
  }
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench.XXXXXX").string();
  std::string root = mkdtemp(tmpl.data());
  make_files(root + "/short", false);
  make_files(root + "/mixed", true);
  std::vector<DriveConfig> map(1);
  map[0].letter = 'C';
  map[0].host_root = root;
  dos_install_drives(map);
  // Let the directories' times settle, so that the name cache trusts them.
  usleep(100000);

  std::printf("%-40s %10s %10s %8s\n", "directory (30,000 files)", "ls -f -l", "find", "ratio");
  for (const char* d : {"short", "mixed"}) {
    std::string dir = root + "/" + d;
    double ls = time_ls(dir);
    int count = 0;
    double find = time_find(std::string("C:\\") + d + "\\*.*", count);
    std::printf("%-40s %8.1fms %8.1fms %7.2fx  (%d entries)\n",
                std::string(d) == "short" ? "8.3 names" : "a third needs aliases", ls, find,
                find / ls, count);
    std::printf("RESULT directory search, 30,000 %s (ms) | %.1f | ls -f -l %.1f | <= 1.5 x ls | %s\n",
                std::string(d) == "short" ? "8.3 names" : "names, a third aliased", find, ls,
                find <= 1.5 * ls ? "met" : "NOT MET");
    // Naming the entries is part of the search; it must cost well below the listing itself.
    const double table = time_name_table(std::string(d) == "mixed");
    std::printf("%-40s %8.1fms %8.1fms %7.2fx\n", "  of which the 8.3 name table", ls, table, table / ls);
    std::printf("RESULT 8.3 name table, 30,000 %s (ms) | %.1f | ls -f -l %.1f | <= 0.1 x ls | %s\n",
                std::string(d) == "short" ? "8.3 names" : "names, a third aliased", table, ls,
                table >= 0 && table <= 0.1 * ls ? "met" : "NOT MET");
  }
  // Creating files in a large directory: each creation changes the directory, so the next
  // lookup there reads its names again.
  {
    constexpr int NEW_FILES = 200;
    double start = now_ms();
    for (int i = 0; i < NEW_FILES; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "C:\\mixed\\N%07d.NEW", i);
      DosHandle h;
      if (dos_create(name, 0, h) == DOS_OK) dos_close(h);
    }
    double ms = now_ms() - start;
    std::printf("%-40s %8.2fms per file (%d files)\n", "create in the aliased directory",
                ms / NEW_FILES, NEW_FILES);
  }
  // The size of the file a copy is about to replace, asked for each file it writes.
  {
    constexpr int LOOKUPS = 1000;
    double start = now_ms();
    int found = 0;
    for (int i = 0; i < LOOKUPS; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "C:\\mixed\\F%07d.TXT", (i * 7 + 1) % FILES);
      FindData fd;
      if (dos_find_first(name, 0x3F, fd) == DOS_OK) ++found;
    }
    double ms = now_ms() - start;
    std::printf("%-40s %8.3fms per name (%d found)\n", "find first of one name, same directory",
                ms / LOOKUPS, found);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

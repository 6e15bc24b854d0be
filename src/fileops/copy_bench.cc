// Figures of the copy engine: a 1 GiB file copied by copy_file against `cp` on the same file
// system, and a 1 GiB file moved within one file system by move_file.
//
//   build/src/fileops/qv_copy_bench [directory] [MiB]
//   build/src/fileops/qv_copy_bench --small N [directory]
//
// --image copies 200 and 1,000 small files into a disk image beside mcopy (also done after the
// 1 GiB copy); with QV_BENCH_EACH set, each run's time and its parts go to stderr.
// --small copies N marked files of 100 bytes with the Copy command (the way a user does:
// destination typed, each file shown on the message line) and prints the time per file beside
// cp -a's. The default run does that too, and counts the system calls per small file: it runs
// itself under strace (where installed) and counts the calls between the two getppid calls that
// mark the command's start and end.
// The directory (default: the temporary directory) decides the file system measured. Each copy
// runs three times, alternating with cp; the best run of each is compared.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/harness.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/image/disk.h"
#include "platform/image/image_fs.h"

namespace fs = std::filesystem;

namespace {

// <chrono> does not build with the Shift-JIS execution character set.
double now_ms() {
  // The monotonic clock does not follow changes to the time of day, so differences stay true. 2 s
  // and 500000000 ns give 2500.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool make_file(const std::string& path, uint64_t bytes) {
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  // 1 << 18 words of four bytes make a block of 1 MiB.
  std::vector<uint32_t> block(1 << 18);
  uint32_t x = 12345;
  for (uint64_t done = 0; done < bytes;) {
    // Blocks are refilled from a sequence with a fixed start, so every run writes the same
    // contents and the file is not a run of zeros.
    for (auto& w : block) w = x = x * 1664525u + 1013904223u;
    size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - done, block.size() * 4));
    // The last block may be cut to the bytes left; a short write counts as a failure.
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  return true;
}

// N small marked files copied by the Copy command from C:\ to D:\ (two directories of one file
// system).
int small_files(int n, const std::string& base, bool traced) {
  using namespace qv;
  std::string tmpl = base + "/qvsmallbenchXXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = tmpl;
  fs::create_directories(root + "/SRC");
  fs::create_directories(root + "/OUT");
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/SRC/F%05d.TXT", i);
    FILE* f = std::fopen((root + name).c_str(), "wb");
    if (!f) return 1;
    std::fputs(std::string(100, 'x').c_str(), f);
    std::fclose(f);
  }
  // A directory that was not changed a moment ago, as a user's usually is (the DOS services
  // read a directory changed within the last instant again at every look).
  {
    struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, (root + "/SRC").c_str(), old, 0);
  }
  console_testing::start_machine({.cols = 80, .rows = 25});
  if (!file_table().entries && table_alloc() != 0) return 1;
  layout_panel();
  dos::DriveConfig c, d;
  c.letter = 'C';
  c.host_root = root + "/SRC";
  d.letter = 'D';
  d.host_root = root + "/OUT";
  dos::dos_install_drives({c, d});
  dos::dos_chdir("C:\\");
  read_directory();
  FileTable& t = file_table();
  for (int i = 0; i < t.count; ++i)
    if (!t[i].is_directory()) t[i].mark = 1;
  t.marked_count = -2;
  console_testing::push_keys("D:\\\r");
  // getppid marks the command's start and end in a system-call trace (strace -f).
  (void)getppid();
  const double t0 = now_ms();
  cmd_copy();
  const double ms = now_ms() - t0;
  (void)getppid();
  int copied = 0;
  for (auto& e : fs::directory_iterator(root + "/OUT")) copied += e.is_regular_file() ? 1 : 0;
  std::printf("copy of %d small marked files: %.1f ms, %.1f us per file (%d copied)\n", n, ms,
              n ? ms * 1e3 / n : 0.0, copied);
  if (!traced) {
    // cp -a of the same files beside it.
    const std::string cp_cmd = "cp -a '" + root + "/SRC' '" + root + "/CP'";
    const double c0 = now_ms();
    const bool cp_ok = std::system(cp_cmd.c_str()) == 0;
    const double cp_ms = now_ms() - c0;
    std::printf("RESULT copy of %d small files (us per file) | %.1f | cp -a %.1f | - | %s\n", n,
                n ? ms * 1e3 / n : 0.0, n ? cp_ms * 1e3 / n : 0.0, cp_ok ? "measured" : "cp failed");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return copied == n ? 0 : 1;
}

// The system calls per small file of the Copy command: this program run again under strace,
// counting the calls between the two marks.
void count_calls_per_small_file(const std::string& base) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::printf("RESULT system calls per small file copied | - | - | <= 20 | strace missing (apt-get install strace)\n");
    return;
  }
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return;
  self[len] = 0;
  const std::string log = base + "/qvcopybench-strace.log";
  const int n = 300;
  const std::string cmd = "strace -f -qq -o '" + log + "' '" + self + "' --small-traced " + std::to_string(n) +
                          " '" + base + "' >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::printf("RESULT system calls per small file copied | - | - | <= 20 | the traced run failed\n");
    return;
  }
  FILE* f = std::fopen(log.c_str(), "r");
  if (!f) return;
  char line[1024];
  int marks = 0;
  long calls = 0, stats = 0, statfs_calls = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strstr(line, "getppid()")) {
      if (++marks == 2) break;
      continue;
    }
    if (marks != 1 || std::strstr(line, "resumed>")) continue;
    ++calls;
    if (std::strstr(line, "statfs(")) {
      ++statfs_calls;
    } else if (std::strstr(line, "stat")) {
      ++stats;
    }
  }
  std::fclose(f);
  std::remove(log.c_str());
  const double per = static_cast<double>(calls) / n;
  std::printf("system calls per small file copied: %.1f (stat %.1f, statfs %.1f)\n", per,
              static_cast<double>(stats) / n, static_cast<double>(statfs_calls) / n);
  std::printf("RESULT system calls per small file copied | %.1f | - | <= 20 | %s\n", per,
              per <= 20 ? "met" : "NOT MET");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int sh(const std::string& cmd) { return std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str()); }

// N host files of 100 to 8,000 bytes copied with the Copy command into a directory of a 64 MB
// FAT16 image, beside mcopy of the same files into the same kind of image. QV is timed from
// opening the image to closing it (everything written into the image file), mcopy as the
// process the shell starts. QV's figure leaves out the host's sync of the closed image, which a
// helper thread makes while the user goes on (mcopy makes none): it is printed on its own, and
// both programs start each run with every earlier write on the disk (sync), so that neither is
// timed while the other's writes go out.
void image_small_files(int n, const std::string& base) {
  using namespace qv;
  if (sh("command -v mcopy && command -v mkfs.fat") != 0) {
    std::printf("RESULT image: copy %d files of 100-8,000 bytes in (ms) | - | mtools missing | <= mcopy | NOT MET\n", n);
    return;
  }
  std::string tmpl = base + "/qvimagesmallXXXXXX";
  if (!mkdtemp(tmpl.data())) return;
  const std::string root = tmpl;
  fs::create_directories(root + "/SRC");
  unsigned seed = 12345;
  const std::string data(8000, 'q');
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    char name[32];
    std::snprintf(name, sizeof name, "/SRC/S%05d.DAT", i);
    FILE* f = std::fopen((root + name).c_str(), "wb");
    if (!f) return;
    std::fwrite(data.data(), 1, 100 + (seed >> 8) % 7901, f);
    std::fclose(f);
  }
  const std::string img = root + "/hd.img";
  const std::string fresh = "rm -f " + img + " && mkfs.fat -C -F 16 " + img + " 65536 && mmd -i " + img + " ::/IN";
  dos::set_image_mounter(&image::mount_image_for_dos);
  console_testing::start_machine({.cols = 80, .rows = 25});
  if (!file_table().entries && table_alloc() != 0) return;
  layout_panel();
  std::vector<double> ours, theirs, synced;
  int copied = 0;
  for (int run = 0; run < 5; ++run) {
    sh(fresh);
    ::sync();
    dos::DriveConfig c, a;
    c.letter = 'C';
    c.host_root = root + "/SRC";
    a.letter = 'A';
    a.host_root = img;
    const double t0 = now_ms();
    dos::dos_install_drives({a, c});
    const double t_inst = now_ms();
    dos::dos_chdir("C:\\");
    read_directory();
    const double t_read = now_ms();
    FileTable& t = file_table();
    for (int i = 0; i < t.count; ++i)
      if (!t[i].is_directory()) t[i].mark = 1;
    t.marked_count = -2;
    console_testing::push_keys("A:\\IN\r");
    cmd_copy();
    const double t_copy = now_ms();
    dos::dos_install_drives(dos::default_drive_map());  // closes the image: all in the file
    const double t_closed = now_ms();
    ours.push_back(t_closed - t0);
    if (!image::finish_image_syncs().empty()) std::fprintf(stderr, "the host's sync of the image failed\n");
    synced.push_back(now_ms() - t_closed);
    if (getenv("QV_BENCH_EACH")) std::fprintf(stderr, "run %d: %.1f ms (install %.1f, read %.1f, copy %.1f, close %.1f; then the host's sync %.1f)\n", run, ours.back(), t_inst - t0, t_read - t_inst, t_copy - t_read, t_closed - t_copy, synced.back());
    copied = 0;
    FILE* p = popen(("mdir -b -i " + img + " ::/IN 2>/dev/null").c_str(), "r");
    char line[256];
    while (p && std::fgets(line, sizeof line, p)) ++copied;
    if (p) pclose(p);
    sh(fresh);
    ::sync();
    const double t1 = now_ms();
    sh("mcopy -i " + img + " " + root + "/SRC/* ::/IN/");
    theirs.push_back(now_ms() - t1);
  }
  std::printf("copy %d files of 100-8,000 bytes into an image, median of 5: Copy %.1f ms, mcopy %.1f ms (%d copied); "
              "then the host's sync of the image in the background %.1f ms (not in Copy's figure)\n",
              n, median(ours), median(theirs), copied, median(synced));
  std::printf("RESULT image: copy %d files of 100-8,000 bytes in (ms) | %.1f | mcopy %.1f | <= mcopy | %s\n", n,
              median(ours), median(theirs), copied == n && median(ours) <= median(theirs) ? "met" : "NOT MET");
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv;
  if (argc > 2 && (std::string(argv[1]) == "--small" || std::string(argv[1]) == "--small-traced"))
    return small_files(std::atoi(argv[2]), argc > 3 ? argv[3] : fs::temp_directory_path().string(),
                       std::string(argv[1]) == "--small-traced");
  if (argc > 1 && std::string(argv[1]) == "--image") {
    for (int n : {200, 1000}) image_small_files(n, fs::temp_directory_path().string());
    return 0;
  }
  const std::string base = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  if (small_files(2000, base, false) != 0) std::fprintf(stderr, "the copy of small files failed\n");
  count_calls_per_small_file(base);
  std::string tmpl = base + "/qvcopybenchXXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = tmpl;
  fs::create_directories(root + "/OUT");
  fs::create_directories(root + "/MOVED");
  const uint64_t bytes = mib << 20;
  std::printf("creating a %llu MiB file in %s ...\n", static_cast<unsigned long long>(mib), root.c_str());
  if (!make_file(root + "/BIG.BIN", bytes)) {
    std::fprintf(stderr, "cannot write the test file\n");
    fs::remove_all(root);
    return 1;
  }

  console_testing::start_machine({.cols = 80, .rows = 25});
  dos::DriveConfig c;
  c.letter = 'C';
  c.host_root = root;
  dos::dos_install_drives({c});
  dos::dos_chdir("C:\\");

  double best_qv = 1e18, best_cp = 1e18;
  const std::string cp_cmd = "cp '" + root + "/BIG.BIN' '" + root + "/CP.BIN'";
  for (int run = 0; run < 3; ++run) {
    fs::remove(root + "/CP.BIN");
    fs::remove(root + "/OUT/BIG.BIN");
    ::sync();
    double t0 = now_ms();
    if (std::system(cp_cmd.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    best_cp = std::min(best_cp, now_ms() - t0);
    ::sync();
    t0 = now_ms();
    int16_t r = copy_file("C:\\BIG.BIN", "C:\\OUT\\BIG.BIN");
    best_qv = std::min(best_qv, now_ms() - t0);
    if (r != COPY_OK) std::fprintf(stderr, "copy_file failed: %d\n", r);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("copy %llu MiB: copy_file %.0f ms (%.0f MB/s), cp %.0f ms (%.0f MB/s): %.2f of cp's throughput (goal >= 0.90)\n",
              static_cast<unsigned long long>(mib), best_qv, mb / best_qv * 1e3, best_cp, mb / best_cp * 1e3,
              best_cp / best_qv);
  std::printf("RESULT copy %llu MiB, share of cp's throughput | %.2f | cp 1.00 | >= 0.90 | %s\n",
              static_cast<unsigned long long>(mib), best_cp / best_qv,
              best_cp / best_qv >= 0.90 ? "met" : "NOT MET");

  fs::remove(root + "/CP.BIN");
  double t0 = now_ms();
  int16_t r = move_file("BIG.BIN", "C:\\MOVED\\");
  const double move_ms = now_ms() - t0;
  std::printf("move %llu MiB within one file system: %.3f ms (goal < 10 ms)%s\n",
              static_cast<unsigned long long>(mib), move_ms, r == 0 ? "" : " FAILED");
  std::printf("RESULT move %llu MiB within one file system (ms) | %.3f | - | < 10 | %s\n",
              static_cast<unsigned long long>(mib), move_ms, r == 0 && move_ms < 10 ? "met" : "NOT MET");

  std::error_code ec;
  fs::remove_all(root, ec);
  // The small files into an image in a process of their own: the Copy command there meets a
  // destination prompt that has not been used yet.
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len > 0) {
    self[len] = 0;
    std::fflush(stdout);
    if (std::system(("'" + std::string(self) + "' --image").c_str()) != 0)
      std::fprintf(stderr, "the copy of small files into an image failed\n");
  }
  return 0;
}

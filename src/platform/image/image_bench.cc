// Disk images against mtools, in one run: copying a 1 MB file into a floppy image, and listing
// a directory of 1,000 entries inside a hard-disk image. Prints medians of several rounds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/image/image_fs.h"

using namespace qv;

namespace {

int sh(const std::string& cmd) {
  // The braces group the whole command, so the redirection silences every part of an && chain and
  // not just its last command. The result is the exit status, or -1 when the shell did not exit
  // normally.
  int st = std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// <chrono> does not build with the Shift-JIS execution character set.
double now_ms() {
  timespec t;
  // The monotonic clock does not jump when the wall clock is set, so differences stay valid as
  // durations.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double ms_since(double t) { return now_ms() - t; }

// Takes the samples by value, so sorting leaves the caller's vector in its order. With 7 rounds it
// picks index 3, the middle one; an even count would give the upper of the two middle values. The
// vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Replaces the whole drive map: the image becomes A: and the host directory C:, so a copy reads
// and writes through the same DOS services.
void install(const std::string& dir, const std::string& a_image) {
  std::vector<dos::DriveConfig> map(2);
  map[0].letter = 'A';
  map[0].host_root = a_image;
  map[1].letter = 'C';
  map[1].host_root = dir;
  dos::dos_install_drives(map);
}

bool copy_in(const char* from, const char* to) {
  dos::DosHandle in, out;
  if (dos::dos_open(from, 0, in) != 0) return false;
  if (dos::dos_create(to, 0, out) != 0) return false;
  // The buffer is 62 KB. If each read fills it, the 1,048,576 bytes take 16 full blocks and a last
  // one of 32,768, then a read of 0 bytes ends the loop.
  std::vector<char> buf(63488);
  for (;;) {
    size_t n = 0, w = 0;
    if (dos::dos_read(in, buf.data(), buf.size(), n) != 0) return false;
    if (n == 0) break;
    // DOS can report a full disk as a short count without an error, so the count is checked as
    // well as the status.
    if (dos::dos_write(out, buf.data(), n, w) != 0 || w != n) return false;
  }
  dos::dos_close(in);
  // ImageFs flushes a written file when it is closed, so the status of this close belongs to the
  // result of the copy.
  return dos::dos_close(out) == 0;
}

}  // namespace

int main() {
  if (sh("command -v mcopy && command -v mkfs.fat") != 0) {
    std::printf("image_bench: mtools or dosfstools missing (scripts/deps.sh installs them)\n");
    return 1;
  }
  char tmpl[] = "/tmp/qv_image_bench_XXXXXX";
  // mkdtemp writes the final name over the X's, which is why the template is a writable array.
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  // Registered before the first install that names an image file as a drive's root.
  dos::set_image_mounter(&image::mount_image_for_dos);
  const int rounds = 7;

  // 1 MB into a 1.44 MB floppy.
  std::string fd = dir + "/fd.img";
  sh("head -c 1048576 /dev/urandom > " + dir + "/ONEMEG.BIN");
  std::vector<double> ours, theirs;
  for (int i = 0; i < rounds; ++i) {
    // mkfs.fat -C will not overwrite an existing file, hence the rm. The size is in 1 KB blocks. A
    // fresh image in every round means that no copy meets the clusters of an earlier one.
    sh("rm -f " + fd + " && mkfs.fat -C " + fd + " 1440");
    install(dir, fd);
    double t = now_ms();
    bool ok = copy_in("C:\\ONEMEG.BIN", "A:\\ONEMEG.BIN");
    dos::dos_install_drives(dos::default_drive_map());  // closes the image: flushed
    ours.push_back(ms_since(t));
    if (!ok) std::printf("copy into the image failed\n");
    sh("rm -f " + fd + " && mkfs.fat -C " + fd + " 1440");
    t = now_ms();
    sh("mcopy -i " + fd + " " + dir + "/ONEMEG.BIN ::/");
    theirs.push_back(ms_since(t));
  }
  std::printf("%-44s %10s %10s\n", "", "qv", "mtools");
  std::printf("%-44s %8.2f ms %8.2f ms\n", "copy 1 MB into a 1.44 MB floppy image", median(ours),
              median(theirs));
  std::printf("RESULT image: copy 1 MB into a floppy image (ms) | %.2f | mtools %.2f | <= mtools | %s\n",
              median(ours), median(theirs), median(ours) <= median(theirs) ? "met" : "NOT MET");

  // 1,000 entries in a directory of a 64 MB FAT16 hard-disk image.
  std::string hd = dir + "/hd.img";
  // 65536 blocks of 1 KB make the 64 MB, and -F 16 fixes the FAT type instead of leaving it to the
  // tool.
  sh("mkfs.fat -C -F 16 " + hd + " 65536 && mmd -i " + hd + " ::/MANY");
  install(dir, hd);
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    // The names run from F00000.TXT to F00999.TXT. The full path has 18 characters, so the 16
    // bytes written below as file contents lie within it.
    std::snprintf(name, sizeof name, "A:\\MANY\\F%05d.TXT", i);
    dos::DosHandle h;
    size_t w = 0;
    if (dos::dos_create(name, 0, h) == 0) {
      dos::dos_write(h, name, 16, w);
      dos::dos_close(h);
    }
  }
  // Lets go of the image before timing starts, so that both sides read a finished file and each
  // round opens it anew.
  dos::dos_install_drives(dos::default_drive_map());
  ours.clear();
  theirs.clear();
  size_t listed = 0;
  for (int i = 0; i < rounds; ++i) {
    double t = now_ms();
    install(dir, hd);  // opening the image is part of the listing, as mdir opens it too
    dos::FindData f;
    // Reset in each round, so the figure printed is that of the last round and not a sum over all
    // of them.
    listed = 0;
    for (auto s = dos::dos_find_first("A:\\MANY\\*.*", 0x16, f); s == 0; s = dos::dos_find_next(f))
      ++listed;
    ours.push_back(ms_since(t));
    dos::dos_install_drives(dos::default_drive_map());
    t = now_ms();
    sh("mdir -i " + hd + " ::/MANY");
    theirs.push_back(ms_since(t));
  }
  std::printf("%-44s %8.2f ms %8.2f ms   (%zu entries listed)\n",
              "list 1,000 entries in a hard-disk image", median(ours), median(theirs), listed);
  std::printf("RESULT image: list 1,000 entries (ms) | %.2f | mtools %.2f | <= mtools | %s\n",
              median(ours), median(theirs), median(ours) <= median(theirs) ? "met" : "NOT MET");
  std::printf("(mtools is timed as the process the shell starts, qv in-process: opening the\n"
              " image, the listing or the copy, and closing it with its flush.)\n");
  sh("rm -rf " + dir);
  return 0;
}

// Archives against the host's archivers, on a ZIP file of 10,000 members (100 directories of 100
// files of 200 to 4,000 bytes, made by Info-ZIP's zip): the archive listed as a drive (opened and
// every directory read through the DOS services, as the panel and the tree read it) against
// `unzip -l`, and the archive unpacked in the program against `unzip` and `bsdtar`. Each figure
// is the best of several runs; the host programs are timed as the processes a shell starts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/archive/archive_fs.h"
#include "platform/archive/extract.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;

double best_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    prepare();
    auto t0 = std::chrono::steady_clock::now();
    work();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

size_t walk(const std::string& dir) {
  size_t n = 0;
  dos::FindData fd;
  std::vector<std::string> subdirs;
  for (auto s = dos::dos_find_first(dir + "\\*.*", 0x16, fd); s == 0; s = dos::dos_find_next(fd)) {
    ++n;
    if ((fd.attr & 0x10) && fd.name[0] != '.') subdirs.push_back(fd.name);
  }
  for (const auto& d : subdirs) n += walk(dir + "\\" + d);
  return n;
}

}  // namespace

int main() {
  // As the programs do at start (app/main.cc): the time zone read once.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  const char* tools[] = {"zip", "unzip", "bsdtar"};
  for (const char* t : tools) {
    if (sh(std::string("command -v ") + t + " >/dev/null") != 0) {
      std::printf("archive bench: %s is not installed (apt-get install zip unzip libarchive-tools)\n", t);
      std::printf("RESULT archive: benchmark | - | - | needs %s | NOT MET\n", t);
      return 0;
    }
  }
  char tmpl[] = "/tmp/qv_archive_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string root = tmpl;
  const std::string src = root + "/src";
  for (int d = 0; d < 100; ++d) {
    const std::string dir = src + "/directory " + std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) {
      std::ofstream out(dir + "/member file " + std::to_string(d * 100 + f) + ".txt");
      out << std::string(static_cast<size_t>(200 + (d * 100 + f) * 37 % 3800), static_cast<char>('a' + f % 26));
    }
  }
  const std::string zip = root + "/big.zip";
  if (sh("cd " + src + " && zip -qr " + zip + " .") != 0) return 1;

  dos::set_image_mounter(&archive::mount_file_for_dos);
  std::vector<dos::DriveConfig> map(1);
  map[0].letter = 'A';
  map[0].host_root = zip;
  size_t listed = 0;
  const double ours_list = best_ms(7, [] { dos::dos_install_drives(dos::default_drive_map()); }, [&] {
    dos::dos_install_drives(map);
    listed = walk("A:");
  });
  dos::dos_install_drives(dos::default_drive_map());
  const double unzip_list = best_ms(7, [] {}, [&] { sh("unzip -l " + zip + " >/dev/null"); });

  const std::string dest = root + "/out";
  auto fresh = [&] {
    fs::remove_all(dest);
    fs::create_directories(dest);
    sh("sync");
  };
  const double ours_unpack = best_ms(5, fresh, [&] {
    archive::ExtractHooks hooks;
    archive::ExtractReport report;
    std::string why;
    if (archive::extract_archive(zip, dest, hooks, report, why) != 0 || report.written < 10000)
      std::printf("archive bench: unpack failed: %s\n", why.c_str());
  });
  const double unzip_unpack = best_ms(5, fresh, [&] { sh("unzip -qo " + zip + " -d " + dest); });
  const double bsdtar_unpack = best_ms(5, fresh, [&] { sh("bsdtar -xf " + zip + " -C " + dest); });
  fs::remove_all(root);

  const double faster = std::min(unzip_unpack, bsdtar_unpack);
  std::printf("%-52s %10s %10s %10s\n", "", "qv", "unzip", "bsdtar");
  std::printf("%-52s %7.1f ms %7.1f ms %10s   (%zu entries)\n", "list a 10,000-member ZIP (as a drive / -l)",
              ours_list, unzip_list, "", listed);
  std::printf("%-52s %7.1f ms %7.1f ms %7.1f ms\n", "unpack a 10,000-member ZIP", ours_unpack, unzip_unpack,
              bsdtar_unpack);
  std::printf("RESULT archive: list a 10,000-member ZIP as a drive (ms) | %.1f | unzip -l %.1f | <= 1.2 x | %s\n",
              ours_list, unzip_list, ours_list <= 1.2 * unzip_list ? "met" : "NOT MET");
  std::printf("RESULT archive: unpack a 10,000-member ZIP (ms) | %.1f | unzip %.1f, bsdtar %.1f | <= 1.1 x the faster | %s\n",
              ours_unpack, unzip_unpack, bsdtar_unpack, ours_unpack <= 1.1 * faster ? "met" : "NOT MET");
  return 0;
}

// Figures of the directory tree: building the tree of a drive of 100,000 directories against
// `find DIR -type d` on the same directories, and the memory the tree takes per directory.
//
//   build/src/tree/qv_tree_bench [directories]
//   build/src/tree/qv_tree_bench --root /      (the whole machine as one drive)
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/harness.h"
#include "platform/dos/drives.h"
#include "tree/dir_tree.h"

namespace fs = std::filesystem;

namespace {

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A tree as projects have them: 40 top directories of 50 below each, of 50 below those (and
// the last level cut to the wanted total), every leaf holding a few files.
int make_tree(const std::string& root, int wanted) {
  int made = 0;
  char name[64];
  for (int a = 0; a < 40 && made < wanted; ++a) {
    std::snprintf(name, sizeof name, "/PROJ%02d", a);
    std::string pa = root + name;
    mkdir(pa.c_str(), 0755);
    ++made;
    for (int b = 0; b < 50 && made < wanted; ++b) {
      std::snprintf(name, sizeof name, "/module_%02d", b);
      std::string pb = pa + name;
      mkdir(pb.c_str(), 0755);
      ++made;
      for (int c = 0; c < 50 && made < wanted; ++c) {
        std::snprintf(name, sizeof name, "/Sub directory %02d", c);
        std::string pc = pb + name;
        mkdir(pc.c_str(), 0755);
        ++made;
        if (c % 10 == 0) {
          std::string f = pc + "/README.TXT";
          if (FILE* fp = std::fopen(f.c_str(), "w")) std::fclose(fp);
        }
      }
    }
  }
  return made;
}

}  // namespace

// The tree of an existing host directory (such as / , the whole machine): time, size and what the
// tree could not hold.
int whole(const std::string& host_root) {
  using namespace qv;
  dos::DriveConfig c;
  c.letter = 'Z';
  c.host_root = host_root;
  dos::dos_install_drives({c});
  console_testing::start_machine({.cols = 80, .rows = 25});
  double t0 = now_ms();
  int32_t n = tree_build_drive(26);
  double t = now_ms() - t0;
  const TreeGaps& g = tree_gaps();
  std::printf("tree of %s: %d directories in %.1f ms, %.1f bytes per directory; links %d, cut %d, "
              "not read %d\n",
              host_root.c_str(), n, t, n > 0 ? static_cast<double>(tree_memory_bytes()) / n : 0.0,
              g.links, g.cut, g.unread);
  tree_free();
  return 0;
}

int main(int argc, char** argv) {
  using namespace qv;
  if (argc > 2 && std::string(argv[1]) == "--root") return whole(argv[2]);
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string tmpl = (fs::temp_directory_path() / "qvtreebenchXXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  const int made = make_tree(root, wanted);

  dos::DriveConfig c;
  c.letter = 'C';
  c.host_root = root;
  dos::dos_install_drives({c});
  console_testing::start_machine({.cols = 80, .rows = 25});

  const int runs = 5;
  std::vector<double> ours, find;
  int32_t nodes = 0;
  size_t bytes = 0;
  std::string cmd = "find '" + root + "' -type d > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");  // warm the cache
  for (int r = 0; r < runs; ++r) {
    double t0 = now_ms();
    nodes = tree_build_drive(3);
    ours.push_back(now_ms() - t0);
    bytes = tree_memory_bytes();
    tree_free();

    t0 = now_ms();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    find.push_back(now_ms() - t0);
  }
  const double o = median(ours), f = median(find);
  std::printf("tree of %d directories (%d in the tree): %.1f ms\n", made, nodes, o);
  std::printf("find DIR -type d on the same tree: %.1f ms\n", f);
  std::printf("ratio: %.2f (goal: at most 1.3)\n", o / f);
  std::printf("RESULT tree of %d directories (ms) | %.1f | find -type d %.1f | <= 1.3 x find | %s\n",
              made, o, f, o <= 1.3 * f ? "met" : "NOT MET");
  std::printf("memory of the tree: %zu bytes, %.1f bytes per directory\n", bytes,
              nodes > 0 ? static_cast<double>(bytes) / nodes : 0.0);

  double t0 = now_ms();
  tree_build_drive(3);
  auto lines = tree_render();
  std::printf("build and render of the lines: %.1f ms\n", now_ms() - t0);
  t0 = now_ms();
  size_t total = 0;
  for (int32_t i = 0; i <= tree_node_count(); ++i) total += tree_path(i).size();
  std::printf("every path in order: %.1f ms (%zu bytes)\n", now_ms() - t0, total);
  lines.reset();
  tree_free();
  fs::remove_all(root);
  return 0;
}

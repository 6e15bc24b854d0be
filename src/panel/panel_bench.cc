// Figures of the panel: reading and drawing a directory of 30,000 entries against `ls -f -l` of
// the same directory, and the bytes the terminal receives for one cursor move and one page change.
//
//   build-panel/src/panel/qv_panel_bench [entries]
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/session.h"
#include "console/harness.h"
#include "console/host.h"
#include "panel/panel_commands.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/term/frame.h"
#include "platform/term/renderer.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

// <chrono> does not build with the Shift-JIS execution character set; the monotonic clock is
// read directly.
double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double ms_since(double t0) { return now_ms() - t0; }

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; an even
// count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Returns 1 only when the temporary directory cannot be made; a missed goal is printed but still
// returns 0.
int main(int argc, char** argv) {
  using namespace qv;
  int entries = argc > 1 ? std::atoi(argv[1]) : 30000;
  std::string tmpl = (fs::temp_directory_path() / "qvbenchXXXXXX").string();
  // mkdtemp replaces the six X characters in place, so the path is copied to root only afterwards.
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  const std::string dir = root + "/BIG";
  fs::create_directories(dir);
  for (int i = 0; i < entries; ++i) {
    char name[32];
    // Five digits keep the name within 8.3, as in F00042.DAT.
    std::snprintf(name, sizeof name, "/F%05d.DAT", i);
    int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
  }

  dos::DriveConfig c;
  c.letter = 'C';
  c.host_root = root;
  dos::dos_install_drives({c});
  session().drive_count = static_cast<uint16_t>(dos::dos_drive_count());
  // Has to be set before table_alloc, which fixes the capacity from it.
  writable_settings().maxfiles = 30000;
  console_testing::start_machine({.cols = 80, .rows = 25});
  table_alloc();
  layout_panel();
  dos::dos_chdir("C:\\BIG");

  // An odd number of runs has a true middle: the median is the fourth of seven sorted times.
  const int runs = 7;
  std::vector<double> ours, ls;
  for (int r = 0; r < runs; ++r) {
    double t0 = now_ms();
    read_directory();
    draw_panel();
    refresh_panel("C:\\BIG");
    ours.push_back(ms_since(t0));

    std::string cmd = "ls -f -l '" + dir + "' > /dev/null";
    t0 = now_ms();
    // The time for ls includes starting a shell and the process. A failure is reported, but its
    // time still goes into the median.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ls failed\n");
    ls.push_back(ms_since(t0));
  }
  double o = median(ours), l = median(ls);
  // The listed count is printed beside the requested one because the table stops at 30000 entries,
  // "." and ".." included.
  std::printf("read and draw %d entries: %.1f ms (listed %d)\n", entries, o, file_table().count);
  std::printf("ls -f -l of the same directory: %.1f ms\n", l);
  std::printf("ratio: %.2f (goal: at most 2)\n", o / l);
  std::printf("RESULT panel read and draw, %d entries (ms) | %.1f | ls -f -l %.1f | <= 2 x ls | %s\n",
              entries, o, l, o <= 2 * l ? "met" : "NOT MET");
  panel_state().switches.sort = 1;
  // Measured once, not as a median, so this figure varies more than those above.
  double t0 = now_ms();
  read_directory();
  refresh_panel("C:\\BIG");
  std::printf("read, sort and draw with always-sort: %.1f ms\n", ms_since(t0));

  // Bytes to the terminal: the renderer sends the difference between two frames.
  term::Renderer renderer;
  term::Frame frame;
  fill_frame(frame);
  // The first render has no earlier frame to compare with and sends the whole screen. The later
  // sizes depend on using the same renderer in this order, each frame being compared with the one
  // before.
  size_t full = renderer.render(frame, frame.cols, frame.rows).size();
  cmd_cursor_down();
  refresh_panel("C:\\BIG");
  fill_frame(frame);
  size_t move = renderer.render(frame, frame.cols, frame.rows).size();
  // The page change starts from the screen the cursor move left, so its bytes do not include that
  // move.
  cmd_next_page();
  refresh_panel("C:\\BIG");
  fill_frame(frame);
  size_t page = renderer.render(frame, frame.cols, frame.rows).size();
  std::printf("bytes sent: whole screen %zu, one cursor move %zu (goal: under 200), one page "
              "change %zu\n",
              full, move, page);
  std::printf("RESULT panel cursor move (bytes) | %zu | - | < 200 | %s\n", move,
              move < 200 ? "met" : "NOT MET");

  fs::remove_all(root);
  return 0;
}

// The viewer on a large text file, in a pseudo-terminal: the time to the first page against
// less on the same file (goal: no slower than less, and under 50 ms), the time to reach the last
// line, and the memory the viewer holds for the file. Prints the figures; not run by ctest.
//
//   qv_viewer_bench [megabytes]   (default 200)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "platform/term/input.h"
#include "platform/term/testing/pty_screen.h"

namespace {

namespace fs = std::filesystem;
using qv::term::TermKey;
using qv::term::testing::PtyOptions;
using qv::term::testing::PtyScreen;

constexpr int WAIT_MS = 120000;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A field of /proc/PID/status in kB.
long status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// Lines of varied length (a listing or a log), numbered so the last one can be recognised.
uint64_t write_file(const std::string& path, uint64_t bytes, long& lines) {
  std::ofstream out(path, std::ios::binary);
  std::string buf;
  uint64_t written = 0;
  lines = 0;
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
  while (written < bytes) {
    buf.clear();
    for (int k = 0; k < 4096 && written + buf.size() < bytes; ++k) {
      ++lines;
      buf += "entry " + std::to_string(lines) + ":";
      const int n = static_cast<int>(lines % 13);
      for (int w = 0; w < n; ++w) {
        buf += ' ';
        buf += words[(lines + w) % 7];
      }
      buf += '\n';
    }
    out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    written += buf.size();
  }
  return written;
}

struct Run {
  double first_page = -1, last_line = -1;
  long rss_before = -1, rss_first = -1, rss_end = -1, hwm_end = -1;
};

double less_first_page(const std::string& file, const std::string& dir) {
  PtyOptions o;
  o.env = {"HOME=" + dir, "LESS=", "LESSHISTFILE=-"};
  PtyScreen pty(o);
  const double t0 = now_ms();
  if (!pty.start({"/usr/bin/less", file})) return -1;
  if (!pty.wait_for_text("entry 24:", WAIT_MS)) return -1;
  const double t = now_ms() - t0;
  pty.send("q");
  pty.wait_exit(5000);
  return t;
}

double less_last_line(const std::string& file, const std::string& dir, long lines) {
  PtyOptions o;
  o.env = {"HOME=" + dir, "LESS=", "LESSHISTFILE=-"};
  PtyScreen pty(o);
  if (!pty.start({"/usr/bin/less", file})) return -1;
  if (!pty.wait_for_text("entry 24:", WAIT_MS)) return -1;
  pty.wait_quiet(100, 2000);
  const double t0 = now_ms();
  pty.send("G");
  if (!pty.wait_for_text("entry " + std::to_string(lines) + ":", WAIT_MS)) return -1;
  const double t = now_ms() - t0;
  pty.send("q");
  pty.wait_exit(5000);
  return t;
}

Run qv_run(const std::string& dir, long lines) {
  Run r;
  PtyOptions o;
  o.cwd = dir + "/drive";
  o.env = {"QVDRIVES=C=" + dir + "/drive", "HOME=" + dir, "QVCNF=" + dir + "/cnf"};
  PtyScreen pty(o);
  if (!pty.start({QVV_PATH})) return r;
  if (!pty.wait_for_text("big.txt", WAIT_MS) || !pty.wait_for_text("Unpack", WAIT_MS, 24)) return r;
  pty.wait_quiet(200, 5000);
  r.rss_before = status_kb(pty.pid(), "VmRSS");
  // The bar is on the only file.
  const double t0 = now_ms();
  pty.send("v");
  if (!pty.wait_for_text("entry 21:", WAIT_MS, 22)) {
    std::fprintf(stderr, "the first page did not come:\n%s\n", pty.dump().c_str());
    return r;
  }
  r.first_page = now_ms() - t0;
  r.rss_first = status_kb(pty.pid(), "VmRSS");
  TermKey end;
  end.kind = TermKey::Kind::End;
  const double t1 = now_ms();
  pty.send_key(end);
  // The last source line may wrap: it is on the screen, with the position field at the end.
  if (!pty.wait_for_text("entry " + std::to_string(lines) + ":", WAIT_MS) ||
      !pty.wait_for_text("[EOD]", WAIT_MS, 0)) {
    std::fprintf(stderr, "the last line did not come:\n%s\n", pty.dump().c_str());
    return r;
  }
  r.last_line = now_ms() - t1;  // End pressed at once: nearly all of the file is read after it
  pty.wait_quiet(200, 5000);
  r.rss_end = status_kb(pty.pid(), "VmRSS");
  r.hwm_end = status_kb(pty.pid(), "VmHWM");
  pty.send("\x1b");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  std::string tmpl = (fs::temp_directory_path() / "qvviewbenchXXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  fs::create_directories(dir + "/cnf");
  fs::create_directories(dir + "/drive");
  const std::string file = dir + "/drive/big.txt";
  long lines = 0;
  const uint64_t size = write_file(file, megabytes << 20, lines);
  std::printf("file: %.1f MB, %ld lines\n",
              static_cast<double>(size) / 1048576.0, lines);

  std::vector<double> less_ms, qv_ms;
  Run last;
  for (int i = 0; i < 5; ++i) {
    less_ms.push_back(less_first_page(file, dir));
    last = qv_run(dir, lines);
    qv_ms.push_back(last.first_page);
  }
  std::sort(less_ms.begin(), less_ms.end());
  std::sort(qv_ms.begin(), qv_ms.end());
  std::printf("first page, median of 5: viewer %.1f ms (key to page), less %.1f ms (start to page)\n",
              qv_ms[2], less_ms[2]);
  std::printf("last line: viewer %.0f ms (End key: every display line counted), less %.0f ms (G key: "
              "a seek to the end, lines not counted)\n", last.last_line,
              less_last_line(file, dir, lines));
  std::printf("memory (RSS): %ld kB before viewing, %ld kB at the first page, %ld kB at the last "
              "line (peak %ld kB): the viewer holds %ld kB for a %.0f MB file\n",
              last.rss_before, last.rss_first, last.rss_end, last.hwm_end,
              last.rss_end - last.rss_before, static_cast<double>(size) / 1048576.0);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

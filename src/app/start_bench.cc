// Start-up time of the programs in a pseudo-terminal: from the start of the process to the first
// complete screen (the panel with the first directory and the function-key labels), against
// term_trivial, which only takes the terminal over and gives it back. Prints the figures; the
// goal is a first screen within 20 ms and within 3 times the terminal's own share.
//
//   qv_start_bench [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

#include "platform/term/input.h"
#include "platform/term/testing/pty_screen.h"

namespace {

namespace fs = std::filesystem;
using qv::term::TermKey;
using qv::term::testing::PtyOptions;
using qv::term::testing::PtyScreen;

constexpr int WAIT_MS = 5000;

struct Figures {
  double min = 0, median = 0, max = 0;
  int failures = 0;
};

Figures summarise(std::vector<double> ms, int failures) {
  Figures f;
  f.failures = failures;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.min = ms.front();
  f.max = ms.back();
  f.median = ms[ms.size() / 2];
  return f;
}

// Milliseconds on the monotonic clock (<chrono> does not build with Shift-JIS literals).
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double since(double t0) { return now_ms() - t0; }

// The terminal alone: start to exit.
Figures bench_trivial(const PtyOptions& options, int runs) {
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    PtyScreen pty(options);
    const double t0 = now_ms();
    if (!pty.start({TERM_TRIVIAL_PATH}) || pty.wait_exit(WAIT_MS) != 0) {
      ++failures;
      continue;
    }
    ms.push_back(since(t0));
  }
  return summarise(ms, failures);
}

// A file manager: start to the first complete screen, then ended through the exit prompt.
Figures bench_program(const char* path, const PtyOptions& options, int runs) {
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    PtyScreen pty(options);
    const double t0 = now_ms();
    if (!pty.start({path}) || !pty.wait_for_text("LAST.TXT", WAIT_MS) ||
        !pty.wait_for_text("Unpack", WAIT_MS, options.rows - 1)) {
      ++failures;
      continue;
    }
    ms.push_back(since(t0));
    TermKey esc;
    esc.kind = TermKey::Kind::Esc;
    pty.send_key(esc);
    pty.wait_for_text("Y:", WAIT_MS);
    pty.wait_quiet(20, WAIT_MS);
    pty.send("y");
    if (pty.wait_exit(WAIT_MS) != 0) ++failures;
  }
  return summarise(ms, failures);
}

void print(const char* name, const Figures& f) {
  std::printf("%-14s min %7.2f ms  median %7.2f ms  max %7.2f ms%s\n", name, f.min, f.median,
              f.max, f.failures ? "  (failed runs!)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

  std::string tmpl = (fs::temp_directory_path() / "qvbenchXXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  fs::create_directories(root / "drive");
  fs::create_directories(root / "cnf");
  for (int i = 0; i < 40; ++i)
    std::ofstream(root / "drive" / ("FILE" + std::to_string(i) + ".DAT")) << std::string(i, 'x');
  std::ofstream(root / "drive" / "LAST.TXT") << "last";

  PtyOptions options;
  options.cols = 80;
  options.rows = 25;
  options.cwd = (root / "drive").string();
  options.env = {"QVDRIVES=C=" + (root / "drive").string(), "HOME=" + root.string(),
                 "QVCNF=" + (root / "cnf").string()};

  std::printf("80x25 pty, %d runs each; term_trivial: start to exit (terminal set up, one frame,\n"
              "restored); qvv, qv98: start to the first complete screen\n", runs);
  const Figures trivial = bench_trivial(options, runs);
  print("term_trivial", trivial);
  const Figures qvv = bench_program(QVV_PATH, options, runs);
  print("qvv", qvv);
  const Figures qv98 = bench_program(QV98_PATH, options, runs);
  print("qv98", qv98);
  for (const auto& [name, f] : {std::pair{"qvv", qvv}, std::pair{"qv98", qv98}}) {
    const double ratio = trivial.median > 0 ? f.median / trivial.median : 0;
    std::printf("%-5s median %.2f ms: %s 20 ms, %.2f x term_trivial (goal: within 3 x)\n", name,
                f.median, f.median < 20 ? "under" : "OVER", ratio);
  }

  std::error_code ec;
  fs::remove_all(root, ec);
  return trivial.failures + qvv.failures + qv98.failures ? 1 : 0;
}

// The programs in an 80x25 pseudo-terminal against the terminal file managers that are installed
// (nnn, mc), side by side in one run:
//   - start to the first complete screen, in a directory of 300 and of 30,000 files, and in a
//     small directory below one of 30,000 files against one below a small directory;
//   - the memory held after start (resident set, median of the runs), and per listed entry;
//   - wake-ups while idle over a few seconds, with the clock on and with it off (signboard 2);
//   - how long a lone ESC takes to reach the program: from the key to the first frame of the
//     exit prompt's box (its opening animation follows), and to the finished prompt;
//   - the bytes written after the last answer of the exit prompt (a blank frame nobody sees);
//   - the bytes and frames written for a window changed from 80x24 to 80x25.
// term_trivial (takes the terminal, one frame, gives it back) is the floor of the start figure.
// Prints medians; each figure's line starting with "RESULT" is collected by bench.sh.
//
//   qv_start_bench [runs]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/term/input.h"
#include "platform/term/testing/pty_screen.h"

namespace {

namespace fs = std::filesystem;
using qv::term::TermKey;
using qv::term::testing::PtyOptions;
using qv::term::testing::PtyScreen;

constexpr int WAIT_MS = 10000;

// Milliseconds on the monotonic clock (<chrono> does not build with Shift-JIS literals).
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The full path of a program on PATH ("" when there is none): the harness execs a path.
std::string on_path(const char* name) {
  std::string cmd = std::string("command -v ") + name + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[512] = {};
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A field of /proc/PID/status in kB or as a count.
long proc_status(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// Resident and mapped size (kB) of the executable code of `exe` in process `pid` (its r-xp
// mappings in /proc/PID/smaps).
void code_kb(pid_t pid, const std::string& exe, double& resident, double& size) {
  std::error_code ec;
  const std::string path = fs::canonical(exe, ec).string();
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool in = false;
  resident = size = 0;
  while (std::getline(f, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find(' ') != std::string::npos && line.find(':') > line.find(' ')) {
      in = line.find(" r-xp ") != std::string::npos && line.size() >= path.size() &&
           line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (in && line.rfind("Rss:", 0) == 0) {
      resident += std::atof(line.c_str() + 4);
    } else if (in && line.rfind("Size:", 0) == 0) {
      size += std::atof(line.c_str() + 5);
    }
  }
}

// One program under test: how to start it and how to know its first screen is complete.
struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::function<bool(PtyScreen&, int entries)> first_screen;
  std::function<void(PtyScreen&)> quit;
  bool has_exit_prompt = false;
};

struct Figures {
  double start_ms = -1;
  double rss_kb = -1;
  double hwm_kb = -1;  // the peak resident set up to the first screen
  double wakeups_per_s = -1;
  double wakeups_clock_off = -1;
  double esc_ms = -1, esc_max_ms = -1;
  double prompt_ms = -1;
  double exit_bytes = -1;
  int failures = 0;
};

PtyOptions options_for(const fs::path& dir, const fs::path& root, const char* cnf = "cnf") {
  PtyOptions o;
  o.cols = 80;
  o.rows = 25;
  o.cwd = dir.string();
  o.env = {"QVDRIVES=C=" + dir.string(), "HOME=" + root.string(),
           "QVCNF=" + (root / cnf).string(), "NNN_OPTS=", "MC_SKIN=default"};
  return o;
}

// Started in `dir` with drive C: over `drive_root` (a directory above it).
PtyOptions options_below(const fs::path& dir, const fs::path& drive_root, const fs::path& root) {
  PtyOptions o = options_for(dir, root);
  o.env[0] = "QVDRIVES=C=" + drive_root.string();
  return o;
}

// Settings compiled by qvcc into root/cnf_dir.
bool compile_settings(const fs::path& root, const char* cnf_dir, const std::string& source) {
  fs::create_directories(root / cnf_dir);
  const fs::path src = root / (std::string(cnf_dir) + ".src");
  std::ofstream(src) << source;
  const std::string cmd = std::string(QVCC_PATH) + " " + src.string() + " " +
                          (root / cnf_dir).string() + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

double bench_start(const Program& p, const PtyOptions& o, int entries, int runs, int& failures,
                   double* rss_kb, double* hwm_kb = nullptr) {
  std::vector<double> ms, rss, hwm;
  for (int i = 0; i < runs; ++i) {
    PtyScreen pty(o);
    const double t0 = now_ms();
    if (!pty.start(p.argv) || !p.first_screen(pty, entries)) {
      if (failures++ == 0) std::printf("%s: no first screen in %d entries:\n%s\n", p.name.c_str(), entries, pty.dump().c_str());
      continue;
    }
    ms.push_back(now_ms() - t0);
    // The resident set after start, in every run (after the timed part): it varies by the
    // pages of shared code a run happens to touch, so the median is reported.
    if (rss_kb) {
      pty.wait_quiet(100, WAIT_MS);
      rss.push_back(static_cast<double>(proc_status(pty.pid(), "VmRSS")));
      hwm.push_back(static_cast<double>(proc_status(pty.pid(), "VmHWM")));
    }
    p.quit(pty);
    pty.wait_exit(WAIT_MS);
  }
  if (rss_kb) *rss_kb = median(rss);
  if (hwm_kb) *hwm_kb = median(hwm);
  return median(ms);
}

// Wake-ups while nothing happens: context switches of the process over `seconds`.
double bench_idle(const Program& p, const PtyOptions& o, int entries, double seconds,
                  bool labels_only = false) {
  PtyScreen pty(o);
  if (!pty.start(p.argv)) return -1;
  // Without the clock the header is another one: the label row tells the screen is up.
  if (labels_only ? !pty.wait_for_text("Unpack", WAIT_MS, 24) : !p.first_screen(pty, entries))
    return -1;
  pty.wait_quiet(300, WAIT_MS);
  const long before = proc_status(pty.pid(), "voluntary_ctxt_switches") +
                      proc_status(pty.pid(), "nonvoluntary_ctxt_switches");
  pty.pump(static_cast<int>(seconds * 1000));
  const long after = proc_status(pty.pid(), "voluntary_ctxt_switches") +
                     proc_status(pty.pid(), "nonvoluntary_ctxt_switches");
  p.quit(pty);
  pty.wait_exit(WAIT_MS);
  return static_cast<double>(after - before) / seconds;
}

// A lone ESC to the exit prompt, repeated: the time to the box's first frame (the middle row of
// the screen changes) and to the finished prompt; and the bytes after the final "y".
void bench_esc(const Program& p, const PtyOptions& o, int entries, int runs, Figures& f) {
  PtyScreen pty(o);
  if (!pty.start(p.argv) || !p.first_screen(pty, entries)) return;
  pty.wait_quiet(100, WAIT_MS);
  std::vector<double> ms, prompt;
  const int box_row = 10;
  for (int i = 0; i < runs; ++i) {
    // Land at different points of the program's idle wait.
    pty.pump(7 + (i * 13) % 50);
    const std::string before = pty.row_text(box_row);
    TermKey esc;
    esc.kind = TermKey::Kind::Esc;
    const double t0 = now_ms();
    pty.send_key(esc);
    if (!pty.wait_for_text_gone(before, WAIT_MS)) break;
    ms.push_back(now_ms() - t0);
    if (!pty.wait_for_text(u8"QV を終了しますか", WAIT_MS)) break;
    prompt.push_back(now_ms() - t0);
    pty.wait_quiet(30, WAIT_MS);
    pty.send("n");
    pty.wait_for_text_gone(u8"QV を終了しますか", WAIT_MS);
    pty.wait_quiet(30, WAIT_MS);
  }
  f.esc_ms = median(ms);
  f.esc_max_ms = ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end());
  f.prompt_ms = median(prompt);
  TermKey esc;
  esc.kind = TermKey::Kind::Esc;
  pty.send_key(esc);
  pty.wait_for_text(u8"QV を終了しますか", WAIT_MS);
  pty.wait_quiet(50, WAIT_MS);
  const size_t before = pty.bytes_received();
  pty.send("y");
  pty.wait_exit(WAIT_MS);
  f.exit_bytes = static_cast<double>(pty.bytes_received() - before);
}

// A window changed from 80x24 to 80x25 once the first screen is up: the bytes the program writes
// for it, and for QV the frames among them (its label row is written once per frame, "ogdsk" of
// Logdsk: the "L" has a colour of its own). -1 where the program did not answer.
struct ResizeFigures {
  double bytes = -1;
  int frames = -1;
};

ResizeFigures bench_resize(const Program& p, PtyOptions o, int entries) {
  o.rows = 24;
  PtyScreen pty(o);
  ResizeFigures f;
  // The first screen's own test looks at row 24, which a 24-row window does not have.
  const std::string shown = p.has_exit_prompt ? "Logdsk" : "1/" + std::to_string(entries);
  if (!pty.start(p.argv) || !pty.wait_for_text(shown, WAIT_MS)) return f;
  pty.wait_quiet(300, WAIT_MS);
  pty.take_output();
  pty.resize(80, 25);
  pty.wait_quiet(300, WAIT_MS);
  const std::string out = pty.take_output();
  f.bytes = static_cast<double>(out.size());
  if (p.has_exit_prompt) {
    f.frames = 0;
    for (size_t at = out.find("ogdsk"); at != std::string::npos; at = out.find("ogdsk", at + 1)) ++f.frames;
  }
  p.quit(pty);
  pty.wait_exit(WAIT_MS);
  return f;
}

void make_dir(const fs::path& dir, int files) {
  fs::create_directories(dir);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    std::ofstream(dir / name) << "x";
  }
}

void result(const std::string& what, double qv, const std::string& peer_name, double peer,
            const std::string& goal, bool met) {
  met = met && qv >= 0;
  char line[256];
  if (peer >= 0)
    std::snprintf(line, sizeof line, "RESULT %s | %.2f | %s %.2f | %s | %s", what.c_str(), qv,
                  peer_name.c_str(), peer, goal.c_str(), met ? "met" : "NOT MET");
  else
    std::snprintf(line, sizeof line, "RESULT %s | %.2f | %s | %s | %s", what.c_str(), qv,
                  peer_name.c_str(), goal.c_str(), met ? "met" : "NOT MET");
  std::puts(line);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

  std::string tmpl = (fs::temp_directory_path() / "qvbenchXXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl;
  // Every entry of the large directory listed (the file table holds `maxfiles` entries); a
  // second set of settings without the clock (signboard 2).
  if (!compile_settings(root, "cnf", "@environ\nmaxfiles = 30000\n@end\n") ||
      !compile_settings(root, "cnf_noclock", "@environ\nmaxfiles = 30000\nsignboard = 2\n@end\n"))
    std::printf("qvcc failed: the built-in settings are used\n");
  const fs::path small = root / "d300", large = root / "d30000";
  make_dir(small, 300);
  make_dir(large, 30000);
  // A small directory below a large one, and one below a small one, with the drive above both.
  const fs::path below_large = root / "tree" / "big" / "small", below_small = root / "tree" / "few" / "small";
  make_dir(root / "tree" / "big", 30000);
  make_dir(below_large, 20);
  make_dir(root / "tree" / "few", 20);
  make_dir(below_small, 20);

  // The header's count of files and the label row: the listing is read and drawn.
  auto qv_first = [](PtyScreen& pty, int n) {
    // "Files   300 (      300)", "Files  30000(    30000)": the listed count in brackets.
    const std::string files = " " + std::to_string(n) + ")";
    return pty.wait_for_text(files, WAIT_MS, 4) && pty.wait_for_text("Unpack", WAIT_MS, 24);
  };
  auto qv_quit = [](PtyScreen& pty) {
    TermKey esc;
    esc.kind = TermKey::Kind::Esc;
    pty.send_key(esc);
    pty.wait_for_text(u8"QV を終了しますか", WAIT_MS);
    pty.send("y");
  };
  std::vector<Program> programs;
  programs.push_back({"qvv", {QVV_PATH}, qv_first, qv_quit, true});
  programs.push_back({"qv98", {QV98_PATH}, qv_first, qv_quit, true});
  if (std::string nnn = on_path("nnn"); !nnn.empty()) {
    programs.push_back({"nnn", {nnn},
                        [](PtyScreen& pty, int n) {
                          return pty.wait_for_text("1/" + std::to_string(n), WAIT_MS, 24);
                        },
                        [](PtyScreen& pty) { pty.send("Q"); }, false});
  } else {
    std::printf("nnn not installed: no nnn figures (apt-get install nnn)\n");
  }
  if (std::string mc = on_path("mc"); !mc.empty()) {
    programs.push_back({"mc", {mc, "--nosubshell"},
                        [](PtyScreen& pty, int) {
                          return pty.wait_for_text("F00000.DAT", WAIT_MS) &&
                                 pty.wait_for_text("Quit", WAIT_MS, 24);
                        },
                        [](PtyScreen& pty) {
                          TermKey f10;
                          f10.kind = TermKey::Kind::F;
                          f10.fn = 10;
                          pty.send_key(f10);
                        },
                        false});
  } else {
    std::printf("mc not installed: no mc figures (apt-get install mc)\n");
  }

  // The floor: the terminal taken and given back.
  std::vector<double> trivial;
  for (int i = 0; i < runs; ++i) {
    PtyScreen pty(options_for(small, root));
    const double t0 = now_ms();
    if (pty.start({TERM_TRIVIAL_PATH}) && pty.wait_exit(WAIT_MS) == 0) trivial.push_back(now_ms() - t0);
  }

  std::printf("80x25 pty, %d runs each (medians)\n", runs);
  std::printf("%-6s %12s %12s %10s %10s %10s %10s %10s %10s\n", "", "start 300", "start 30000",
              "RSS 300", "RSS 30000", "peak 30000", "B/entry", "wakeups/s", "ESC ms");
  std::vector<Figures> small_f(programs.size()), large_f(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    int fails = 0;
    small_f[i].start_ms = bench_start(p, options_for(small, root), 300, runs, fails, &small_f[i].rss_kb);
    large_f[i].start_ms =
        bench_start(p, options_for(large, root), 30000, std::max(3, runs / 3), fails, &large_f[i].rss_kb,
                    &large_f[i].hwm_kb);
    small_f[i].wakeups_per_s = bench_idle(p, options_for(small, root), 300, 3.0);
    if (p.has_exit_prompt)
      small_f[i].wakeups_clock_off = bench_idle(p, options_for(small, root, "cnf_noclock"), 300, 3.0, true);
    if (p.has_exit_prompt) bench_esc(p, options_for(small, root), 300, 20, small_f[i]);
    const double per_entry = (large_f[i].rss_kb - small_f[i].rss_kb) * 1024.0 / (30000 - 300);
    std::printf("%-6s %9.2f ms %9.2f ms %7.0f kB %7.0f kB %7.0f kB %10.0f %10.1f %10s%s\n", p.name.c_str(),
                small_f[i].start_ms, large_f[i].start_ms, small_f[i].rss_kb, large_f[i].rss_kb, large_f[i].hwm_kb,
                per_entry, small_f[i].wakeups_per_s,
                small_f[i].esc_ms >= 0
                    ? (std::to_string(static_cast<int>(small_f[i].esc_ms + 0.5)) + "/" +
                       std::to_string(static_cast<int>(small_f[i].esc_max_ms + 0.5)))
                          .c_str()
                    : "-",
                fails ? "  (failed runs!)" : "");
  }
  std::vector<ResizeFigures> resized(programs.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    resized[i] = bench_resize(programs[i], options_for(small, root), 300);
    if (resized[i].frames >= 0)
      std::printf("%s: a resize from 80x24 to 80x25 wrote %.0f bytes in %d frame(s)\n", programs[i].name.c_str(),
                  resized[i].bytes, resized[i].frames);
    else
      std::printf("%s: a resize from 80x24 to 80x25 wrote %.0f bytes\n", programs[i].name.c_str(), resized[i].bytes);
  }
  std::printf("term_trivial %.2f ms (start to exit: the terminal alone)\n", median(trivial));
  // The programs' own code mapped at start: the code of the start-up path is linked together
  // (src/app/startup_order.txt); far more than a few hundred kB means the list no longer names
  // what runs at start and scripts/startup_order.sh should write it again.
  for (const Program& p : programs) {
    if (!p.has_exit_prompt) continue;
    PtyScreen pty(options_for(small, root));
    if (!pty.start(p.argv) || !p.first_screen(pty, 300)) continue;
    pty.wait_quiet(100, WAIT_MS);
    double resident = 0, size = 0;
    code_kb(pty.pid(), p.argv[0], resident, size);
    std::printf("%s: own code resident after start %.0f kB of %.0f kB%s\n", p.name.c_str(), resident,
                size, resident > 450 ? " (scripts/startup_order.sh should write its list again)" : "");
    p.quit(pty);
    pty.wait_exit(WAIT_MS);
  }
  // qvv in a directory of 20 files whose parent holds 30,000, against one whose parent holds 20.
  double below_large_ms = -1, below_small_ms = -1;
  {
    // One run of each in turn, so that a busy moment of the machine weighs on both alike.
    int fails = 0;
    std::vector<double> large_runs, small_runs;
    for (int i = 0; i < runs; ++i) {
      large_runs.push_back(bench_start(programs[0], options_below(below_large, root / "tree", root), 20, 1, fails, nullptr));
      small_runs.push_back(bench_start(programs[0], options_below(below_small, root / "tree", root), 20, 1, fails, nullptr));
    }
    below_large_ms = median(large_runs);
    below_small_ms = median(small_runs);
    std::printf("qvv start in a small directory below 30,000 entries %.2f ms, below 20 entries %.2f ms%s\n",
                below_large_ms, below_small_ms, fails ? "  (failed runs!)" : "");
  }
  std::printf("ESC ms: median/max from the key to the first frame of the exit prompt's box\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    if (!programs[i].has_exit_prompt) continue;
    std::printf("%s: wake-ups/s with the clock off %.1f; ESC to the finished prompt %.0f ms "
                "(the box opens in steps); %.0f bytes written after the last answer of the "
                "exit prompt\n",
                programs[i].name.c_str(), small_f[i].wakeups_clock_off, small_f[i].prompt_ms,
                small_f[i].exit_bytes);
  }

  // The goals, against nnn where it ran.
  const Figures* nnn_small = nullptr;
  const Figures* nnn_large = nullptr;
  for (size_t i = 0; i < programs.size(); ++i) {
    if (programs[i].name == "nnn") {
      nnn_small = &small_f[i];
      nnn_large = &large_f[i];
    }
  }
  const Figures& q = small_f[0];
  const Figures& ql = large_f[0];
  const double per_entry = (ql.rss_kb - q.rss_kb) * 1024.0 / (30000 - 300);
  result("qvv start, 300 entries (ms)", q.start_ms, "nnn", nnn_small ? nnn_small->start_ms : -1,
         "<= 0.85 x nnn", nnn_small && nnn_small->start_ms >= 0 && q.start_ms <= 0.85 * nnn_small->start_ms);
  result("qvv start, 30,000 entries (ms)", ql.start_ms, "nnn", nnn_large ? nnn_large->start_ms : -1,
         "<= nnn", nnn_large && nnn_large->start_ms >= 0 && ql.start_ms <= nnn_large->start_ms);
  // Within a millisecond or a tenth of the small tree's time, whichever is more: the parent's
  // size must not show.
  result("qvv start below a 30,000-entry directory (ms)", below_large_ms, "below 20 entries", below_small_ms,
         "within 10 % or 1 ms of below 20", below_small_ms >= 0 && below_large_ms <= std::max(below_small_ms * 1.1, below_small_ms + 1.0));
  result("qvv peak memory, 30,000 entries (kB)", ql.hwm_kb, "nnn", nnn_large ? nnn_large->hwm_kb : -1,
         "<= nnn", nnn_large && nnn_large->hwm_kb >= 0 && ql.hwm_kb <= nnn_large->hwm_kb);
  result("qvv memory after start, 30,000 entries (kB)", ql.rss_kb, "nnn", nnn_large ? nnn_large->rss_kb : -1,
         "<= 0.9 x nnn", nnn_large && nnn_large->rss_kb >= 0 && ql.rss_kb <= 0.9 * nnn_large->rss_kb);
  result("qvv memory after start, 300 entries (kB)", q.rss_kb, "nnn", nnn_small ? nnn_small->rss_kb : -1,
         "<= nnn (3 MB)", nnn_small && nnn_small->rss_kb >= 0 && q.rss_kb <= nnn_small->rss_kb);
  result("qvv memory per listed entry (bytes)", per_entry, "-", -1, "<= 100", per_entry <= 100);
  result("qvv idle wake-ups per second (clock on)", q.wakeups_per_s, "nnn",
         nnn_small ? nnn_small->wakeups_per_s : -1, "<= 1", q.wakeups_per_s <= 1.05);
  result("qvv idle wake-ups per second (clock off)", q.wakeups_clock_off, "-", -1, "0",
         q.wakeups_clock_off >= 0 && q.wakeups_clock_off < 0.2);
  result("qvv lone ESC, median of 20 (ms)", q.esc_ms, "-", -1, "<= 31", q.esc_ms <= 31);
  result("qvv lone ESC, worst of 20 (ms)", q.esc_max_ms, "-", -1, "<= 31", q.esc_max_ms <= 31);
  for (size_t i = 0; i < programs.size(); ++i) {
    if (!programs[i].has_exit_prompt) continue;
    double nnn_bytes = -1;
    for (size_t k = 0; k < programs.size(); ++k)
      if (programs[k].name == "nnn") nnn_bytes = resized[k].bytes;
    result(programs[i].name + " resize 80x24 to 80x25 (bytes)", resized[i].bytes, "nnn", nnn_bytes,
           "one frame (" + std::to_string(resized[i].frames) + ")", resized[i].frames == 1);
  }
  result("qvv bytes after the exit answer", q.exit_bytes, "-", -1, "no blank frame (< 200)",
         q.exit_bytes < 200);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}

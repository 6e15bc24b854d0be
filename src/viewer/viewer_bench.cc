// The viewer on large text files, in a pseudo-terminal, beside less and grep on the same files:
// the time to the first page, the End key pressed right after the first page (the last page is
// shown from the end of the file, before the lines are counted), a forward search for a line
// near the end against `grep -c` for the same text, and the memory the viewer holds for the file
// once it has counted every line. Prints the figures and their RESULT lines; not run by ctest.
//
//   qv_viewer_bench [megabytes [end-megabytes]]   (default 200 and 2048: End is timed on both)
#include <sys/stat.h>
#include <sys/wait.h>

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

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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
  double first_page = -1, end = -1, search = -1;
  long rss_before = -1, rss_counted = -1;
};

PtyOptions less_options(const std::string& dir) {
  PtyOptions o;
  o.env = {"HOME=" + dir, "LESS=", "LESSHISTFILE=-"};
  return o;
}

double less_first_page(const std::string& file, const std::string& dir) {
  PtyScreen pty(less_options(dir));
  const double t0 = now_ms();
  if (!pty.start({"/usr/bin/less", file})) return -1;
  if (!pty.wait_for_text("entry 24:", WAIT_MS)) return -1;
  const double t = now_ms() - t0;
  pty.send("q");
  pty.wait_exit(5000);
  return t;
}

double less_last_line(const std::string& file, const std::string& dir, long lines) {
  PtyScreen pty(less_options(dir));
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

// grep -c for the text, its output thrown away.
double grep_count(const std::string& text, const std::string& file) {
  const double t0 = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execl("/usr/bin/grep", "grep", "-c", "--", text.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return now_ms() - t0;
}

// qvv in the directory of the file, with the viewer opened on it.
bool open_viewer(PtyScreen& pty, const std::string& dir, Run& r) {
  if (!pty.start({QVV_PATH})) return false;
  if (!pty.wait_for_text("big.txt", WAIT_MS) || !pty.wait_for_text("Unpack", WAIT_MS, 24)) return false;
  pty.wait_quiet(200, 5000);
  r.rss_before = status_kb(pty.pid(), "VmRSS");
  const double t0 = now_ms();
  pty.send("v");  // the bar is on the only file
  if (!pty.wait_for_text("entry 21:", WAIT_MS, 22)) {
    std::fprintf(stderr, "the first page did not come:\n%s\n", pty.dump().c_str());
    return false;
  }
  r.first_page = now_ms() - t0;
  (void)dir;
  return true;
}

PtyOptions qv_options(const std::string& dir) {
  PtyOptions o;
  o.cwd = dir + "/drive";
  o.env = {"QVDRIVES=C=" + dir + "/drive", "HOME=" + dir, "QVCNF=" + dir + "/cnf"};
  return o;
}

// End right after the first page; then the memory once every line is counted.
Run qv_end(const std::string& dir, long lines, bool memory) {
  Run r;
  PtyScreen pty(qv_options(dir));
  if (!open_viewer(pty, dir, r)) return r;
  TermKey end;
  end.kind = TermKey::Kind::End;
  const double t0 = now_ms();
  pty.send_key(end);
  // The last source line may wrap: it is on the screen, with the position field at the end.
  if (!pty.wait_for_text("entry " + std::to_string(lines) + ":", WAIT_MS) ||
      !pty.wait_for_text("[EOD]", WAIT_MS, 0)) {
    std::fprintf(stderr, "the last line did not come:\n%s\n", pty.dump().c_str());
    return r;
  }
  r.end = now_ms() - t0;
  if (memory) {
    // The count has reached the last page when the top line's number is shown.
    if (pty.wait_for_text_gone("?/", WAIT_MS)) {
      pty.wait_quiet(200, 5000);
      r.rss_counted = status_kb(pty.pid(), "VmRSS");
    } else {
      std::fprintf(stderr, "the count did not end:\n%s\n", pty.dump().c_str());
    }
  }
  pty.send("\x1b");
  return r;
}

// A forward search for a line near the end, typed right after the first page.
double qv_search(const std::string& dir, const std::string& text) {
  Run r;
  PtyScreen pty(qv_options(dir));
  if (!open_viewer(pty, dir, r)) return -1;
  pty.send("f");
  if (!pty.wait_for_text(u8"検索文字列を入力してください", WAIT_MS)) return -1;
  pty.send(text);
  pty.wait_quiet(100, 2000);
  const double t0 = now_ms();
  pty.send("\r");
  if (!pty.wait_for_text(text + std::string(PtyScreen::as_bytes(u8" 発見！")), WAIT_MS, 1)) {
    std::fprintf(stderr, "the search found nothing:\n%s\n", pty.dump().c_str());
    return -1;
  }
  const double t = now_ms() - t0;
  pty.send("\x1b");
  return t;
}

void result(const char* what, double qv, const std::string& beside, const char* goal, bool met) {
  std::printf("RESULT %s | %.1f | %s | %s | %s\n", what, qv, beside.c_str(), goal,
              met && qv >= 0 ? "met" : "NOT MET");
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // nothing left in the buffer to be copied by fork
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const uint64_t end_megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
  std::string tmpl = (fs::temp_directory_path() / "qvviewbenchXXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  fs::create_directories(dir + "/cnf");
  fs::create_directories(dir + "/drive");
  const std::string file = dir + "/drive/big.txt";

  long lines = 0;
  uint64_t size = write_file(file, megabytes << 20, lines);
  const double mb = static_cast<double>(size) / 1048576.0;
  std::printf("file: %.1f MB, %ld lines\n", mb, lines);

  std::vector<double> less_ms, first_ms, end_ms, less_end_ms;
  Run last;
  for (int i = 0; i < 5; ++i) {
    less_ms.push_back(less_first_page(file, dir));
    last = qv_end(dir, lines, i == 4);
    first_ms.push_back(last.first_page);
    end_ms.push_back(last.end);
  }
  for (int i = 0; i < 3; ++i) less_end_ms.push_back(less_last_line(file, dir, lines));
  std::printf("first page, median of 5: viewer %.1f ms (key to page), less %.1f ms (start to page)\n",
              median(first_ms), median(less_ms));
  std::printf("End right after the first page, median of 5: viewer %.1f ms, less G %.1f ms\n",
              median(end_ms), median(less_end_ms));
  const double held_mb = static_cast<double>(last.rss_counted - last.rss_before) / 1024.0;
  std::printf("memory (RSS): %ld kB before viewing, %ld kB with every line counted: the viewer holds "
              "%.2f MB for a %.0f MB file\n", last.rss_before, last.rss_counted, held_mb, mb);

  // A line near the end, searched for as typed (without regard to case, the viewer's default).
  const std::string text = "entry " + std::to_string(lines - 30) + ":";
  std::vector<double> qv_find, grep_find;
  for (int i = 0; i < 5; ++i) {
    grep_find.push_back(grep_count(text, file));
    qv_find.push_back(qv_search(dir, text));
  }
  std::printf("search for \"%s\", median of 5: viewer %.1f ms (RET to the found line), grep -c %.1f ms\n",
              text.c_str(), median(qv_find), median(grep_find));

  const double first = median(first_ms), end = median(end_ms), find = median(qv_find);
  char what[128];
  std::snprintf(what, sizeof what, "viewer first page, %.0f MB (ms)", mb);
  result(what, first, fmt("less %.1f", median(less_ms)), "<= 50 and <= less + 10", first <= 50 && first <= median(less_ms) + 10);
  std::snprintf(what, sizeof what, "viewer End, %.0f MB (ms)", mb);
  result(what, end, fmt("less %.1f", median(less_end_ms)), "<= 20", end <= 20);
  std::snprintf(what, sizeof what, "viewer forward search, %.0f MB (ms)", mb);
  result(what, find, fmt("grep -c %.1f", median(grep_find)), "<= 1.5 x grep", find >= 0 && find <= 1.5 * median(grep_find));
  std::snprintf(what, sizeof what, "viewer memory held, %.0f MB counted (MB)", mb);
  result(what, held_mb, "-", "<= 2.5", last.rss_counted >= 0 && held_mb <= 2.5);

  if (end_megabytes > 0) {
    fs::remove(file);
    size = write_file(file, end_megabytes << 20, lines);
    const double big = static_cast<double>(size) / 1048576.0;
    std::printf("file: %.1f MB, %ld lines\n", big, lines);
    std::vector<double> big_end, big_less;
    for (int i = 0; i < 3; ++i) {
      big_end.push_back(qv_end(dir, lines, false).end);
      big_less.push_back(less_last_line(file, dir, lines));
    }
    std::snprintf(what, sizeof what, "viewer End, %.0f MB (ms)", big);
    result(what, median(big_end), fmt("less %.1f", median(big_less)), "<= 20", median(big_end) <= 20);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

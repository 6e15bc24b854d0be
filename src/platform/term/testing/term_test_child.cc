// A small full-screen program for the terminal's own end-to-end tests: it shows a frame, prints
// every key it reads and the held modifiers, and ends in the way a test asks for.
//   q  normal end         s  a real crash (SIGSEGV)    a  abort()
//   E  exit(3) without closing the terminal            O  stack overflow
//   F  a forked child that ends with exit() (as a failed exec would)
//   !  suspend, run /bin/sh -c "$TERM_CHILD_SHELL", resume
// TERM_CHILD_CLEANUP names a file that the cleanup of an ending signal removes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/term/terminal.h"

using namespace qv::term;

namespace {

void put(Frame& f, int col, int row, const std::string& ascii, uint8_t fg = COLOUR_WHITE,
         uint8_t bg = COLOUR_BLACK) {
  for (char c : ascii) {
    if (col >= f.cols) break;
    f.at(col++, row) = Cell{static_cast<unsigned char>(c), fg, bg, 0, 1};
  }
}

char g_cleanup_path[512];
void remove_cleanup_file() { unlink(g_cleanup_path); }

void clear_row(Frame& f, int row) {
  for (int c = 0; c < f.cols; ++c) f.at(c, row) = Cell{};
}

int overflow(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth <= 0) return 0;  // never: the stack ends first
  return overflow(depth + 1) + pad[0];
}

const char* source_name(HeldSource s) {
  switch (s) {
    case HeldSource::Kitty: return "kitty";
    case HeldSource::LinuxConsole: return "console";
    default: return "per-event";
  }
}

}  // namespace

int main() {
  Terminal& t = terminal();
  if (const char* p = std::getenv("TERM_CHILD_CLEANUP")) {
    std::snprintf(g_cleanup_path, sizeof g_cleanup_path, "%s", p);
    set_fatal_signal_cleanup(remove_cleanup_file);
  }
  // TERM_CHILD_LATER: the terminal's replies are taken at the first frame, which comes before
  // anything else is known (as in the file manager, whose first frame follows its start-up).
  OpenOptions options;
  options.replies_later = std::getenv("TERM_CHILD_LATER") != nullptr;
  if (!t.open(options)) {
    std::fprintf(stderr, "term_test_child: %s\n", t.error().c_str());
    return 1;
  }
  if (options.replies_later) t.render(Frame(t.size().cols, t.size().rows));
  TermSize size = t.size();
  Frame f(size.cols, size.rows);
  const char* amb = t.ambiguous_width() == AmbiguousWidth::Narrow ? "narrow"
                    : t.ambiguous_width() == AmbiguousWidth::Wide ? "wide" : "unknown";
  put(f, 0, 0, std::string("READY kitty=") + (t.kitty() ? "yes" : "no") + " amb=" + amb + " size=" +
                   std::to_string(size.cols) + "x" + std::to_string(size.rows),
      COLOUR_YELLOW, COLOUR_BLUE);
  // A double-width character and a box-drawing line, to check the columns after them.
  f.at(0, 3) = Cell{0x6F22, COLOUR_GREEN, COLOUR_BLACK, CELL_BRIGHT, 2};
  f.at(1, 3) = Cell{0, COLOUR_GREEN, COLOUR_BLACK, CELL_BRIGHT, 1};
  f.at(2, 3) = Cell{0x2500, COLOUR_WHITE, COLOUR_BLACK, 0, 1};
  put(f, 3, 3, "|end");
  f.cursor_visible = true;
  f.cursor_col = 5;
  f.cursor_row = 0;
  t.render(f);
  for (;;) {
    TermKey k;
    if (!t.read_key(k, 100)) {
      continue;
    }
    if (k.kind == TermKey::Kind::Resize) {
      size = t.size();
      Frame g(size.cols, size.rows);
      for (int r = 0; r < std::min(f.rows, g.rows); ++r)
        for (int c = 0; c < std::min(f.cols, g.cols); ++c) g.at(c, r) = f.at(c, r);
      f = g;
      clear_row(f, 4);
      put(f, 0, 4, "size=" + std::to_string(size.cols) + "x" + std::to_string(size.rows));
      t.render(f);
      continue;
    }
    clear_row(f, 1);
    put(f, 0, 1, "key: " + describe_key(k));
    HeldModifiers h = t.held_modifiers();
    clear_row(f, 2);
    put(f, 0, 2, std::string("held: ") + ((h.mods & MOD_SHIFT) ? "S" : "-") +
                     ((h.mods & MOD_ALT) ? "A" : "-") + ((h.mods & MOD_CTRL) ? "C" : "-") + " " +
                     source_name(h.source));
    t.render(f);
    if (k.kind != TermKey::Kind::Char || (k.mods & ~MOD_SHIFT) || k.event == EVENT_RELEASE) continue;
    if (k.ch == 'q') break;
    if (k.ch == 's') {
      volatile int* p = nullptr;
      *p = 1;
    }
    if (k.ch == 'a') abort();
    if (k.ch == 'E') exit(3);
    if (k.ch == 'F') {
      pid_t pid = fork();
      if (pid == 0) exit(0);
      int st;
      waitpid(pid, &st, 0);
      put(f, 0, 5, "FORKED");
      t.render(f);
    }
    if (k.ch == 'O') return overflow(1);
    if (k.ch == '!') {
      t.suspend();
      const char* cmd = getenv("TERM_CHILD_SHELL");
      pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd ? cmd : "true", static_cast<char*>(nullptr));
        _exit(127);
      }
      int st;
      waitpid(pid, &st, 0);
      t.resume();
    }
  }
  t.close();
  return 0;
}

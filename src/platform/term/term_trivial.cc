// Takes the terminal over and gives it back exactly as the file manager does, and nothing else:
// the start-up benchmark measures the terminal's share of the start with it.
#include <cstdio>

#include "platform/term/terminal.h"

int main() {
  qv::term::Terminal& t = qv::term::terminal();
  if (!t.open()) {
    std::fprintf(stderr, "term_trivial: %s\n", t.error().c_str());
    return 1;
  }
  qv::term::TermSize size = t.size();
  qv::term::Frame frame(size.cols, size.rows);
  t.render(frame);
  t.close();
  return 0;
}

/*
 * Asks the kernel for the window size of standard output.
 */
#include "platform/term/size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qv::term {

TermSize startup_terminal_size() {
  TermSize size;
  winsize ws{};
  // The call can succeed and still report 0 columns or rows.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.cols = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

}  // namespace qv::term

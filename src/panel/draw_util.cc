#include "panel/draw_util.h"

#include <cstdio>

#include "console/console.h"
#include "panel/panel_format.h"
#include "panel/panel_state.h"
#include "platform/text/sjis.h"

namespace qv::panel_draw {


std::string padded(std::string_view text, size_t width) {
  text = text.substr(0, sjis::fit(text, width));
  std::string s(text);
  s.append(width - s.size(), ' ');
  return s;
}

// A count of five digits takes the blank column behind the field instead of being cut, and the
// blank is written otherwise, so no digit of an older value stays behind.
std::string count_field(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, n > 9999 ? "%5d" : "%4d ", n);
  return buf;
}

std::string size_field(uint64_t size) { return "(" + format_fit(size, 9) + ")"; }

int header_shift() { return panel_view().layout == 2 ? 3 : 0; }

}  // namespace qv::panel_draw

/*
 * Reads the screen size afresh on each call, so widths and cuts follow the screen currently in
 * use.
 */
#include "ui/box_util.h"

#include "platform/text/sjis.h"

namespace qv::box {

int last_col() { return text_screen().last_col; }
int last_row() { return text_screen().last_row; }

int widest_text() { return last_col() - 7; }

std::string fitted(const char* text) {
  return std::string(text, sjis::fit(text, static_cast<size_t>(widest_text())));
}

}  // namespace qv::box

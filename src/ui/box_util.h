// Helpers the boxes share: screen geometry, colours and the save area that every box holds while
// it is open.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "settings/settings.h"
#include "ui/dialogs.h"

namespace qv::box {

int last_col();  // C: index of the last column
int last_row();  // R: index of the last row

inline int text_length(const char* s) { return static_cast<int>(std::strlen(s)); }
// Column at which a text of n bytes is centred.
inline int center_column(int n) { return (last_col() + 1 - n) / 2; }
// The screen's middle column.
inline int middle() { return (last_col() + 1) / 2; }

inline uint16_t title1() { return make_attr(settings().dltitle1); }
inline uint16_t title2() { return make_attr(settings().dltitle2); }

// A box of text width w has its frame at (d - 4) .. (d + w + 2) with d = (C + 1 - w) / 2, so at
// most C - 7 bytes keep it on the screen. A longer text (a message carrying a long path) is cut
// there, never inside a double-byte character.
int widest_text();
std::string fitted(const char* text);

// The whole screen saved for the lifetime of a box and put back when it closes, on every way out.
class ScreenGuard {
 public:
  ScreenGuard() : area_(allocate_save_area()) {
    if (area_) save_screen(area_.get());
  }
  ~ScreenGuard() {
    if (!area_) return;
    set_attr(make_attr(7, 0));
    restore_screen(area_.get());
  }
  ScreenGuard(const ScreenGuard&) = delete;
  ScreenGuard& operator=(const ScreenGuard&) = delete;
  bool ok() const { return area_ != nullptr; }

 private:
  SaveArea area_;
};

}  // namespace qv::box

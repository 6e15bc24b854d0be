#include "ui/box_util.h"

namespace qv::box {

int last_col() { return text_screen().last_col; }
int last_row() { return text_screen().last_row; }

void text_at(int col, int row, uint16_t attr, const char* text) {
  set_attr(attr);
  goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(row));
  put_text(text);
  set_attr(make_attr(7, 0));
}

}  // namespace qv::box

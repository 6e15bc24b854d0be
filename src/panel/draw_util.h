// Small drawing helpers shared by the header and the list of the panel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace qv::panel_draw {

inline constexpr char EMPTY_TEXT[] = "ﾌｧｲﾙｶﾞｱﾘﾏｾﾝ";

// printf "%-w.ws" over Shift-JIS bytes: cut to width (never inside a character), padded.
std::string padded(std::string_view text, size_t width);
// "%4d" of a count.
std::string count_field(int n);
// "(%9lu)" of a size.
std::string size_field(uint64_t size);
// 3 in header layout 2 (its rows move up by three), else 0.
int header_shift();

}  // namespace qv::panel_draw

// What tests put in the dialogs' way: the next `count` calls of allocate_save_area fail as if the
// heap were exhausted. Only tests include this header.
#pragma once

namespace qv {

void fail_next_save_areas(int count);

}  // namespace qv

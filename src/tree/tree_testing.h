// What tests put in the tree's way: lack of memory after `nodes` more nodes (-1: never), and for
// the next render. Only tests include this header.
#pragma once

#include <cstdint>

namespace qv {

void tree_fail_after_nodes(int32_t nodes);
void tree_fail_next_render();

}  // namespace qv

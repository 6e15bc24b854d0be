// What tests put in the copy engine's way: the next `count` copy buffers cannot be had, as if
// memory were exhausted. Only tests (and the engine that honours it) include this header.
#pragma once

namespace qv {

void fail_next_copy_buffers(int count);

}  // namespace qv

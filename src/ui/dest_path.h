// The destination-path prompt shared by copy, move, unpack and the drive change: a path typed with
// the path history (or, with SHIFT held, chosen from the tree), handed on beginning with a drive
// letter and a colon. A path typed without a drive (relative, or a host path) is read by the
// one reading of typed paths (platform/dos/user_path.h) and handed on in its DOS form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

// Returns 13 (RET; buf holds a path that begins with a drive letter and ':', or is empty) or
// 27 (ESC, cancelled). buf must hold maxlen + 1 bytes; callers pass 64 and a zero-filled 65-byte
// buffer. SHIFT held with the command key (the session's shift state) picks from the tree
// (services().pick_directory; without it the SHIFT form returns 27).
int16_t ask_dest_path(std::string_view title, std::string_view prompt, int maxlen, char* buf);

}  // namespace qv

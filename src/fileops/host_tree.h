// The file operations' walks over whole trees on host drives, by directory descriptors: the
// copy of a directory tree (the directory copy of Copy). Private to the file operations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/tree_walk.h"

namespace qv {

// Copies the tree `source` (its root entered, never through a link) into the open directory
// `dest_fd`, under the root's host name. Every file is written as a new file of its directory,
// private until complete; links are copied as links, wherever they are; FIFOs, sockets and
// devices are skipped with a notice. Where a directory of the copy existed already, a name met
// there follows the same-name rules of the command (names that differ only in letter case are
// the same name). `dos_source` is the source as the panel names it (the progress line).
// Returns 0 when done, 1 when the user stopped it (ESC, the same-name box cancelled), -1 at a
// failure; every notice has been shown.
int16_t copy_host_tree(const dos::TreeRoot& source, int dest_fd, const std::string& dos_source);

// A place in a walked tree as the user reads it: `dos_root` (the tree's root as the panel names
// it), then the host names below the root in `rel` (a walk's rel(): the root's own host name
// first, '/' between) in the screen's spelling, '\' between.
std::string shown_tree_place(const std::string& dos_root, const std::string& rel);

}  // namespace qv

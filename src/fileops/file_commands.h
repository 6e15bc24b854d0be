// The commands that change files: Copy, Move, Delete, Rename, Make directory and Attr. Each is a
// CommandTable handler (no argument, returns 0, redraw flag 1) that reports its own failures.
//
//   cmd_copy    F3, C          cmd_rename  F5, R
//   cmd_move    SHIFT+F3, M    cmd_mkdir   SHIFT+F5, K
//   cmd_delete  F4, SHIFT+F4, D   cmd_attr SHIFT+F1, A
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

int16_t cmd_copy();
int16_t cmd_move();
int16_t cmd_delete();
int16_t cmd_rename();
int16_t cmd_mkdir();
int16_t cmd_attr();

// The directory copy of cmd_copy: the cursor directory with its whole tree.
int16_t copy_directory();

// The copy itself, once the destination is checked: the directory `name` of the current
// directory with everything below it into the directory `dest` (a full DOS path ending in '\',
// made when missing). On host drives the tree is walked by directory descriptors, so a tree of
// any depth is copied; where a disk image is the source or the destination the tree is listed
// and checked first, and a tree that cannot go there is refused before anything is made.
// Every notice has been shown; always 0.
int16_t copy_tree_into(std::string_view name, std::string_view dest);

// The extra confirmation for a read-only, hidden or system file (setting delcon): 13 delete,
// 27 keep.
int16_t ask_special_delete(std::string_view name, uint16_t attr);

// Removes the directory `name` of the current directory with everything below it. A symbolic
// link is removed as the link; another mounted file system is never entered.
void remove_tree(std::string_view name);

// Deletes every file and directory below the current directory, depth first. 0 when all of it
// went, -1 at the first entry that could not be removed, -2 when ESC was pressed (the rest
// stays). ESC is polled before every entry.
int16_t empty_current_dir();

}  // namespace qv

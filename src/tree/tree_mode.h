// Tree mode: the directory tree of one drive in the panel's list area, a bar to move over it, the
// files of the directory under the bar on demand, a drive change, and the pick of a directory.
//
// Keys: F1 / L change the drive, RET picks, ESC leaves, up / down (CTRL+E / CTRL+X) one line and
// three with SHIFT, ROLL DOWN / left / CTRL+R and ROLL UP / right / CTRL+C eight lines, HELP the
// key list. The file box shows the files of the directory under the bar while GRPH (ALT) is held,
// or follows the bar with the setting `filebox` 1. On a terminal that reports modifiers only
// together with a key, ALT held with a key that has no action here shows the box until the next
// key.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TreeLines;

// The picked directory's full path ending in '\' ("B:\", "B:\WORK\SUB\"), or empty when nothing
// was picked (ESC, or the tree could not be built). drive 0 is the current drive, else 1 = A.
// start_on_current 1 puts the bar on the drive's current directory. The screen is as before.
std::string tree_mode(int drive, int start_on_current);

// The bar loop over rendered lines: the picked line (>= 0), -1 for ESC, -2 to change the drive.
int tree_view(int start_on_current, int drive, const TreeLines& lines);

// The files of the directory `dir` (ending in '\') in a box at the right, until a key is waiting
// or (with `filebox` 0) GRPH is let go. until_key: until a key is waiting, whatever the setting.
void show_file_box(const std::string& dir, bool until_key = false);

// The help lines of tree mode.
inline constexpr int TREE_HELP_COUNT = 10;
extern const char* const TREE_HELP_LINES[TREE_HELP_COUNT];

// The Tree command (F8, T): tree mode on the current drive, then the picked directory becomes
// the current one and the panel shows it.
int16_t cmd_tree();

}  // namespace qv

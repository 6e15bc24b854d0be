// The directory tree: every directory of one drive, or of one directory's subtree, in one list
// in depth-first pre-order (each directory directly followed by its whole subtree), built level
// by level so that each directory is read exactly once.
//
// Contract
//  - One tree exists at a time (module state). A caller builds it, uses it and calls tree_free
//    before it returns to the main loop. Building while a tree exists releases the old one.
//  - tree_build_drive / tree_build_subtree return the number of directories below the root
//    (node_count, >= 0), or -1 when the build was abandoned: ESC was pressed (the notice
//    "ユーザーからの中止要求を検出しました" / "処理を中止しました" has been shown) or memory ran out
//    ("ツリーリスト作成中にメモリが不足しました" / "処理を中止しました"). After -1 no tree exists and
//    the caller shows nothing more. The current drive and directories are never changed.
//  - Line 0 is the root, line k (1..node_count) the k-th directory of the list. Siblings are in
//    name order (the DOS names compared without regard to case): the host's own order is a hash
//    order on most Linux file systems and means nothing to a user.
//  - What the tree holds less of than the disk, it says, per line (tree_line_flags) and in sum
//    (tree_gaps). A caller that acts on the whole tree (the directory copy, the search) checks
//    tree_complete() and tells the user, and skips TREE_LINK lines (never act through a link):
//      TREE_LINK    a symbolic link to a directory: listed, never entered (no loops);
//      TREE_CUT     the directory has subdirectories that are not listed: level 33 reached, or
//                   their paths would pass TREE_PATH_MAX bytes;
//      TREE_UNREAD  the directory could not be read (no permission, an I/O error, a dead network
//                   mount that did not answer in time, a pseudo file system such as /proc that a
//                   walk does not enter); it is skipped silently, without a box per directory.
//  - Every path the tree gives (tree_path, tree_rel_path) has at most TREE_PATH_MAX bytes and
//    ends in '\'. Paths are DOS paths in Shift-JIS (the 8.3 names the panel shows).
//  - ESC is noticed within a fraction of a second, also while a network directory is read.
//  - Reading the disk goes through the DOS services' directory walker only (no file is opened).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr int TREE_MAX_LEVEL = 33;   // levels 1..33 below the root are built
inline constexpr int TREE_PATH_MAX = 127;   // bytes of any path the tree gives, without the NUL

// Flags of a line (tree_line_flags).
inline constexpr uint8_t TREE_LINK = 0x01;
inline constexpr uint8_t TREE_CUT = 0x02;
inline constexpr uint8_t TREE_UNREAD = 0x04;

// One directory of the list: 12 bytes, so that large trees take little memory. Names live in the
// tree's name store; `name` is an offset into it, `next` the index of the next node (0 = the
// head: the list is circular).
struct DirNode {
  int16_t level;   // 1 = directly below the root; negative once scanned and found a leaf (or not
                   // to be entered): every reader takes the absolute value
  uint8_t kind;    // 2 = more siblings follow below this node; 3 = last of its siblings
  uint8_t flags;   // TREE_LINK | TREE_CUT | TREE_UNREAD, and an internal bit
  uint32_t name;   // offset of the DOS name (NUL-terminated) in the name store
  uint32_t next;   // index of the next node in display order; 0 = the head
};
static_assert(sizeof(DirNode) == 12);

// What the tree holds less of than the disk.
struct TreeGaps {
  int32_t links = 0;   // lines with TREE_LINK
  int32_t cut = 0;     // lines with TREE_CUT
  int32_t unread = 0;  // lines with TREE_UNREAD (the root included)
};

// The rendered lines: count() = node_count + 1. Line 0 is the root ("A:\"), line k shows node
// k - 1: the continuation pieces of its ancestors, its connector and its name padded to 11
// columns, then a mark for a flagged line (" ->" a link, " +" not all listed, " ?" not read).
class TreeLines {
 public:
  size_t count() const { return starts_.size(); }
  std::string_view line(size_t i) const;

 private:
  friend std::unique_ptr<TreeLines> tree_render();
  std::string text_;
  std::vector<uint32_t> starts_;
};

// Builds the tree of the whole drive (1 = A) from its root.
int32_t tree_build_drive(int drive);
// Builds the tree of the subdirectories of `dir` (a directory name or path, relative to the
// current directory of `drive` unless it starts with '\'); line 0 is `dir` itself. A null or
// empty `dir` builds the whole drive.
int32_t tree_build_subtree(int drive, const char* dir);

// The rendered lines in the glyphs of the linked edition, or null when memory ran out (the
// notice has been shown; the tree itself stays valid).
std::unique_ptr<TreeLines> tree_render();
void tree_free_lines(std::unique_ptr<TreeLines>& lines);

// The full path of line `index`: "A:\" followed by each name down to the line's directory, each
// with its '\' ("A:\B\D\"). Empty for an index beyond the last line or without a tree.
std::string tree_path(int32_t index);
// The same starting from the subtree's own root: line 0 gives `dir` + '\', line k `dir\` and the
// names down to node k - 1 ("WORK\SRC\LIB\"). For a drive tree it gives "\" and "\B\D\".
std::string tree_rel_path(int32_t index);

uint8_t tree_line_flags(int32_t index);
// The directory's name as the host spells it ("Long directory name" where the tree shows
// LONGDI~1), for a caller that makes a copy of it; empty for the root or a bad index.
std::string tree_line_host_name(int32_t index);
// The level of line `index` (0 for the root).
int16_t tree_line_level(int32_t index);
const TreeGaps& tree_gaps();
bool tree_complete();

// -1 when no tree exists, else the number of directories below the root.
int32_t tree_node_count();
// The drive the tree was built on (1 = A), 0 without a tree.
int tree_drive();

// Releases all nodes and names; node_count becomes -1. Nothing happens without a tree.
void tree_free();

// The memory the tree holds (nodes, names and their stores), for the benchmark.
size_t tree_memory_bytes();

// How long a directory of a network drive may take to read before it counts as not read.
void tree_set_read_timeout_ms(int ms);

}  // namespace qv

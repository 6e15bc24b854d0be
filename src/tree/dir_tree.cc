/*
 * Builds the directory tree of a drive or subtree as one linked list in display order, draws it as
 * text and answers queries by line number. One shared state holds the current tree, so a new build
 * frees the one before. The builder makes a pass per level, linking the subdirectories of a
 * directory right behind it; ESC or lack of memory drops the whole tree. Path queries walk the
 * finished list and put a line together from rows of parent names.
 */
#include "tree/dir_tree.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <new>

#include "base/program_state.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "platform/dos/drives.h"
#include "platform/dos/names.h"
#include "platform/dos/subdirs.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "tree/tree_testing.h"

namespace qv {

namespace {

constexpr uint8_t HOST_NAME_KEPT = 0x80;  // the name store holds the host name after the DOS name
constexpr uint32_t NODES_PER_CHUNK = 4096;
constexpr uint32_t NAME_BLOCK = 1u << 16;

const char* const MSG_ABORT_1 = "ユーザーからの中止要求を検出しました";
const char* const MSG_ABORT_2 = "処理を中止しました";
const char* const MSG_NO_MEMORY = "ツリーリスト作成中にメモリが不足しました";

struct OutOfTreeMemory {};

// Nodes and names live in fixed-size blocks that don't move, so a DirNode reference stays valid
// while the tree grows. A name is found by its store offset: 65546 is byte 10 of block 1.
struct Tree {
  std::vector<std::unique_ptr<DirNode[]>> chunks;
  uint32_t nodes = 0;  // slots used, the head included
  std::vector<std::unique_ptr<char[]>> blocks;
  // Starting with a "full" block makes the first store_name allocate one.
  uint32_t block_used = NAME_BLOCK;  // bytes used in the last block

  DirNode& node(uint32_t i) { return chunks[i / NODES_PER_CHUNK][i % NODES_PER_CHUNK]; }
  const char* name(const DirNode& n) const {
    return blocks[n.name / NAME_BLOCK].get() + n.name % NAME_BLOCK;
  }
  const char* host_name(const DirNode& n) const {
    const char* d = name(n);
    return (n.flags & HOST_NAME_KEPT) ? d + std::strlen(d) + 1 : d;
  }
};

struct TreeState {
  std::unique_ptr<Tree> tree;
  // -1 means no tree, 0 a root without subdirectories. The head node isn't counted, so lines run
  // from 0, the root, to node_count.
  int32_t node_count = -1;
  int drive = 0;
  uint32_t insert_at = 0;
  // The root: as the caller named it ("\" for a drive, "WORK\" for a subtree) and in full
  // ("A:\", "A:\SRC\WORK\").
  std::string root_rel;
  std::string full_root;
  // Checking lengths against the longer form keeps both tree_path and tree_rel_path within
  // TREE_PATH_MAX: "WORK\" and "A:\SRC\WORK\" give 12.
  size_t root_len = 0;  // the longer of the two
  // Path rows per level, below the root: row 0 is empty, row k the names down to the most
  // recent directory at level k, each followed by '\'. Kept by the builder and the path queries.
  char paths[TREE_MAX_LEVEL + 1][128] = {};
  std::string host_paths[TREE_MAX_LEVEL + 1];
  uint8_t root_flags = 0;
  TreeGaps gaps;
  // Path queries walk on from the line asked last when the next one lies further on.
  int32_t walk_line = -1;
  uint32_t walk_node = 0;
  // Test hooks.
  int32_t fail_after = -1;
  bool fail_render = false;
  int read_timeout_ms = 5000;
};

TreeState& state() {
  static TreeState s;
  return s;
}

void reset_tree_state() {
  tree_free();
  TreeState& s = state();
  s.fail_after = -1;
  s.fail_render = false;
  s.read_timeout_ms = 5000;
}
const StateReset tree_reset(reset_tree_state);

// Hands out the next slot number; the caller fills in the node. The countdown serves tests: with
// 2, two nodes succeed, the third throws, and the count then stays at 0, so later calls throw too.
uint32_t new_node(Tree& t) {
  TreeState& s = state();
  if (s.fail_after == 0) throw OutOfTreeMemory{};
  if (s.fail_after > 0) --s.fail_after;
  if (t.nodes % NODES_PER_CHUNK == 0) {
    std::unique_ptr<DirNode[]> c(new (std::nothrow) DirNode[NODES_PER_CHUNK]);
    if (!c) throw OutOfTreeMemory{};
    t.chunks.push_back(std::move(c));
  }
  return t.nodes++;
}

// Stores the host name, when given, right behind the DOS name, each with its NUL: "SRC" with "src"
// takes 8 bytes. A pair never spans two blocks; the rest of a block too small for it goes unused.
uint32_t store_name(Tree& t, std::string_view dos, std::string_view host) {
  size_t need = dos.size() + 1 + (host.empty() ? 0 : host.size() + 1);
  if (need > NAME_BLOCK) throw OutOfTreeMemory{};
  if (t.block_used + need > NAME_BLOCK) {
    std::unique_ptr<char[]> b(new (std::nothrow) char[NAME_BLOCK]);
    if (!b) throw OutOfTreeMemory{};
    t.blocks.push_back(std::move(b));
    t.block_used = 0;
  }
  char* p = t.blocks.back().get() + t.block_used;
  std::memcpy(p, dos.data(), dos.size());
  p[dos.size()] = 0;
  if (!host.empty()) {
    std::memcpy(p + dos.size() + 1, host.data(), host.size());
    p[dos.size() + 1 + host.size()] = 0;
  }
  uint32_t at = static_cast<uint32_t>((t.blocks.size() - 1) * NAME_BLOCK + t.block_used);
  t.block_used += static_cast<uint32_t>(need);
  return at;
}

// Name order: bytes compared with ASCII letters upper-cased (the trail byte of a double-byte
// character as it is).
int compare_names(std::string_view a, std::string_view b) {
  // Both names are stepped by character, so a byte is upper-cased only when it is a whole
  // character. "ab" and "AB" compare equal here, and a name that begins the other sorts first.
  size_t i = 0;
  while (i < a.size() && i < b.size()) {
    size_t la = sjis::char_len(a, i), lb = sjis::char_len(b, i);
    for (size_t k = 0; k < std::min(la, lb); ++k) {
      auto ca = static_cast<uint8_t>(a[i + k]), cb = static_cast<uint8_t>(b[i + k]);
      if (la == 1 && ca >= 'a' && ca <= 'z') ca = static_cast<uint8_t>(ca - 32);
      if (lb == 1 && cb >= 'a' && cb <= 'z') cb = static_cast<uint8_t>(cb - 32);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (la != lb) return la < lb ? -1 : 1;
    i += la;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// row = parent + name + '\\', within the 128 bytes of a row (the builder keeps every path within
// TREE_PATH_MAX, so nothing is ever cut here).
void set_row(char* row, const char* parent, const char* name) {
  size_t lp = std::strlen(parent), ln = std::strlen(name);
  if (lp > 126) lp = 126;
  if (lp + ln > 126) ln = 126 - lp;
  std::memmove(row, parent, lp);
  std::memcpy(row + lp, name, ln);
  row[lp + ln] = '\\';
  row[lp + ln + 1] = 0;
}

// A negative level marks a directory that isn't descended into; drawing and paths need only the
// depth.
int16_t abs_level(const DirNode& n) { return static_cast<int16_t>(n.level < 0 ? -n.level : n.level); }

// ESC, asked at most every 20 ms (each look at the keyboard asks the terminal too). Other keys
// are read and dropped.
class EscWatch {
 public:
  bool pressed() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (asked_ && now - last_ < 20) return false;
    asked_ = true;
    last_ = now;
    // ESC is taken from the keyboard here, so a second call doesn't report the same key press
    // again.
    while (key_waiting()) {
      if (read_key() == KEY_ESC) return true;
    }
    return false;
  }

 private:
  bool asked_ = false;
  int64_t last_ = 0;
};

enum class Abandon { None, Esc, Memory };

struct Builder {
  TreeState& s;
  Tree& t;
  dos::DirWalker walker;
  EscWatch esc;
  Abandon abandon = Abandon::None;
  std::vector<dos::Subdir> subs;

  // Reads the directory `host_dir` (`dos_dir` in DOS form; `dir_len`: the length of its path
  // below the root, with its '\') and inserts its subdirectories at `level` after insert_at.
  // `flags` is the scanned directory's flag byte. Returns the number added, or -1 when the
  // build is to be abandoned.
  int32_t scan(int level, const std::string& host_dir, const std::string& dos_dir, size_t dir_len,
               uint8_t& flags) {
    walker.read_timeout_ms = s.read_timeout_ms;
    dos::DosStatus rc =
        walker.list(s.drive - 1, host_dir, dos_dir, subs, [this] { return esc.pressed(); });
    // An ESC seen during the walk has already been read, so the return code must be checked as
    // well. The extra look catches one pressed when the walk ended by itself.
    if (rc == dos::WALK_CANCELLED || esc.pressed()) {
      abandon = Abandon::Esc;
      return -1;
    }
    if (rc != dos::DOS_OK) {
      flags |= TREE_UNREAD;
      return 0;
    }
    if (subs.empty()) return 0;
    // Tested after the empty case, so the mark is set only where something was really left out.
    if (level > TREE_MAX_LEVEL) {
      flags |= TREE_CUT;
      return 0;
    }
    // Names that differ only in case fall back to plain byte order, so their order doesn't depend
    // on how the directory was read.
    std::sort(subs.begin(), subs.end(), [](const dos::Subdir& a, const dos::Subdir& b) {
      int c = compare_names(a.dos_name, b.dos_name);
      return c != 0 ? c < 0 : a.dos_name < b.dos_name;
    });
    int32_t added = 0;
    for (const dos::Subdir& sub : subs) {
      // dir_len already includes the directory's own '\'; the 1 is for the one behind the new
      // name. Only the names that are too long are skipped, shorter ones beside them still go in.
      if (s.root_len + dir_len + sub.dos_name.size() + 1 > TREE_PATH_MAX) {
        flags |= TREE_CUT;
        continue;
      }
      uint32_t i = new_node(t);
      DirNode& n = t.node(i);
      n.level = static_cast<int16_t>(level);
      n.kind = 2;
      n.flags = 0;
      bool keep_host = sub.host_name != sub.dos_name;
      n.name = store_name(t, sub.dos_name, keep_host ? std::string_view(sub.host_name) : std::string_view());
      if (keep_host) n.flags |= HOST_NAME_KEPT;
      if (sub.kind == dos::SubdirKind::Link) {
        n.flags |= TREE_LINK;
        // Keeps run from descending. A link leading back up would otherwise repeat its directories
        // level after level.
        n.level = static_cast<int16_t>(-level);
      } else if (sub.kind == dos::SubdirKind::Foreign) {
        n.flags |= TREE_UNREAD;
        n.level = static_cast<int16_t>(-level);
      }
      // Linking behind insert_at and then moving it on keeps the sorted order and puts all
      // children between their parent and its next sibling.
      DirNode& at = t.node(s.insert_at);
      n.next = at.next;
      at.next = i;
      s.insert_at = i;
      ++s.node_count;
      ++added;
    }
    // Kind 2 means a sibling follows, 3 marks the last one. With nothing added, insert_at is still
    // the scanned directory, whose own kind must not change.
    if (added > 0) t.node(s.insert_at).kind = 3;
    return added;
  }

  // Pass p reads the directories at level p and links their children at p + 1, until a pass adds
  // none. With A and B below the root, pass 1 reads A, links A1 behind it and goes on at B; pass 2
  // takes the prefix "A\" from A and reads A1.
  bool run() {
    uint8_t root_flags = 0;
    std::string root_host = s.host_paths[0];
    int32_t r = scan(1, root_host, s.full_root, 0, root_flags);
    s.root_flags = root_flags;
    if (r < 0) return false;
    for (int p = 1; p <= TREE_MAX_LEVEL && r > 0; ++p) {
      int32_t found = 0;
      uint32_t i = t.node(0).next;
      while (i != 0) {
        DirNode& n = t.node(i);
        if (n.level < 0) {
          i = n.next;
          continue;
        }
        const char* name = t.name(n);
        size_t name_len = std::strlen(name);
        if (n.level == p) {
          std::string host = dos::host_path_join(s.host_paths[p - 1], t.host_name(n));
          size_t dir_len = std::strlen(s.paths[p - 1]) + name_len + 1;
          s.insert_at = i;
          uint8_t flags = n.flags;
          std::string dos_dir = s.full_root + s.paths[p - 1] + name;
          int32_t added = scan(p + 1, host, dos_dir, dir_len, flags);
          DirNode& again = t.node(i);  // the chunks never move: `n` is still this node
          // The copy also carries HOST_NAME_KEPT, which must survive for host_name to find the
          // second name.
          again.flags = flags;
          if (added < 0) return false;
          // A directory that got no children becomes a leaf, which later passes skip.
          if (added == 0) again.level = static_cast<int16_t>(-again.level);
          found += added;
          // insert_at is the last child added, or the directory itself if there was none. The walk
          // thus goes on behind the new nodes, which belong to the next pass.
          i = t.node(s.insert_at).next;
          continue;
        }
        // A directory above this pass: the prefix of the deeper ones that follow it.
        set_row(s.paths[n.level], s.paths[n.level - 1], name);
        // A parent comes before its children in the list, so the row one level up is already the
        // right one.
        s.host_paths[n.level] = dos::host_path_join(s.host_paths[n.level - 1], t.host_name(n));
        i = n.next;
      }
      r = found;
    }
    return true;
  }
};

// A directory carries at most one of the three marks: links aren't scanned, and a scan sets either
// TREE_UNREAD or TREE_CUT.
void count_gaps(TreeState& s) {
  s.gaps = TreeGaps{};
  if (s.root_flags & TREE_UNREAD) ++s.gaps.unread;
  if (s.root_flags & TREE_CUT) ++s.gaps.cut;
  Tree& t = *s.tree;
  for (uint32_t i = t.node(0).next; i != 0; i = t.node(i).next) {
    uint8_t f = t.node(i).flags;
    if (f & TREE_LINK) ++s.gaps.links;
    if (f & TREE_CUT) ++s.gaps.cut;
    if (f & TREE_UNREAD) ++s.gaps.unread;
  }
}

void start(int drive, const std::string& root_rel, const std::string& full_root) {
  tree_free();
  TreeState& s = state();
  s.drive = drive;
  s.root_rel = root_rel;
  s.full_root = full_root;
  s.root_len = std::max(root_rel.size(), full_root.size());
  s.paths[0][0] = 0;
}

// Returns the number of directories below the root, or -1 after a message. On failure the
// half-built tree is freed first, so queries never see it.
int32_t build(int drive, const std::string& root_rel, const std::string& full_root,
              const std::string& host_root) {
  start(drive, root_rel, full_root);
  TreeState& s = state();
  s.host_paths[0] = host_root;
  s.root_flags = 0;
  s.node_count = 0;
  s.walk_line = -1;
  Abandon why = Abandon::None;
  try {
    s.tree = std::make_unique<Tree>();
    uint32_t head = new_node(*s.tree);
    // The head stands for the root. No node links back to it, so a next of 0 can mark the end of
    // the list.
    s.tree->node(head) = DirNode{0, 3, 0, store_name(*s.tree, "", ""), 0};
    s.insert_at = head;
    Builder b{s, *s.tree, {}, {}, Abandon::None, {}};
    if (!b.run()) why = b.abandon;
  } catch (const OutOfTreeMemory&) {
    why = Abandon::Memory;
  } catch (const std::bad_alloc&) {
    why = Abandon::Memory;
  }
  if (why != Abandon::None) {
    tree_free();
    if (why == Abandon::Esc) {
      message_box(MSG_ABORT_1, MSG_ABORT_2);
    } else {
      message_box(MSG_NO_MEMORY, MSG_ABORT_2);
    }
    return -1;
  }
  count_gaps(s);
  return s.node_count;
}

// Walks to line `index` (>= 1), keeping the prefix rows of the levels above it.
const DirNode* walk_to(int32_t index) {
  TreeState& s = state();
  if (s.node_count < 0 || index < 1 || index > s.node_count) return nullptr;
  Tree& t = *s.tree;
  if (s.walk_line < 0 || index < s.walk_line) {
    s.walk_line = 0;
    s.walk_node = 0;
  }
  while (s.walk_line < index) {
    // The prefix of the line being left serves the lines below it.
    if (s.walk_line > 0) {
      const DirNode& n = t.node(s.walk_node);
      int16_t lv = abs_level(n);
      set_row(s.paths[lv], s.paths[lv - 1], t.name(n));
    }
    s.walk_node = t.node(s.walk_node).next;
    ++s.walk_line;
  }
  return &t.node(s.walk_node);
}

std::string path_of(int32_t index, bool full) {
  TreeState& s = state();
  if (s.node_count < 0 || index < 0 || index > s.node_count) return {};
  std::string out = full ? s.full_root : s.root_rel;
  if (index == 0) return out;
  // Must come before the rows are read, because it fills them. The range check above rules out a
  // null result.
  const DirNode* n = walk_to(index);
  out += s.paths[abs_level(*n) - 1];
  out += s.tree->name(*n);
  out += '\\';
  return out;
}

}  // namespace

// A line ends where the next one starts, the last at the end of the text. The view points into
// this object and must not outlive it.
std::string_view TreeLines::line(size_t i) const {
  if (i >= starts_.size()) return {};
  size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
  return std::string_view(text_).substr(starts_[i], end - starts_[i]);
}

// Drive 1 is A:, while the drive table counts from 0. Without a configuration for the drive, build
// isn't reached and an earlier tree stays.
int32_t tree_build_drive(int drive) {
  const dos::DriveConfig* c = dos::dos_drive_config(drive - 1);
  if (c == nullptr) return -1;
  std::string root(1, static_cast<char>('A' + drive - 1));
  root += ":\\";
  return build(drive, "\\", root, c->host_root);
}

// Null, empty and "\" all mean the whole drive. An unreachable directory gives 0, not -1, with the
// root marked unread; tree_complete tells it from an empty one.
int32_t tree_build_subtree(int drive, const char* dir) {
  if (dir == nullptr || *dir == 0) return tree_build_drive(drive);
  std::string d = dir;
  // One trailing '\' of the caller's name is dropped (the root "\" keeps it).
  if (d.size() > 1 && sjis::rfind_char(d, '\\') == d.size() - 1) d.pop_back();
  if (d == "\\") return tree_build_drive(drive);
  std::string dos_path(1, static_cast<char>('A' + drive - 1));
  dos_path += ":" + d;
  std::string host, full;
  // If the first call fails, the second isn't made and full stays empty; the root is then named
  // after dos_path.
  bool ok = dos::dos_host_path(dos_path, host) == dos::DOS_OK &&
            dos::dos_full_path(dos_path, full) == dos::DOS_OK;
  // "A:\" already ends in '\', while "A:\SRC\WORK" needs one, since names are appended directly to
  // it.
  if (full.size() > 3) full += "\\";
  if (!ok) {
    // A directory that cannot be reached: a tree of the root alone, marked as not read.
    start(drive, d + "\\", full.empty() ? dos_path + "\\" : full);
    TreeState& s = state();
    try {
      s.tree = std::make_unique<Tree>();
      uint32_t head = new_node(*s.tree);
      s.tree->node(head) = DirNode{0, 3, 0, store_name(*s.tree, "", ""), 0};
    } catch (...) {
      tree_free();
      message_box(MSG_NO_MEMORY, MSG_ABORT_2);
      return -1;
    }
    s.node_count = 0;
    s.root_flags = TREE_UNREAD;
    count_gaps(s);
    return 0;
  }
  return build(drive, d + "\\", full, host);
}

// Null means no tree or no memory. Only the second shows a message, and the tree itself is kept.
std::unique_ptr<TreeLines> tree_render() {
  TreeState& s = state();
  if (s.node_count < 0) return nullptr;
  const bool pc98 = console_edition() == Edition::Pc98;
  // Each piece is two bytes, like the blank one, so the name on a line of level 3 starts at byte
  // 6.
  const char* cont = pc98 ? "\x86\xA4" : "\x05 ";
  const char* mid = pc98 ? "\x86\xBE" : "\x19\x06";
  const char* last = pc98 ? "\x86\xB6" : "\x03\x06";
  try {
    if (s.fail_render) {
      s.fail_render = false;
      throw std::bad_alloc();
    }
    auto lines = std::make_unique<TreeLines>();
    lines->starts_.reserve(static_cast<size_t>(s.node_count) + 1);
    lines->text_.reserve(static_cast<size_t>(s.node_count + 1) * 24);
    lines->starts_.push_back(0);
    lines->text_ += static_cast<char>('A' + s.drive - 1);
    lines->text_ += ":\\";
    // Holds the kind of the latest node at each level. For the levels above the current line these
    // are its parents: 2 draws a connecting piece because a sibling is still to come, 3 leaves
    // blanks.
    uint8_t branch[TREE_MAX_LEVEL + 1] = {};
    Tree& t = *s.tree;
    char buf[16];
    for (uint32_t i = t.node(0).next; i != 0; i = t.node(i).next) {
      const DirNode& n = t.node(i);
      int16_t lv = abs_level(n);
      branch[lv] = n.kind;
      lines->starts_.push_back(static_cast<uint32_t>(lines->text_.size()));
      for (int j = 1; j < lv; ++j) lines->text_ += branch[j] == 2 ? cont : "  ";
      lines->text_ += n.kind == 2 ? mid : last;
      // Padding to 11 lines up the marks behind the names; buf holds at most 15 bytes of a name.
      std::snprintf(buf, sizeof buf, "%-11s", t.name(n));
      lines->text_ += buf;
      if (n.flags & TREE_LINK) {
        lines->text_ += " ->";
      } else if (n.flags & TREE_UNREAD) {
        lines->text_ += " ?";
      } else if (n.flags & TREE_CUT) {
        lines->text_ += " +";
      }
    }
    return lines;
  } catch (const std::bad_alloc&) {
    message_box(MSG_NO_MEMORY, MSG_ABORT_2);
    return nullptr;
  }
}

void tree_free_lines(std::unique_ptr<TreeLines>& lines) { lines.reset(); }

std::string tree_path(int32_t index) { return path_of(index, true); }
std::string tree_rel_path(int32_t index) { return path_of(index, false); }

uint8_t tree_line_flags(int32_t index) {
  TreeState& s = state();
  if (s.node_count < 0 || index < 0 || index > s.node_count) return 0;
  if (index == 0) return s.root_flags;
  // HOST_NAME_KEPT concerns only the name store and is masked out.
  return walk_to(index)->flags & (TREE_LINK | TREE_CUT | TREE_UNREAD);
}

std::string tree_line_host_name(int32_t index) {
  TreeState& s = state();
  if (s.node_count < 0 || index <= 0 || index > s.node_count) return {};
  return s.tree->host_name(*walk_to(index));
}

int16_t tree_line_level(int32_t index) {
  TreeState& s = state();
  if (s.node_count < 0 || index <= 0 || index > s.node_count) return 0;
  return abs_level(*walk_to(index));
}

// Refers to the shared state, so the next build or tree_free changes the values.
const TreeGaps& tree_gaps() { return state().gaps; }
// Also true without a tree, since tree_free clears the counts.
bool tree_complete() {
  const TreeGaps& g = state().gaps;
  return g.links == 0 && g.cut == 0 && g.unread == 0;
}

int32_t tree_node_count() { return state().node_count; }
int tree_drive() { return state().node_count < 0 ? 0 : state().drive; }

// May be called repeatedly. The test settings stay as they are, because builds pass through here
// and still have to see them.
void tree_free() {
  TreeState& s = state();
  if (s.node_count < 0 && !s.tree) return;
  s.tree.reset();
  s.node_count = -1;
  s.walk_line = -1;
  s.gaps = TreeGaps{};
  s.root_flags = 0;
}

// Counts whole blocks, used or not: a root alone already takes 4096 nodes and 65536 name bytes.
size_t tree_memory_bytes() {
  TreeState& s = state();
  if (!s.tree) return 0;
  return s.tree->chunks.size() * NODES_PER_CHUNK * sizeof(DirNode) +
         s.tree->chunks.capacity() * sizeof(void*) + s.tree->blocks.size() * NAME_BLOCK +
         s.tree->blocks.capacity() * sizeof(void*) + sizeof(Tree);
}

void tree_set_read_timeout_ms(int ms) { state().read_timeout_ms = ms; }
// The head counts as a node, so 0 makes the next build fail at once; a negative value turns this
// off.
void tree_fail_after_nodes(int32_t nodes) { state().fail_after = nodes; }
void tree_fail_next_render() { state().fail_render = true; }

}  // namespace qv

#include "fileops/host_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/keyboard.h"
#include "fileops/copy_engine.h"
#include "fileops/copy_target.h"
#include "fileops/name_field.h"
#include "platform/dos/attrib.h"
#include "platform/dos/names.h"
#include "platform/dos/new_file.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr const char* ABORT_COPY = "コピーを中止しました";

// The DOS name space ignores letter case: the key a name is met under.
std::string fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

int16_t code_of(int host_errno) {
  return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG ? COPY_DISK_FULL : COPY_ACCESS_ERROR;
}

struct DevIno {
  uint64_t dev, ino;
  bool operator==(const DevIno& o) const { return dev == o.dev && ino == o.ino; }
};
struct DevInoHash {
  size_t operator()(const DevIno& k) const { return std::hash<uint64_t>()(k.ino * 31 + k.dev); }
};

// Copies the bytes of `src` (`length` of them, as the open found it) into `dst`: in the kernel
// where it can, else through a buffer. 0 or the host errno.
int copy_bytes(int src, int dst, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, size_t{1} << 30));
    ssize_t r = dos::host_fs().copy_range(src, dst, n);
    if (r == -EXDEV || r == -ENOSYS || r == -EINVAL || r == -EOPNOTSUPP) break;
    if (r < 0) return static_cast<int>(-r);
    if (r == 0) return 0;  // shorter than it was: copied as far as it goes
    done += static_cast<uint64_t>(r);
  }
  if (done >= length) return 0;
  // Through the buffer, from where the in-kernel copy stopped.
  std::vector<uint8_t> buf(COPY_BUFFER_MAX);
  while (done < length) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, buf.size()));
    ssize_t got = dos::host_fs().read(src, buf.data(), n);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return 0;
    for (ssize_t off = 0; off < got;) {
      ssize_t w = dos::host_fs().write(dst, buf.data() + off, static_cast<size_t>(got - off));
      if (w < 0) return static_cast<int>(-w);
      if (w == 0) return ENOSPC;
      off += w;
    }
    done += static_cast<uint64_t>(got);
  }
  return 0;
}

class TreeCopy final : public dos::TreeWalk {
 public:
  TreeCopy(int dest_fd, std::string dos_source) : dest_fd_(dest_fd), dos_source_(std::move(dos_source)) {
    set_enter_mounts(true);
    set_files_first(true);
  }

  int16_t run(const dos::TreeRoot& source) {
    // The copy may lie inside the tree itself (WORK copied into WORK\OLD): what it makes is not
    // copied again.
    dest_inside_ = lies_inside(source);
    // The destination's own names: a directory there that differs only in letter case is the
    // one the copy goes into.
    Target dest;
    dest.fresh = false;
    std::vector<dos::HostDirName> names;
    if (dos::host_fs().list_at(dest_fd_, names) == 0)
      for (auto& n : names) dest.names.emplace(fold(n.name), n.name);
    targets_.push_back(std::move(dest));
    const bool made = make_target(dest_fd_, source.name, source.drive);
    targets_.clear();
    if (!made) return -1;
    const dos::DosStatus s = walk(source);
    if (result_ == 0 && s != dos::DOS_OK) {
      message_box(copy_error_text(COPY_ACCESS_ERROR), ABORT_COPY);
      result_ = -1;
    }
    return result_;
  }

 protected:
  dos::WalkStep enter(int /*fd*/) override {
    attach(std::move(pending_));
    pending_name_.clear();
    Target t;
    t.fresh = pending_fresh_;
    if (!t.fresh) {
      // A directory that was there already: its names, for the same-name rules.
      std::vector<dos::HostDirName> names;
      if (dos::host_fs().list_at(aux(), names) == 0)
        for (auto& n : names) t.names.emplace(fold(n.name), n.name);
    }
    targets_.push_back(std::move(t));
    show_message();
    show_message(format_text("[ %-64.64s]", shown_tree_place(dos_source_, rel()).c_str()).c_str());
    return dos::WalkStep::Next;
  }

  dos::WalkStep leave(int /*parent_fd*/, int /*parent_aux*/, const std::string& /*name*/) override {
    targets_.pop_back();
    return dos::WalkStep::Next;
  }

  dos::WalkStep mount_point(int /*dir_fd*/, const std::string& /*name*/) override {
    // Only a directory that is one of those it lies in comes here (a bind mount of an
    // ancestor): its copy would never end.
    pending_.reset();
    return dos::WalkStep::Next;
  }

  dos::WalkStep entry(int dir_fd, const std::string& name, dos::EntryKind kind) override {
    if (esc_waiting()) {
      message_box("ユーザーからの中止要求を検出しました", ABORT_COPY);
      result_ = 1;
      return dos::WalkStep::Stop;
    }
    int16_t code = COPY_OK;
    switch (kind) {
      case dos::EntryKind::Directory:
        if (dest_inside_) {
          dos::EntryInfo ei;
          if (dos::tree_stat(drive(), dir_fd, name, ei) == dos::DOS_OK && made_.count(DevIno{ei.dev, ei.ino}))
            return dos::WalkStep::Next;
        }
        return make_target(aux(), name, drive()) ? dos::WalkStep::Descend : dos::WalkStep::Stop;
      case dos::EntryKind::File:
      case dos::EntryKind::Symlink:
        forget_pending(name);
        show_at_message_row(68, format_text("%-12.12s", dos::host_name_spelling(name).c_str()));
        code = copy_entry(dir_fd, name, kind == dos::EntryKind::Symlink);
        break;
      default: {
        forget_pending(name);
        // Reading a FIFO would wait for a writer, a device could be endless.
        const std::string shown = dos::host_name_spelling(name);
        message_box(copy_error_text(COPY_SPECIAL_FILE), format_text("[ %-12.12s ] はコピーしません", shown.c_str()).c_str());
        return dos::WalkStep::Next;
      }
    }
    if (code == COPY_OK) return dos::WalkStep::Next;
    if (result_ == 0) {
      message_box(copy_error_text(code), ABORT_COPY);
      result_ = -1;
    }
    return dos::WalkStep::Stop;
  }

 private:
  struct Target {
    bool fresh = true;  // made by this copy: nothing of that name can be in it
    std::unordered_map<std::string, std::string> names;  // folded -> host name, when not fresh
  };

  // Makes (or finds) the copy of directory `name` in `parent` and keeps it for enter().
  bool make_target(int parent, const std::string& name, int drv) {
    std::string tname = name;
    bool fresh = true;
    if (!targets_.empty() && !targets_.back().fresh) {
      auto it = targets_.back().names.find(fold(name));
      if (it != targets_.back().names.end()) {
        tname = it->second;
        fresh = false;
      }
    }
    if (fresh) {
      if (dos::tree_make_dir(drv, parent, tname, 0777) != dos::DOS_OK) {
        if (dos::dos_last_error().host_errno != EEXIST) return refuse_dir();
        fresh = false;
      }
    }
    dos::HostFd fd;
    // Never into a link that stands where the directory should be.
    if (dos::tree_open_subdir(drv, parent, tname, fd) != dos::DOS_OK) return refuse_dir();
    if (dest_inside_) {
      struct stat st;
      if (dos::host_fs().stat_at(fd.get(), "", &st) == 0) made_.insert(DevIno{st.st_dev, st.st_ino});
    }
    pending_ = std::move(fd);
    pending_fresh_ = fresh;
    pending_name_ = tname;
    pending_source_ = name;
    return true;
  }

  // The directory `name` turned out to be something else when it was entered (swapped for a
  // link since the listing): the empty copy made for it goes again, so that what it is now
  // takes its name.
  void forget_pending(const std::string& name) {
    if (!pending_.valid() || pending_source_ != name) return;
    pending_.reset();
    if (pending_fresh_) dos::host_fs().unlink_at(aux(), pending_name_, AT_REMOVEDIR);
    pending_name_.clear();
  }

  bool refuse_dir() {
    message_box("ディレクトリの作成に失敗しました", "ディレクトリコピーを中止しました");
    result_ = -1;
    return false;
  }

  // Whether the destination lies in the source tree: its directories looked up through "..".
  bool lies_inside(const dos::TreeRoot& source) {
    dos::EntryInfo root;
    if (dos::tree_stat(source.drive, source.parent.get(), source.name, root) != dos::DOS_OK) return false;
    dos::HostFd cur(dos::host_fs().open_dir_at(dest_fd_, ".", true));
    for (int i = 0; cur.valid() && i < 4096; ++i) {
      struct stat st, up;
      if (dos::host_fs().stat_at(cur.get(), "", &st) != 0) return false;
      if (st.st_dev == root.dev && st.st_ino == root.ino) return true;
      if (dos::host_fs().stat_at(cur.get(), "..", &up) != 0 || (up.st_dev == st.st_dev && up.st_ino == st.st_ino))
        return false;
      cur = dos::HostFd(dos::host_fs().open_dir_at(cur.get(), "..", false));
    }
    return false;
  }

  // The same-name rules for `name` (the source in `dir_fd`) meeting `there` in the target.
  // 0 go ahead (`tname` and `replace` set), 1 leave it, -1 stop (the user cancelled).
  int16_t clash(int dir_fd, const std::string& name, const std::string& there, std::string& tname, bool& replace,
                int16_t& code) {
    dos::EntryInfo source, existing;
    if (dos::tree_stat(drive(), aux(), there, existing) != dos::DOS_OK) return 0;  // gone meanwhile
    if (dos::tree_stat(drive(), dir_fd, name, source) != dos::DOS_OK) {
      code = COPY_ACCESS_ERROR;
      return 0;
    }
    const std::string shown = dos::host_name_spelling(name);
    FileOpsState& st = fileops_state();
    int16_t answer;
    if (existing.same_entry(source)) {
      answer = SAME_RENAME;
    } else if (st.same_name_answer == SAME_NONE || st.same_name_answer == SAME_RENAME) {
      // Both files' sizes and dates on the message line while the box is open.
      answer = name_clash_box(shown.c_str(), clash_facts(source, existing).c_str());
      if (answer != SAME_CANCEL) st.same_name_answer = answer;
    } else {
      answer = st.same_name_answer;
    }
    switch (answer) {
      case SAME_UPDATE:
        if (!newer(source.mtime, existing.mtime)) return 1;
        break;
      case SAME_RENAME: return ask_new_name(shown, tname, replace);
      case SAME_OVERWRITE: break;
      case SAME_SKIP: return 1;
      default: return -1;
    }
    // Replacing keeps the name the file has there; a directory or a read-only file is not
    // replaced.
    tname = there;
    replace = true;
    if (existing.kind == dos::EntryKind::Directory || (existing.kind == dos::EntryKind::File && !(existing.mode & 0200)))
      code = COPY_ACCESS_ERROR;
    return 0;
  }

  int16_t ask_new_name(const std::string& shown, std::string& tname, bool& replace) {
    const std::string title = format_text("[ %-12.12s ]", shown.c_str());
    std::string host;
    // A long host name is taken whole (the field scrolls).
    const bool taken = qv::ask_new_name(title, host_name_field(14), shown, [&](std::string_view typed) {
      std::optional<std::string> h = text::cp932_to_utf8(typed);
      if (!h || h->empty()) return NewNameVerdict::Refuse;
      for (size_t k = 0; k < typed.size(); k = sjis::next(typed, k)) {
        const uint8_t c = static_cast<uint8_t>(typed[k]);
        if (c < 0x20 || c == 0x7F || c == '*' || c == '?' || c == '\\' || c == '/' || c == ':')
          return NewNameVerdict::Refuse;
      }
      const Target& t = targets_.back();
      auto it = t.names.find(fold(*h));
      if (it != t.names.end()) *h = it->second;
      dos::EntryInfo there;
      if (dos::tree_stat(drive(), aux(), *h, there) == dos::DOS_OK) return NewNameVerdict::Taken;
      host = *h;
      return NewNameVerdict::Take;
    });
    if (!taken) return -1;
    tname = host;
    replace = false;
    return 0;
  }

  int16_t copy_entry(int dir_fd, const std::string& name, bool link) {
    std::string tname = name;
    bool replace = false;
    const Target& t = targets_.back();
    if (!t.fresh) {
      auto it = t.names.find(fold(name));
      if (it != t.names.end()) {
        int16_t code = COPY_OK;
        const int16_t r = clash(dir_fd, name, it->second, tname, replace, code);
        if (r == 1) return COPY_OK;
        if (r == -1) {
          result_ = 1;
          return COPY_ACCESS_ERROR;
        }
        if (code != COPY_OK) return code;
      }
    }
    return link ? copy_link(dir_fd, name, tname, replace) : copy_file(dir_fd, name, tname, replace);
  }

  int16_t copy_file(int dir_fd, const std::string& name, const std::string& tname, bool replace) {
    dos::HostFd src;
    dos::EntryInfo si;
    if (dos::tree_open_file(drive(), dir_fd, name, src, si) != dos::DOS_OK) {
      // Not a regular file after all (swapped since the listing): nothing is read from it.
      return dos::dos_last_error().host_errno == EACCES ? COPY_SPECIAL_FILE : COPY_ACCESS_ERROR;
    }
    dos::NewFileInDir out;
    if (int r = out.create(aux()); r < 0) return code_of(-r);
    if (int e = copy_bytes(src.get(), out.fd(), si.size); e != 0) return code_of(e);
    // The permission bits after the last write (without set-user-ID and set-group-ID), the
    // exact time, and the stored DOS attributes.
    dos::host_fs().fchmod(out.fd(), si.mode & 01777);
    dos::host_fs().set_mtime(out.fd(), si.mtime);
    char attr[64];
    const ssize_t n = dos::host_fs().fget_xattr(src.get(), dos::DOSATTRIB_XATTR, attr, sizeof attr);
    if (n > 0) dos::host_fs().fset_xattr(out.fd(), dos::DOSATTRIB_XATTR, attr, static_cast<size_t>(n));
    if (int r = out.commit(tname, replace); r < 0) return code_of(-r);
    return COPY_OK;
  }

  int16_t copy_link(int dir_fd, const std::string& name, const std::string& tname, bool replace) {
    std::string target;
    if (dos::tree_read_link(drive(), dir_fd, name, target) != dos::DOS_OK) return COPY_ACCESS_ERROR;
    if (!replace) {
      return dos::tree_make_link(drive(), aux(), tname, target) == dos::DOS_OK ? COPY_OK
                                                                               : code_of(dos::dos_last_error().host_errno);
    }
    // Made beside the old entry under a fresh name, then renamed over it in one step.
    for (int tries = 0; tries < 20; ++tries) {
      const std::string temp = dos::random_temp_name();
      if (dos::host_fs().make_symlink_at(target, aux(), temp) != 0) continue;
      if (dos::host_fs().rename_at(aux(), temp, aux(), tname, true) == 0) return COPY_OK;
      dos::host_fs().unlink_at(aux(), temp, 0);
      return COPY_ACCESS_ERROR;
    }
    return COPY_ACCESS_ERROR;
  }

  int dest_fd_;
  std::string dos_source_;
  dos::HostFd pending_;
  bool pending_fresh_ = true;
  std::string pending_name_;    // its name in the target directory
  std::string pending_source_;  // the source directory's name
  std::vector<Target> targets_;
  bool dest_inside_ = false;
  std::unordered_set<DevIno, DevInoHash> made_;
  int16_t result_ = 0;
};

}  // namespace

std::string shown_tree_place(const std::string& dos_root, const std::string& rel) {
  std::string out = dos_root;
  size_t slash = rel.find('/');
  while (slash != std::string::npos) {
    const size_t next = rel.find('/', slash + 1);
    out.push_back('\\');
    out += dos::host_name_spelling(rel.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1));
    slash = next;
  }
  return out;
}

int16_t copy_host_tree(const dos::TreeRoot& source, int dest_fd, const std::string& dos_source) {
  TreeCopy copy(dest_fd, dos_source);
  return copy.run(source);
}

}  // namespace qv

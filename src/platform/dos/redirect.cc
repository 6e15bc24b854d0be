#include "platform/dos/redirect.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/mounts.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

// How a drive letter came to be connected here.
enum class Kind : char {
  Directory = 'd',  // a host directory
  HostMount = 'h',  // a share the host had mounted already: never unmounted here
  Gio = 'g',        // mounted here through GVfs; `extra` is the URI
  Sshfs = 's',      // mounted here through sshfs; `extra` is the mount point made for it
};

struct Connection {
  bool used = false;
  Kind kind = Kind::Directory;
  std::string network;  // the network name as typed (UTF-8)
  std::string root;     // the drive's host root
  std::string extra;
};

struct RedirectState {
  Connection connections[DOS_MAX_DRIVES];
  std::string missing_program;
  std::string program_dir;  // tests: the mounting programs' directory
};

RedirectState& rs() {
  static RedirectState state;
  return state;
}

// A mount can wait on a server that does not answer: it is given this long.
constexpr int MOUNT_TIMEOUT_MS = 60'000;

bool drive_name(std::string_view local, int& drive) {
  if (local.size() != 2 || local[1] != ':') return false;
  char c = static_cast<char>(local[0] & ~0x20);
  if (c < 'A' || c > 'Z') return false;
  drive = c - 'A';
  return true;
}

// "//server/share" -> "\\server\share"; other sources as they are.
std::string dos_network_name(const std::string& source) {
  std::string s = source;
  if (s.rfind("//", 0) == 0) std::replace(s.begin(), s.end(), '/', '\\');
  auto cp = text::utf8_to_cp932(s);
  return cp ? *cp : s;
}

// "\\server\share" and "//server/share" compare alike, without regard to case.
std::string share_key(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 2 && s.back() == '/') s.pop_back();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_share_form(std::string_view s) {
  return (s.rfind("\\\\", 0) == 0 || s.rfind("//", 0) == 0) && s.size() > 2;
}

// "user@host:path" or "host:path" (not a drive letter, not a share, no spaces in the host part).
bool is_ssh_form(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2 || is_share_form(s) || s[0] == '/') return false;
  for (size_t i = 0; i < colon; ++i)
    if (s[i] == '/' || s[i] == ' ' || s[i] == '\\') return false;
  return true;
}

bool is_dir(const std::string& host_path) {
  struct stat st {};
  return host_fs().stat(host_path, &st, true) == 0 && S_ISDIR(st.st_mode);
}

bool mapped_to(int drive, const std::string& root) {
  const DriveConfig* c = dos_drive_config(drive);
  return c != nullptr && c->host_root == root;
}

// A drive is listed when the host says its root is remote, when the mount table puts its root
// on a network file system, or when it was connected here.
bool is_redirected(int drive) {
  if (!dos_drive_valid(drive)) return false;
  const Connection& c = rs().connections[drive];
  if (c.used && mapped_to(drive, c.root)) return true;
  bool remote = false;
  if (dos_ioctl_remote(drive + 1, remote) == DOS_OK && remote) return true;
  MountEntry m;
  return mount_of(dos_state().drives[drive].config.host_root, m) && is_network_fs_type(m.fs_type);
}

// The executable `name` in the test directory or on PATH; empty when there is none.
std::string find_program(const std::string& name) {
  std::vector<std::string> dirs;
  if (!rs().program_dir.empty()) {
    dirs.push_back(rs().program_dir);
  } else {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      // An empty or relative PATH entry would be the current directory: never searched.
      if (end > start && p[start] == '/') dirs.push_back(p.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& d : dirs) {
    const std::string candidate = d + "/" + name;
    struct stat st {};
    if (host_fs().stat(candidate, &st, true) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
      return candidate;
  }
  return {};
}

// Wipes a text that held a password: all of its buffer, also what a move or a shorter text left
// behind in it.
void wipe(std::string& s) {
  ::explicit_bzero(s.data(), s.capacity());
  s.clear();
}

// Runs a mounting program without a shell: `input` (which may hold the password) goes to its
// standard input through a socket and is wiped (in the caller's string) as soon as it is sent; its standard output is
// dropped and its error output kept for the error code. Returns the exit status, -1 when it
// could not run or was stopped after MOUNT_TIMEOUT_MS.
int run_mount_program(const std::string& path, const std::vector<std::string>& args,
                      std::string& input, std::string& errors) {
  int in[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    wipe(input);
    return -1;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    wipe(input);
    return -1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in[1], 0);
    if (null >= 0) ::dup2(null, 1);
    ::dup2(err[1], 2);
    // Its own session: it can never read the terminal, so nothing it asks can hang there.
    ::setsid();
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(in[0]);
    ::close(err[0]);
    wipe(input);
    return -1;
  }
  // MSG_NOSIGNAL: a program that exits without reading does not take the file manager along.
  size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::send(in[0], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(in[0], SHUT_WR);
  wipe(input);
  auto now_ms = [] {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
  };
  const int64_t deadline = now_ms() + MOUNT_TIMEOUT_MS;
  bool timed_out = false;
  char buf[512];
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{err[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timed_out = r == 0;
      break;
    }
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (errors.size() < 4096) errors.append(buf, static_cast<size_t>(n));
  }
  ::close(in[0]);
  ::close(err[0]);
  if (timed_out) ::kill(-pid, SIGKILL), ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The DOS error for what a mounting program said when it failed.
DosStatus mount_error(const std::string& errors) {
  std::string e = errors;
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e.find("permission denied") != std::string::npos || e.find("password") != std::string::npos ||
      e.find("authenticat") != std::string::npos)
    return DOSERR_INVALID_PASSWORD;
  if (e.find("resolve") != std::string::npos || e.find("not found") != std::string::npos ||
      e.find("no such") != std::string::npos || e.find("no route") != std::string::npos ||
      e.find("refused") != std::string::npos || e.find("unreachable") != std::string::npos)
    return DOSERR_BAD_NETPATH;
  return DOSERR_UNEXP_NET_ERR;
}

// `before`, the password and a line end, built in one allocation: no temporary copy of the
// password is left behind in freed memory.
std::string password_input(std::string_view before, std::string_view password) {
  std::string s;
  s.reserve(before.size() + password.size() + 1);
  s.append(before).append(password).append("\n");
  return s;
}

std::string runtime_dir() {
  const char* d = std::getenv("XDG_RUNTIME_DIR");
  if (d && d[0] == '/') return d;
  return "/run/user/" + std::to_string(::getuid());
}

// --- The file of kept connections.

std::string state_dir() {
  const char* x = std::getenv("XDG_STATE_HOME");
  if (x && x[0] == '/') return std::string(x) + "/qv";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/qv";
  return {};
}

void make_dirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') host_fs().make_dir(dir.substr(0, i), 0700);
  }
}

void save_connections() {
  const std::string file = dos_connections_file();
  if (file.empty()) return;
  std::string text;
  for (int d = 0; d < DOS_MAX_DRIVES; ++d) {
    const Connection& c = rs().connections[d];
    if (!c.used) continue;
    text += static_cast<char>('A' + d);
    text += '\t';
    text += static_cast<char>(c.kind);
    text += '\t' + c.network + '\t' + c.root + '\t' + c.extra + '\n';
  }
  make_dirs(state_dir());
  const std::string tmp = file + ".new";
  const int fd = host_fs().open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const bool ok = host_fs().write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  host_fs().close(fd);
  if (!ok) {
    host_fs().unlink(tmp);
    return;
  }
  host_fs().unlink(file);
  if (host_fs().rename(tmp, file) < 0) host_fs().unlink(tmp);
}

bool mounted_at(const std::string& mount_point) {
  for (const MountEntry& m : read_mounts())
    if (m.mount_point == mount_point) return true;
  return false;
}

void unmap(int drive) {
  DosState& st = dos_state();
  // Files still open on the drive keep working on their host descriptors until closed.
  st.drives[drive] = DriveState{};
  if (st.current_drive == drive) {
    for (int i = 0; i < DOS_MAX_DRIVES; ++i) {
      if (st.drives[i].mapped) {
        st.current_drive = i;
        break;
      }
    }
  }
}

void map(int drive, const std::string& root_in) {
  std::string root = root_in;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  DriveState& d = dos_state().drives[drive];
  d = DriveState{};
  d.mapped = true;
  d.config.letter = static_cast<char>('A' + drive);
  d.config.host_root = root;
  d.config.remote = true;
}

// --- Mounting.

// "\\server\share" through GVfs. The share appears below the gvfs FUSE directory of the
// user's runtime directory.
DosStatus mount_gio(const std::string& name, std::string_view password, Connection& c) {
  const std::string gio = find_program("gio");
  if (gio.empty()) {
    rs().missing_program = "gio";
    return dos_fail(DOSERR_NOT_SUPPORTED, name);
  }
  std::string s = name.substr(2);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  const size_t slash = s.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= s.size()) return dos_fail(DOSERR_BAD_NETPATH, name);
  const std::string server = s.substr(0, slash), share = s.substr(slash + 1);
  const std::string uri = "smb://" + server + "/" + share;
  // gio asks for the user and the domain (the defaults taken) and the password, in that order.
  std::string input = password_input("\n\n", password);
  std::string errors;
  const int status = run_mount_program(gio, {"mount", uri}, input, errors);
  wipe(input);
  if (status != 0 && errors.find("already mounted") == std::string::npos) return dos_fail(mount_error(errors), name);
  auto lower = [](std::string t) {
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  };
  const std::string gvfs = runtime_dir() + "/gvfs";
  std::vector<HostDirEntry> entries;
  if (host_fs().list_dir(gvfs, entries, nullptr, false) >= 0) {
    for (const HostDirEntry& e : entries) {
      const std::string n = lower(e.name);
      if (n.rfind("smb-share:", 0) == 0 && n.find("server=" + lower(server)) != std::string::npos &&
          n.find("share=" + lower(share)) != std::string::npos) {
        c.kind = Kind::Gio;
        c.root = gvfs + "/" + e.name;
        c.extra = uri;
        return DOS_OK;
      }
    }
  }
  // Mounted, but not reachable as files: the FUSE part of GVfs is not running.
  std::string ignored, none;
  run_mount_program(gio, {"mount", "-u", uri}, none, ignored);
  rs().missing_program = "gvfsd-fuse";
  return dos_fail(DOSERR_NOT_SUPPORTED, name);
}

// "user@host:path" through sshfs, into a directory of its own.
DosStatus mount_sshfs(int drive, const std::string& name, std::string_view password, Connection& c) {
  const std::string sshfs = find_program("sshfs");
  if (sshfs.empty()) {
    rs().missing_program = "sshfs";
    return dos_fail(DOSERR_NOT_SUPPORTED, name);
  }
  const std::string base = runtime_dir() + "/qv-net";
  make_dirs(base);
  const std::string mount_point = base + "/" + static_cast<char>('A' + drive);
  host_fs().make_dir(mount_point, 0700);
  if (!is_dir(mount_point)) return dos_fail(DOSERR_UNEXP_NET_ERR, mount_point);
  std::vector<std::string> args = {name, mount_point, "-o", "StrictHostKeyChecking=yes"};
  if (password.empty()) {
    args.insert(args.end(), {"-o", "BatchMode=yes"});
  } else {
    args.insert(args.end(), {"-o", "password_stdin"});
  }
  // Made in place, so that no moved-from copy of the password is left behind.
  std::string input = password.empty() ? std::string() : password_input("", password);
  std::string errors;
  const int status = run_mount_program(sshfs, args, input, errors);
  wipe(input);
  if (status != 0) {
    host_fs().remove_dir(mount_point);
    return dos_fail(mount_error(errors), name);
  }
  c.kind = Kind::Sshfs;
  c.root = mount_point;
  c.extra = mount_point;
  return DOS_OK;
}

// Unmounts what a connection mounted; false when it is still mounted afterwards.
bool unmount(const Connection& c) {
  std::string errors;
  if (c.kind == Kind::Gio) {
    const std::string gio = find_program("gio");
    if (gio.empty()) return !is_dir(c.root);
    std::string none;
    run_mount_program(gio, {"mount", "-u", c.extra}, none, errors);
    return !is_dir(c.root);
  }
  if (c.kind == Kind::Sshfs) {
    if (mounted_at(c.extra)) {
      std::string fuser = find_program("fusermount3");
      if (fuser.empty()) fuser = find_program("fusermount");
      std::string none;
      if (!fuser.empty()) run_mount_program(fuser, {"-u", c.extra}, none, errors);
      if (mounted_at(c.extra)) return false;
    }
    host_fs().remove_dir(c.extra);
  }
  return true;
}

}  // namespace

bool dos_redirector_present() { return true; }
bool dos_netware_present() { return false; }

void use_mount_programs_from(std::string dir) { rs().program_dir = std::move(dir); }

const std::string& dos_redirect_missing_program() { return rs().missing_program; }

std::string dos_connections_file() {
  const std::string dir = state_dir();
  return dir.empty() ? std::string() : dir + "/connections";
}

DosStatus dos_get_redirection(int index, std::string& local, std::string& network) {
  int seen = 0;
  for (int d = 0; d < DOS_MAX_DRIVES; ++d) {
    if (!is_redirected(d)) continue;
    if (seen++ != index) continue;
    local = std::string(1, static_cast<char>('A' + d)) + ":";
    const std::string& root = dos_state().drives[d].config.host_root;
    const Connection& c = rs().connections[d];
    MountEntry m;
    if (c.used && mapped_to(d, c.root)) {
      network = dos_network_name(c.network);
    } else if (mount_of(root, m) && is_network_fs_type(m.fs_type) && m.mount_point == root) {
      network = dos_network_name(m.source);
    } else {
      network = dos_network_name(root);
    }
    return DOS_OK;
  }
  return DOSERR_NO_MORE_FILES;
}

DosStatus dos_redirect_device(uint8_t type, std::string_view local, std::string_view network,
                              std::string_view password) {
  rs().missing_program.clear();
  if (type == REDIRECT_PRINTER) return dos_fail(DOSERR_NOT_SUPPORTED, local);
  int drive = 0;
  if (type != REDIRECT_DISK || !drive_name(local, drive)) return dos_fail(DOSERR_INVALID_FUNCTION, local);
  if (dos_drive_valid(drive)) return dos_fail(DOSERR_ALREADY_ASSIGNED, local);
  auto host_name = text::cp932_to_utf8(network);
  if (!host_name || host_name->empty()) return dos_fail(DOSERR_BAD_NET_NAME, network);
  // Control characters have no place in a network name (and none in the kept file's lines).
  for (char ch : *host_name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return dos_fail(DOSERR_BAD_NET_NAME, network);
  std::string name = *host_name;
  if (name.rfind("~/", 0) == 0 || name == "~") {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') name = std::string(home) + name.substr(1);
  }

  Connection c;
  c.used = true;
  c.network = *host_name;
  if (name[0] == '/' && name.rfind("//", 0) != 0) {
    if (!is_dir(name)) return dos_fail(DOSERR_BAD_NET_NAME, network);
    c.kind = Kind::Directory;
    c.root = name;
  } else {
    // A share the host has mounted already is used as it is.
    const std::string key = share_key(name);
    for (const MountEntry& m : read_mounts()) {
      if (is_network_fs_type(m.fs_type) && share_key(m.source) == key) {
        c.kind = Kind::HostMount;
        c.root = m.mount_point;
      }
    }
    if (c.root.empty()) {
      DosStatus s = DOSERR_BAD_NET_NAME;
      if (is_share_form(name)) {
        s = mount_gio(name, password, c);
      } else if (is_ssh_form(name)) {
        s = mount_sshfs(drive, name, password, c);
      }
      if (s != DOS_OK) return dos_fail(s, network);
    }
  }
  while (c.root.size() > 1 && c.root.back() == '/') c.root.pop_back();
  map(drive, c.root);
  rs().connections[drive] = c;
  save_connections();
  return DOS_OK;
}

DosStatus dos_cancel_redirection(std::string_view local) {
  int drive = 0;
  if (!drive_name(local, drive) || !is_redirected(drive)) return dos_fail(DOSERR_INVALID_FUNCTION, local);
  Connection& c = rs().connections[drive];
  if (c.used && mapped_to(drive, c.root)) {
    if (!unmount(c)) return dos_fail(DOSERR_UNEXP_NET_ERR, local);
  }
  const bool kept = c.used;
  c = Connection{};
  unmap(drive);
  if (kept) save_connections();
  return DOS_OK;
}

void dos_restore_connections() {
  for (Connection& c : rs().connections) c = Connection{};
  const std::string file = dos_connections_file();
  if (file.empty()) return;
  const int fd = host_fs().open(file, O_RDONLY, 0);
  if (fd < 0) return;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = host_fs().read(fd, buf, sizeof buf);
    if (n <= 0 || text.size() > 65536) break;
    text.append(buf, static_cast<size_t>(n));
  }
  host_fs().close(fd);
  bool dropped = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> f;
    size_t p = start;
    while (true) {
      const size_t tab = text.find('\t', p);
      if (tab == std::string::npos || tab > end) {
        f.push_back(text.substr(p, end - p));
        break;
      }
      f.push_back(text.substr(p, tab - p));
      p = tab + 1;
    }
    start = end + 1;
    int drive = -1;
    if (f.size() == 5 && f[0].size() == 1 && f[0][0] >= 'A' && f[0][0] <= 'Z' && f[1].size() == 1)
      drive = f[0][0] - 'A';
    if (drive < 0) {
      dropped = true;
      continue;
    }
    Connection c;
    c.used = true;
    c.kind = static_cast<Kind>(f[1][0]);
    c.network = f[2];
    c.root = f[3];
    c.extra = f[4];
    bool there = false;
    switch (c.kind) {
      case Kind::Directory: there = !c.root.empty() && c.root[0] == '/' && is_dir(c.root); break;
      case Kind::HostMount: {
        const std::string key = share_key(c.network);
        for (const MountEntry& m : read_mounts())
          if (is_network_fs_type(m.fs_type) && share_key(m.source) == key && m.mount_point == c.root) there = true;
        break;
      }
      case Kind::Gio: there = is_dir(c.root); break;
      // Only a mount point of our own is ever unmounted and removed again.
      case Kind::Sshfs:
        there = c.extra.rfind(runtime_dir() + "/qv-net/", 0) == 0 && c.root == c.extra && mounted_at(c.extra);
        break;
      default: break;
    }
    if (!there || dos_drive_valid(drive)) {
      if (c.kind == Kind::Sshfs && !mounted_at(c.extra) && c.extra.rfind(runtime_dir() + "/qv-net/", 0) == 0)
        host_fs().remove_dir(c.extra);
      dropped = true;
      continue;
    }
    map(drive, c.root);
    rs().connections[drive] = c;
  }
  if (dropped) save_connections();
}

}  // namespace qv::dos

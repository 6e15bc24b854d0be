// Finding and reading the settings file on the host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/sjis.h"
#include "settings/layout.h"
#include "settings/settings.h"

namespace qv {

namespace {

constexpr std::string_view SETTINGS_NAME = "qv.cnf";

// The compiler writes "QV.CNF" and the file manager asks for "qv.cnf": on a case-sensitive host
// the directory is searched for the name in any case. The exact spelling wins, then the
// compiler's, then the first other spelling in byte order, so the choice does not depend on the
// order in which the host lists the directory.
std::string settings_name_in(const std::string& dir) {
  std::string exact = dir + std::string(SETTINGS_NAME);
  struct stat st;
  if (::stat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return exact;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (sjis::iequal(e->d_name, SETTINGS_NAME)) found.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (found.empty()) return exact;
  std::sort(found.begin(), found.end());
  auto upper = std::find(found.begin(), found.end(), "QV.CNF");
  return dir + (upper != found.end() ? *upper : found.front());
}

}  // namespace

std::string program_host_path() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string locate_settings_file(std::string_view program_path) {
  std::string dir;
  // An empty QVCNF counts as unset: DOS has no empty variables, and "" would mean the root.
  const char* env = std::getenv("QVCNF");
  if (env != nullptr && *env != '\0') {
    dir = env;
    // QVCNF names the directory of the file; a Linux user may as well name the file itself,
    // which the directory reading could never find (".../QV.CNF/qv.cnf").
    struct stat st;
    if (dir.back() != '/' && ::stat(dir.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
    if (dir.back() != '/') dir += '/';
  } else {
    std::string prog = program_path.empty() ? program_host_path() : std::string(program_path);
    size_t slash = prog.rfind('/');
    if (slash != std::string::npos) dir = prog.substr(0, slash + 1);
  }
  return settings_name_in(dir);
}

void load_settings_file(const std::string& host_path, Settings& into) {
  // What was opened is checked, not the name: a FIFO or a device named qv.cnf would hang the
  // start (or feed it endless bytes), so it counts as no file at all.
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;  // no file: the built-in values stay, without a word
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string image(layout::MAX_FILE_SIZE, '\0');
  size_t got = 0;
  while (got < image.size()) {
    ssize_t n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  image.resize(got);
  apply_settings_image(image, into);
}

void load_settings(std::string_view program_path) {
  load_settings_file(locate_settings_file(program_path), settings());
}

}  // namespace qv

// Finding and reading the settings file on the host.
#include <algorithm>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/host_files.h"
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
  if (dos::host_path_exists(exact)) return exact;
  // The compiler's name, looked up before the directory is read for other spellings.
  if (std::string upper = dir + "QV.CNF"; dos::host_path_exists(upper)) return upper;
  std::vector<std::string> found;
  for (std::string& name : dos::host_dir_names(dir))
    if (sjis::iequal(name, SETTINGS_NAME)) found.push_back(std::move(name));
  if (found.empty()) return exact;
  std::sort(found.begin(), found.end());
  auto upper = std::find(found.begin(), found.end(), "QV.CNF");
  return dir + (upper != found.end() ? *upper : found.front());
}

}  // namespace

std::string program_host_path() { return dos::host_program_path(); }

std::string locate_settings_file(std::string_view program_path) {
  std::string dir;
  // An empty QVCNF counts as unset: DOS has no empty variables, and "" would mean the root.
  const char* env = std::getenv("QVCNF");
  if (env != nullptr && *env != '\0') {
    dir = env;
    // QVCNF names the directory of the file; a Linux user may as well name the file itself,
    // which the directory reading could never find (".../QV.CNF/qv.cnf").
    if (dir.back() != '/' && dos::host_is_regular_file(dir)) return dir;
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
  // start (or feed it endless bytes), so it counts as no file at all, as no file does: the
  // built-in values stay, without a word. Bytes beyond the largest file are ignored.
  const std::optional<std::string> image =
      dos::read_host_file(host_path, layout::MAX_FILE_SIZE, dos::OverLimit::Cut);
  if (!image) return;
  apply_settings_image(*image, into);
}

void load_settings(std::string_view program_path) {
  load_settings_file(locate_settings_file(program_path), writable_settings());
}

}  // namespace qv

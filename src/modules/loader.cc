// Loading, calling and unloading the extension modules.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/program_state.h"
#include "modules/modules.h"
#include "platform/dos/host_fs.h"
#include "platform/text/codec.h"
#include "settings/settings.h"

namespace qv {

namespace {

// Built on first use, so the static objects of this and other source files can reach the state
// during start-up in whatever order they are constructed.
ModuleState& state_record() {
  static ModuleState state;
  return state;
}

// Folds only a to z. The bytes of multi-byte UTF-8 characters lie above that range and must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Keeps the slash: "/opt/qv98" gives "/opt/", while a bare "qv98" gives an empty string, which
// module_directories leaves out.
std::string directory_of(std::string_view host_path) {
  const size_t slash = host_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(host_path.substr(0, slash + 1));
}

}  // namespace

ModuleState& module_state() { return state_record(); }

void reset_module_state() {
  ModuleState& s = state_record();
  for (ExtModule& m : s.slots) m = ExtModule{};
  s.loaded_count = 0;
  s.module_word = 0;
  s.panel_word = 0;
  s.apmcancel = settings().apmcancel;
  // The blank interface and the cleared flag belong together: with the flag still set,
  // fill_module_interface would return early and modules would get an empty interface.
  s.iface = ModuleInterface{};
  s.iface_filled = false;
}

namespace {
const StateReset reset_this{reset_module_state};
const SettingsCopy copy_this{[](const Settings& st) { state_record().apmcancel = st.apmcancel; }};
}  // namespace

std::string module_path_in(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir[0] != '/' || name.empty()) return {};
  // Converted before the path check, because the second byte of a double-byte CP932 character can
  // equal a backslash; in UTF-8 that byte stands only for the character itself.
  const auto host_name = text::cp932_to_utf8(name);
  if (!host_name || host_name->empty() || *host_name == "." || *host_name == "..") return {};
  // A module name is a file name: a path in it could reach any directory.
  if (host_name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return {};
  std::string dir_slash = dir;
  if (dir_slash.back() != '/') dir_slash += '/';
  struct stat st {};
  if (dos::host_fs().stat(dir_slash + *host_name, &st, true) == 0) return dir_slash + *host_name;
  // The settings name modules the DOS way, in any case; the host spells them its own way.
  std::vector<dos::HostDirEntry> entries;
  if (dos::host_fs().list_dir(dir_slash, entries, nullptr, false) < 0) return {};
  std::vector<std::string> found;
  for (const dos::HostDirEntry& e : entries)
    if (ascii_iequal(e.name, *host_name)) found.push_back(e.name);
  if (found.empty()) return {};
  // Several entries may differ only in case, and the order of a directory listing is not fixed.
  // The smallest name in byte order makes the choice repeatable: "MOD.QVX" wins over "mod.qvx".
  return dir_slash + *std::min_element(found.begin(), found.end());
}

// A module already in the slot is terminated first, even if the new file then fails to load. On
// failure the slot is left empty, and the local pointer releases the file.
int16_t load_module(const std::string& host_path, ExtModule& slot) {
  if (slot.block) unload_module(slot);
  auto file = std::make_unique<dos::ModuleFile>();
  if (file->open(host_path, MODULE_SIZE_LIMIT) != dos::ModuleOpen::Loaded) return -1;
  auto entry = reinterpret_cast<ModuleEntryFn>(file->symbol(QVX_ENTRY_SYMBOL));
  if (entry == nullptr) return -1;
  // Set before the initialising call, so a module can already use the interface there, for example
  // to claim a key.
  if (auto* iface = static_cast<ModuleInterface**>(file->symbol(QVX_INTERFACE_SYMBOL)))
    *iface = &module_state().iface;
  // The symbol's address is the text itself, so the title lies in the module's memory and is valid
  // only while the block is held.
  const auto* title = static_cast<const char*>(file->symbol(QVX_TITLE_SYMBOL));
  slot.block = std::move(file);
  slot.entry = entry;
  slot.title = title ? title : "";
  // A null run entry is accepted: the module counts as loaded and is terminated later, but
  // run_module gives -1 for it.
  slot.run = entry(QVX_INIT);
  return 0;
}

int16_t load_module(const std::string& host_path, int slot) {
  if (slot < 0 || slot >= MODULE_SLOTS) return -1;
  return load_module(host_path, state_record().slots[slot]);
}

void unload_module(ExtModule& slot) {
  if (!slot.block) return;
  // The entry is code inside the block, so it has to be called before the slot is cleared.
  slot.entry(QVX_TERMINATE);
  slot = ExtModule{};
}

void unload_module(int slot) {
  if (slot >= 0 && slot < MODULE_SLOTS) unload_module(state_record().slots[slot]);
}

std::vector<std::string> module_directories(std::string_view program_host_path,
                                            std::string_view settings_dir) {
  std::vector<std::string> dirs;
  const std::string program_dir = directory_of(program_host_path);
  if (!program_dir.empty() && program_dir[0] == '/') dirs.push_back(program_dir);
  std::string other = settings_dir.empty() ? directory_of(locate_settings_file(program_host_path))
                                           : std::string(settings_dir);
  // With the slash added, "/opt/qv" compares equal to a program directory "/opt/qv/" and is not
  // searched twice.
  if (!other.empty() && other.back() != '/') other += '/';
  // Only an absolute directory: a relative one would be the current directory's.
  if (!other.empty() && other[0] == '/' && other != program_dir) dirs.push_back(other);
  return dirs;
}

void load_modules(std::string_view program_host_path, std::string_view settings_dir) {
  const ModuleList& list = settings().qvx;
  if (list.count <= 0) return;
  ModuleState& s = state_record();
  for (ExtModule& m : s.slots) unload_module(m);
  s.loaded_count = 0;

  const std::vector<std::string> dirs = module_directories(program_host_path, settings_dir);
  const int count = std::min<int>(list.count, MODULE_ENTRIES);
  for (int i = 0; i < count; ++i) {
    const std::string_view name(list.names[i], ::strnlen(list.names[i], MODULE_NAME_SIZE));
    for (const std::string& dir : dirs) {
      const std::string path = module_path_in(dir, name);
      if (path.empty()) continue;
      // The slot number advances only on success, so a failed module's slot goes to the next name.
      // The first directory that has the file decides: if loading fails there, the other is not
      // tried.
      if (load_module(path, s.slots[s.loaded_count]) == 0) ++s.loaded_count;
      break;
    }
  }
}

void unload_modules() {
  ModuleState& s = state_record();
  // Goes through all slots instead of trusting loaded_count, which a module can change through
  // p_module_count.
  for (int i = MODULE_SLOTS - 1; i >= 0; --i) unload_module(s.slots[i]);
  s.loaded_count = 0;
}

qvx_proc module_run_entry(int16_t index) {
  if (index < 0 || index >= MODULE_SLOTS) return nullptr;
  return state_record().slots[index].run;
}

// Null means no module in that slot; a loaded module without a title gives "".
const char* module_title(int16_t index) {
  if (index < 0 || index >= MODULE_SLOTS) return nullptr;
  return state_record().slots[index].title;
}

// A module may itself return -1, so that value does not prove the slot was empty.
int32_t run_module(int16_t index) {
  const qvx_proc run = module_run_entry(index);
  if (run == nullptr) return -1;
  return reinterpret_cast<qvx_run_fn>(run)(&module_interface());
}

}  // namespace qv

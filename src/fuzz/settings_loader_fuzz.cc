// Any bytes as a settings file: the loader must leave every string of the record terminated
// inside its field and the module count inside its table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings/settings.h"

namespace {

template <size_t N>
void terminated(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::Settings s = qv::builtin_settings();
  qv::apply_settings_image(std::string_view(reinterpret_cast<const char*>(data), size), s);
  for (const auto& r : s.shortcut) {
    for (int p = 0; p < qv::SHORTCUT_PAGES; ++p) {
      terminated(r.command[p]);
      terminated(r.comment[p]);
    }
  }
  for (const auto& e : s.unpack) terminated(e.ext), terminated(e.command);
  for (const auto& e : s.list) terminated(e.ext), terminated(e.command);
  for (const auto& e : s.exec) terminated(e.ext), terminated(e.command);
  terminated(s.editor);
  terminated(s.jump);
  terminated(s.pager);
  terminated(s.pack);
  for (const auto& d : s.drivename) terminated(d);
  for (const auto& n : s.qvx.names) terminated(n);
  if (s.qvx.count < 0 || s.qvx.count > qv::MODULE_ENTRIES) std::abort();
  if (s.form < 0 || s.form > 3) std::abort();
  return 0;
}

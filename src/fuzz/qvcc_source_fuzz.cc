// Any bytes as a settings source: the compiler must neither crash nor read or write outside its
// buffers, and whatever it accepts must be an image the loader takes back with terminated strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "compiler/compiler.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  qv::qvcc::Compilation c = qv::qvcc::compile_source(src, "fuzz.src");
  if (c.image.size() != 9440) std::abort();
  if (c.error_count == 0) {
    if (!c.messages.empty()) std::abort();
    qv::Settings s = qv::builtin_settings();
    qv::apply_settings_image(c.image, s);
    if (s.qvx.count < 0 || s.qvx.count > qv::MODULE_ENTRIES) std::abort();
    for (const auto& d : s.drivename)
      if (std::memchr(d, 0, sizeof d) == nullptr) std::abort();
  } else if (c.messages.empty()) {
    std::abort();
  }
  return 0;
}

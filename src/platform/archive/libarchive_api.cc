/*
 * Loads the archive library with dlopen into a table of function pointers, and switches the
 * calling thread to a UTF-8 locale for the length of a scope. Both results live in function-local
 * statics, so each is worked out once, and a failed load is remembered and not tried again.
 */
#include "platform/archive/libarchive_api.h"

#include <dlfcn.h>

#include <mutex>

namespace qv::archive {

namespace {

struct Loaded {
  ArchiveApi api;
  bool ok = false;
  std::string why;
};

const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded out;
    // The soname of the library's ABI; the unversioned name is only there with the -dev package.
    void* lib = nullptr;
    for (const char* name : {"libarchive.so.13", "libarchive.so"}) {
      lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (lib != nullptr) break;
    }
    if (lib == nullptr) {
      out.why = "libarchive is not installed (apt-get install libarchive13)";
      return out;
    }
// One name serves as record member, declared type and dlsym string. A single absent symbol returns
// with ok still false, so archive_api() never hands out a partly filled table.
#define QV_ARCHIVE_LOAD(f)                                                        \
  out.api.f = reinterpret_cast<decltype(&::f)>(::dlsym(lib, #f));                 \
  if (out.api.f == nullptr) {                                                     \
    out.why = "libarchive lacks " #f;                                             \
    return out;                                                                   \
  }
    QV_ARCHIVE_FUNCTIONS(QV_ARCHIVE_LOAD)
#undef QV_ARCHIVE_LOAD
    out.ok = true;
    return out;
  }();
  return l;
}

locale_t utf8_locale() {
  static const locale_t l = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t x = ::newlocale(LC_CTYPE_MASK, name, nullptr)) return x;
    }
    return locale_t{nullptr};
  }();
  return l;
}

}  // namespace

const ArchiveApi* archive_api(std::string* why) {
  const Loaded& l = loaded();
  if (!l.ok) {
    if (why) *why = l.why;
    return nullptr;
  }
  return &l.api;
}

ArchiveLocale::ArchiveLocale() {
  if (locale_t l = utf8_locale()) old_ = ::uselocale(l);
}

ArchiveLocale::~ArchiveLocale() {
  // A thread without a locale of its own got LC_GLOBAL_LOCALE back from uselocale, which is not
  // null, so that is restored too; null means no switch took place.
  if (old_ != nullptr) ::uselocale(old_);
}

}  // namespace qv::archive

#include "platform/dos/module_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dos/elf_check.h"
#include "platform/dos/host_fs.h"

namespace qv::dos {

ModuleFile::~ModuleFile() { close(); }

ModuleFile& ModuleFile::operator=(ModuleFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    fd_ = other.fd_;
    other.handle_ = nullptr;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// The file as the loader would map it, read through the descriptor that is then loaded.
bool checked_elf(int fd, uint64_t size) {
  std::string bytes(size, '\0');
  for (uint64_t at = 0; at < size;) {
    const ssize_t n = host_fs().pread(fd, bytes.data() + at, size - at, at);
    if (n <= 0) return false;
    at += static_cast<uint64_t>(n);
  }
  return elf_object_fits(bytes);
}

}  // namespace

ModuleOpen ModuleFile::open(const std::string& host_path, uint64_t size_limit) {
  close();
  if (host_path.empty() || host_path[0] != '/') return ModuleOpen::Missing;
  // O_NONBLOCK: a FIFO under a module's name must not hold the start-up.
  const int fd = host_fs().open(host_path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return fd == -ENOENT || fd == -ENOTDIR ? ModuleOpen::Missing : ModuleOpen::Unreadable;
  struct stat st {};
  ModuleOpen result = ModuleOpen::Loaded;
  if (host_fs().fstat(fd, &st) < 0) {
    result = ModuleOpen::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    result = ModuleOpen::Missing;
  } else if (static_cast<uint64_t>(st.st_size) >= size_limit) {
    result = ModuleOpen::TooLarge;
  } else if (!checked_elf(fd, static_cast<uint64_t>(st.st_size))) {
    result = ModuleOpen::NotLoadable;
  } else {
    // The loader knows objects by the name they were opened with: the descriptor stays open while
    // the module is loaded, so no other module can come under the same name, and a name that is
    // still known (an object that could not be unloaded) is refused rather than shared.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    if (void* known = ::dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(known);
      result = ModuleOpen::NotLoadable;
    } else {
      // RTLD_NOW: a module that needs a symbol nobody provides fails here, not when it runs.
      handle_ = ::dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) result = ModuleOpen::NotLoadable;
    }
  }
  if (handle_) {
    fd_ = fd;
  } else {
    host_fs().close(fd);
  }
  return result;
}

void* ModuleFile::symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void ModuleFile::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
  if (fd_ >= 0) host_fs().close(fd_);
  fd_ = -1;
}

}  // namespace qv::dos

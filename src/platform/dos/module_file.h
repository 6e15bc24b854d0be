// Extension-module files on the host: ELF shared objects loaded into the process.
//
// A module is opened first as a file, its size is taken from that open file, and the shared
// object is then loaded through the same descriptor, so the file whose size was checked is the
// file that runs (a name swapped in between is never loaded). A name is always a full host path:
// the dynamic loader's own search (the library path, the current directory) is never used.
#pragma once

#include <cstdint>
#include <string>

namespace qv::dos {

enum class ModuleOpen : uint8_t {
  Loaded,
  Missing,     // no such file, or not a regular file
  TooLarge,    // size_limit bytes or more
  Unreadable,  // the file cannot be opened or read
  NotLoadable, // not a shared object the loader accepts (or one with unresolved symbols)
};

// A loaded shared object; unloads it when destroyed.
class ModuleFile {
 public:
  ModuleFile() = default;
  ~ModuleFile();
  ModuleFile(ModuleFile&& other) noexcept : handle_(other.handle_), fd_(other.fd_) {
    other.handle_ = nullptr;
    other.fd_ = -1;
  }
  ModuleFile& operator=(ModuleFile&& other) noexcept;
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  // Loads the module at the absolute host path unless its size is size_limit or more.
  ModuleOpen open(const std::string& host_path, uint64_t size_limit);
  bool loaded() const { return handle_ != nullptr; }
  // The address of an exported symbol, nullptr when the module does not export it.
  void* symbol(const char* name) const;
  void close();

 private:
  void* handle_ = nullptr;
  int fd_ = -1;  // the file it was loaded from, open while it is loaded
};

}  // namespace qv::dos

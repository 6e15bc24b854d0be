#include "platform/dos/internal/dir_examine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <thread>

#include "platform/dos/attrib.h"

namespace qv::dos {

namespace {

// getxattrat(2) is new (Linux 6.13); the C library does not know it yet.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetxattrat = 464;
#else
constexpr long kGetxattrat = -1;
#endif

struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

bool no_support(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// What one thread needs besides its entries: the directory and a path buffer of its own.
struct Examiner {
  int dfd;
  const std::string& dir_path;
  bool read_attrib;
  XattrCall call;                 // At or ByPath, fixed before the helpers start
  std::atomic<bool>& no_attrib;   // the file system holds no user attributes
  std::string path;               // dir_path + '/' + name, for the calls by path
  std::string cname;              // the entry's name, NUL-terminated

  ssize_t get_attrib(const char* name, uint8_t* buf, size_t size) {
    if (call == XattrCall::At) {
      XattrArgs args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
      long r = ::syscall(kGetxattrat, dfd, name, 0, DOSATTRIB_XATTR, &args, sizeof args);
      return r >= 0 ? r : -errno;
    }
    path.assign(dir_path);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    ssize_t r = ::getxattr(path.c_str(), DOSATTRIB_XATTR, buf, size);
    return r >= 0 ? r : -errno;
  }

  void examine(std::string_view entry_name, HostDirStat& e) {
    cname.assign(entry_name);
    const char* name = cname.c_str();
    struct stat st;
    int r = ::fstatat(dfd, name, &st, 0);
    if (r != 0) r = ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW);
    if (r != 0) return;
    e.stat_ok = true;
    e.mode = st.st_mode;
    e.size = static_cast<uint64_t>(st.st_size);
    e.mtime = st.st_mtim.tv_sec;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    if (!read_attrib) return;
    e.dos_attrib = HOST_ATTRIB_NONE;
    if (no_attrib.load(std::memory_order_relaxed)) return;
    uint8_t buf[256];
    ssize_t n = get_attrib(name, buf, sizeof buf);
    if (n >= 0) {
      int v = parse_dosattrib(buf, static_cast<size_t>(n));
      if (v >= 0) e.dos_attrib = static_cast<int16_t>(v);
    } else if (no_support(static_cast<int>(-n))) {
      no_attrib.store(true, std::memory_order_relaxed);
    }
  }
};

// The first listing learns how the attribute is read: a kernel without getxattrat says ENOSYS;
// a sandbox that filters unknown calls may say EPERM, which reading a user attribute never
// gives otherwise, so the call by path is tried and believed when it answers differently.
void learn_call(Examiner& ex, std::string_view entry_name, std::atomic<XattrCall>& call) {
  ex.cname.assign(entry_name);
  const char* name = ex.cname.c_str();
  ex.call = kGetxattrat < 0 ? XattrCall::ByPath : XattrCall::At;
  if (kGetxattrat < 0) {
    call.store(XattrCall::ByPath);
    return;
  }
  uint8_t buf[256];
  ssize_t n = ex.get_attrib(name, buf, sizeof buf);
  if (n != -ENOSYS && n != -EPERM) {
    call.store(XattrCall::At);
    return;
  }
  ex.call = XattrCall::ByPath;
  if (n == -ENOSYS || ex.get_attrib(name, buf, sizeof buf) != -EPERM)
    call.store(XattrCall::ByPath);
  // EPERM both ways: nothing learnt; this listing asks by path, the next one tries again.
}

// A helper thread on a stack mapped here and unmapped once it has been joined: the pages it
// touched go back to the system. (The C library keeps the stacks of the threads it made for
// reuse, resident for the rest of the run.)
class Helper {
 public:
  static constexpr size_t kStack = 256 * 1024;

  template <class F>
  bool start(F& job) {
    stack_ = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack_ == MAP_FAILED) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) ::mprotect(stack_, static_cast<size_t>(page), PROT_NONE);  // a guard below the stack
    pthread_attr_t attr;
    bool ok = ::pthread_attr_init(&attr) == 0;
    ok = ok && ::pthread_attr_setstack(&attr, stack_, kStack) == 0 &&
         ::pthread_create(&id_, &attr, &run<F>, &job) == 0;
    ::pthread_attr_destroy(&attr);
    if (!ok) {
      ::munmap(stack_, kStack);
      stack_ = MAP_FAILED;
    }
    return ok;
  }
  void join() {
    if (stack_ == MAP_FAILED) return;
    ::pthread_join(id_, nullptr);
    ::munmap(stack_, kStack);
    stack_ = MAP_FAILED;
  }

 private:
  template <class F>
  static void* run(void* job) {
    (*static_cast<F*>(job))();
    return nullptr;
  }
  pthread_t id_{};
  void* stack_ = MAP_FAILED;
};

}  // namespace

unsigned examine_threads(size_t entries) {
  // The first helpers of a process cost about as much to start as examining 50 entries (their
  // stacks are new): sqrt(n / 50) threads keep the sum of the two lowest. Below 500 entries the
  // gain is within the noise, and the directory is examined here alone.
  if (entries < 500) return 1;
  static const unsigned max = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  unsigned t = 1;
  while (t < max && (t + 1) * (t + 1) * 50 <= entries) ++t;
  return t;
}

namespace {

// Examines entries 0..n-1: name_of(i) gives the name of entry i, stat_of(i) its record.
template <class NameOf, class StatOf>
void examine_all(int dfd, const std::string& dir_path, size_t n, NameOf name_of, StatOf stat_of,
                 bool read_attrib, std::atomic<XattrCall>& call) {
  if (n == 0) return;
  std::atomic<bool> no_attrib{false};
  Examiner first{dfd, dir_path, read_attrib, call.load(), no_attrib, {}, {}};
  if (read_attrib && first.call == XattrCall::Unknown) learn_call(first, name_of(0), call);
  const unsigned threads = examine_threads(n);
  // Blocks of entries handed out in turn: a thread held up by a slow entry takes fewer.
  const size_t kBlock = std::clamp<size_t>(n / (threads * 4), 16, 64);
  std::atomic<size_t> next{0};
  auto work = [&](Examiner ex) {
    for (;;) {
      size_t from = next.fetch_add(kBlock, std::memory_order_relaxed);
      if (from >= n) return;
      size_t to = std::min(n, from + kBlock);
      for (size_t i = from; i < to; ++i) ex.examine(name_of(i), stat_of(i));
    }
  };
  const Examiner proto{dfd, dir_path, read_attrib, first.call, no_attrib, {}, {}};
  auto job = [&] { work(proto); };
  Helper helpers[8];
  const unsigned wanted = std::min<unsigned>(threads, 9) - 1;
  for (unsigned t = 0; t < wanted; ++t) {
    if (!helpers[t].start(job)) break;  // fewer helpers: the rest is done here
  }
  work(proto);
  for (Helper& h : helpers) h.join();
}

}  // namespace

void examine_entries(int dfd, const std::string& dir_path, std::vector<HostDirEntry>& entries,
                     bool read_attrib, std::atomic<XattrCall>& call) {
  examine_all(
      dfd, dir_path, entries.size(), [&](size_t i) -> std::string_view { return entries[i].name; },
      [&](size_t i) -> HostDirStat& { return entries[i]; }, read_attrib, call);
}

void examine_entries(int dfd, const std::string& dir_path, const NameList& names,
                     std::vector<HostDirStat>& stats, bool read_attrib,
                     std::atomic<XattrCall>& call) {
  examine_all(
      dfd, dir_path, names.size(), [&](size_t i) { return names[i]; },
      [&](size_t i) -> HostDirStat& { return stats[i]; }, read_attrib, call);
}

}  // namespace qv::dos

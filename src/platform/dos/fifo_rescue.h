// Test support: a FIFO for tests of code that must never wait on one. Header only, so that
// tests of any layer (the settings loader, the compiler) can use it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace qv::dos::testing {

// Makes the FIFO at the path. Should the code under test hang in open() anyway, the rescue
// opens the other end after a few seconds, so the test fails instead of hanging; rescued()
// tells whether it had to.
class FifoRescue {
 public:
  explicit FifoRescue(std::string host_path) : path_(std::move(host_path)) {
    ::mkfifo(path_.c_str(), 0644);
    thread_ = std::thread([this] {
      // <chrono> cannot be compiled for CP932 (its micro sign): plain sleeps of 20 ms.
      for (int i = 0; i < 250 && !done_; ++i) ::usleep(20000);
      if (done_) return;
      rescued_ = true;
      // Both ends at once: a reader or a writer blocked on the FIFO goes on.
      int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
      ::usleep(200000);
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoRescue() { finish(); }
  FifoRescue(const FifoRescue&) = delete;
  FifoRescue& operator=(const FifoRescue&) = delete;

  // Ends the watch; true when the code under test had to be freed from the FIFO.
  bool rescued() {
    finish();
    return rescued_;
  }

 private:
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::string path_;
  std::atomic<bool> done_{false}, rescued_{false};
  std::thread thread_;
};

}  // namespace qv::dos::testing

#include "compiler/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "compiler/output.h"
#include "platform/text/codec.h"

namespace qv::qvcc {

namespace {

std::optional<std::string> read_file(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// The source name is shown as it was typed; the host gives it in UTF-8, the reports are CP932.
std::string name_for_reports(std::string_view typed) {
  if (text::is_valid_utf8(typed)) {
    if (auto cp = text::utf8_to_cp932(typed)) return *cp;
  }
  return std::string(typed);
}

}  // namespace

int run_qvcc(int argc, const char* const* argv, const std::function<void(std::string_view)>& print) {
  print(with_arg(msg::BANNER, msg::VERSION));
  print("\n");
  if (argc < 2) {
    print(msg::NO_SOURCE);
    return 1;
  }
  const char* source = argv[1];
  struct stat st;
  if (::stat(source, &st) != 0) {
    print(msg::SOURCE_NOT_FOUND);
    return 1;
  }
  std::string output = "QV.CNF";
  if (argc > 2) {
    std::string dir = argv[2];
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      print(msg::OUTPUT_DIR_NOT_FOUND);
      return 1;
    }
    if (dir.back() != '/') dir += '/';
    output = dir + "QV.CNF";
  }

  std::string name = name_for_reports(source);
  long errors = 0;
  std::optional<std::string> bytes = read_file(source);
  Compilation c;
  if (!bytes) {
    print(with_arg(msg::CANNOT_OPEN, name));
    errors = 1;
  } else {
    c = compile_source(*bytes, name);
    print(c.messages);
    errors = c.error_count;
  }
  if (errors > 0) {
    print(with_arg(msg::ERROR_TOTAL, std::to_string(errors)));
    return 1;
  }

  switch (write_settings_file(output, c.image)) {
    case WriteResult::Ok: print(msg::SUCCESS); return 0;
    case WriteResult::CannotCreate: print(msg::CANNOT_CREATE); break;
    case WriteResult::MainBlock: print(msg::MAIN_WRITE_FAILED); break;
    case WriteResult::NetworkBlock: print(msg::NETWORK_WRITE_FAILED); break;
    case WriteResult::DriveNameBlock: print(msg::DRIVE_NAME_WRITE_FAILED); break;
    case WriteResult::ModuleBlock: print(msg::MODULE_WRITE_FAILED); break;
  }
  return 1;
}

}  // namespace qv::qvcc

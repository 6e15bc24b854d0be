// qvcc: compiles a settings source into the settings file QV.CNF.
#include <csignal>
#include <clocale>
#include <cstdio>

#include <string_view>

#include "compiler/driver.h"
#include "compiler/messages.h"
#include "platform/text/codec.h"

namespace {

constexpr const char USAGE[] =
    "Usage: qvcc SOURCE [OUTPUT-DIRECTORY]\n"
    "Compiles a QV settings source (UTF-8 or Shift-JIS) into QV.CNF, in the current directory\n"
    "or in OUTPUT-DIRECTORY. The file is written only when the source has no errors; an older\n"
    "QV.CNF is replaced then (through a symbolic link, the file it names). The file managers\n"
    "find it through $QVCNF or beside their program. Exit status 0 on success, 1 otherwise.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  // A C program starts in the "C" locale; this call takes the user's locale from the environment,
  // so it comes before any text is printed.
  std::setlocale(LC_ALL, "");
  // Options count only as the sole argument: `qvcc --help out` goes on to run_qvcc, which takes
  // "--help" as the source name.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("qvcc (QV) %s\n", qv::qvcc::msg::VERSION);
    return 0;
  }
  // Under a file-size limit a write should fail and be reported, not end the program midway.
  std::signal(SIGXFSZ, SIG_IGN);
  // Builds a printer bound to one stream. Flushing after each text keeps the success message ahead
  // of the standard error notes when both streams share a terminal or pipe.
  auto to = [](std::FILE* stream) {
    return [stream](std::string_view cp932) {
      std::string text = qv::text::to_locale(cp932);
      std::fwrite(text.data(), 1, text.size(), stream);
      std::fflush(stream);
    };
  };
  return qv::qvcc::run_qvcc(argc, argv, to(stdout), to(stderr));
}

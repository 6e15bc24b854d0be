// qvcc: compiles a settings source into the settings file QV.CNF.
#include <csignal>
#include <clocale>
#include <cstdio>

#include "compiler/driver.h"
#include "platform/text/codec.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Under a file-size limit a write should fail and be reported, not end the program midway.
  std::signal(SIGXFSZ, SIG_IGN);
  return qv::qvcc::run_qvcc(argc, argv, [](std::string_view cp932) {
    std::string text = qv::text::to_locale(cp932);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

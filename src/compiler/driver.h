// The qvcc command line: `qvcc source [output-directory]`. Prints the banner, the reports and the
// outcome (CP932 text handed to `print`), writes QV.CNF when the source is free of errors and
// returns the exit status: 0 after success, 1 otherwise.
#pragma once

#include <functional>
#include <string_view>

namespace qv::qvcc {

int run_qvcc(int argc, const char* const* argv, const std::function<void(std::string_view)>& print);

}  // namespace qv::qvcc

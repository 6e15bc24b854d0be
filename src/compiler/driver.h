// The qvcc command line: `qvcc source [output-directory]`. Prints the banner, the reports and the
// outcome (CP932 text handed to `print`), writes QV.CNF when the source is free of errors and
// returns the exit status: 0 after success, 1 otherwise. After success `note` gets a line (in the
// user's language) for each key = value section the source left
// out, whose keywords were all stored as 0 (CP932 like `print`); the program writes those to
// standard error.
#pragma once

#include <functional>
#include <string_view>

namespace qv::qvcc {

int run_qvcc(int argc, const char* const* argv, const std::function<void(std::string_view)>& print,
             const std::function<void(std::string_view)>& note = {});

// The note for a left-out section (name as "@environ"), with its line end, in CP932.
std::string absent_section_note(std::string_view section, bool japanese);

}  // namespace qv::qvcc

// The settings compiler's core: one settings source in, the settings file image and the error
// reports out. It touches no file, so the program, the tests and the fuzzer all call it the
// same way; the program (driver.h) adds the command line and the writing of QV.CNF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::qvcc {

struct Compilation {
  std::string image;     // layout::WRITTEN_SIZE bytes; to be written only when error_count is 0
  std::string messages;  // CP932: every report in order, as printed
  long error_count = 0;
  long line_count = 0;
  int sections_seen = 0;
  // The sections the source holds at least once, by name ("@environ", ...), in source order.
  std::vector<std::string> sections;
};

// The sections whose keywords a source may leave out, each then stored as 0: those of the
// key = value form.
inline constexpr const char* KEYWORD_SECTIONS[] = {"@environ", "@cmds", "@network", "@drivename"};

// source: the bytes of the source file (UTF-8 or Shift-JIS). source_name: the name the reports
// start with, in CP932.
Compilation compile_source(std::string_view source, std::string_view source_name);

// "name ( line ) " followed by nothing: the prefix of every report of a source error.
std::string report_prefix(std::string_view source_name, long line_number);

// A message text with its "%s" replaced by arg.
std::string with_arg(const char* message, std::string_view arg);

}  // namespace qv::qvcc

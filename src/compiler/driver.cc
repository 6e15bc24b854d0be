#include "compiler/driver.h"

#include <algorithm>
#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "compiler/output.h"
#include "platform/dos/host_files.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::qvcc {

namespace {

// A settings source is a few kilobytes of text; anything beyond this is not one, and is never
// read into memory whole.
constexpr size_t MAX_SOURCE_BYTES = 4u << 20;

// The source, if it is a regular file of a sane size. What was opened is examined, not the name:
// a FIFO would hang the read's open and a device (/dev/zero) feed it without end. A file that
// grows past the limit while it is read is refused the same way.
std::optional<std::string> read_file(const char* path) {
  return dos::read_host_file(path, MAX_SOURCE_BYTES, dos::OverLimit::Refuse);
}

// The source name is shown as it was typed; the host gives it in UTF-8, the reports are CP932.
// Control bytes are made visible (^[ for ESC, ^? for DEL, \x80 for the byte CP932 turns into a
// C1 control): a name must never move the cursor or change the terminal it is printed on.
std::string name_for_reports(std::string_view typed) {
  std::string cp932(typed);
  if (text::is_valid_utf8(typed)) {
    if (auto cp = text::utf8_to_cp932(typed)) cp932 = *cp;
  }
  std::string out;
  for (size_t i = 0; i < cp932.size(); ++i) {
    auto b = static_cast<uint8_t>(cp932[i]);
    if (sjis::is_lead(b) && i + 1 < cp932.size() &&
        sjis::is_trail(static_cast<uint8_t>(cp932[i + 1]))) {
      out.append(cp932, i, 2);
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);
    } else if (b == 0x80) {
      out += "\\x80";
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

std::string absent_section_note(std::string_view section, bool japanese) {
  std::string line = "qvcc: ";
  line += section;
  line += japanese ? msg::SECTION_ABSENT_JA : msg::SECTION_ABSENT_EN;
  return line;
}

int run_qvcc(int argc, const char* const* argv, const std::function<void(std::string_view)>& print,
             const std::function<void(std::string_view)>& note) {
  print(with_arg(msg::BANNER, msg::VERSION));
  print("\n");
  if (argc < 2) {
    print(msg::NO_SOURCE);
    return 1;
  }
  const char* source = argv[1];
  if (!dos::host_path_exists(source)) {
    print(msg::SOURCE_NOT_FOUND);
    return 1;
  }
  std::string output = "QV.CNF";
  if (argc > 2) {
    std::string dir = argv[2];
    if (!dos::host_is_directory(dir)) {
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
    case WriteResult::Ok:
      print(msg::SUCCESS);
      if (note) {
        const bool japanese = text::user_language_japanese();
        for (const char* section : KEYWORD_SECTIONS) {
          if (std::find(c.sections.begin(), c.sections.end(), section) == c.sections.end())
            note(absent_section_note(section, japanese));
        }
      }
      return 0;
    case WriteResult::CannotCreate: print(msg::CANNOT_CREATE); break;
    case WriteResult::MainBlock: print(msg::MAIN_WRITE_FAILED); break;
    case WriteResult::NetworkBlock: print(msg::NETWORK_WRITE_FAILED); break;
    case WriteResult::DriveNameBlock: print(msg::DRIVE_NAME_WRITE_FAILED); break;
    case WriteResult::ModuleBlock: print(msg::MODULE_WRITE_FAILED); break;
  }
  return 1;
}

}  // namespace qv::qvcc

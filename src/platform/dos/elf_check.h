// What is checked of an extension-module file before the dynamic loader sees it.
//
// The loader maps the loaded segments of a shared object straight from the file: a segment that
// reaches past the end of a cut-off file is mapped all the same, and the first touch of it kills
// the process (SIGBUS). So a module file is loaded only when it is an ELF shared object for this
// machine whose program headers and loaded segments all lie inside the file.
#pragma once

#include <string_view>

namespace qv::dos {

// `file` is the whole file.
bool elf_object_fits(std::string_view file);

}  // namespace qv::dos

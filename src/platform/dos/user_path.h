// Paths a user types or gives: the start argument, the drive change and every destination
// prompt read a path the same way.
//
// A DOS path with a drive ("D:\DOCS", "d:docs") or relative to the current directory ("docs",
// "..\OLD") matches each component against the DOS names of its directory (aliases, with
// Japanese characters too) and the host names in any letter case, in UTF-8 or typed in
// Shift-JIS. A path that starts with '/' or '~' is a host path, and so is a relative path that
// climbs above the root of its drive ("../other"): it is read from the host directory of the
// current directory and lands on the drive whose root is its longest prefix. Components that do
// not exist (yet) are kept as typed, unless the path must exist.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

// `typed` is CP932. On success `dos_path` is the full DOS path ("C:\DOCS\NEW", "C:\" for a
// root), existing components in their DOS spelling. DOSERR_INVALID_DRIVE for a drive letter
// that is not mapped; DOSERR_PATH_NOT_FOUND when no drive holds a host path, when `must_exist`
// and a component is missing, or when a component cannot become a host name.
DosStatus dos_resolve_user_path(std::string_view typed, bool must_exist, std::string& dos_path);

}  // namespace qv::dos

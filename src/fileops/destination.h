// What Copy, Move and the directory copy share about their destination: the prompt that asks
// for it, its drive, and whether it shows in the panel afterwards.
#pragma once

#include <string>

namespace qv {

// Asks for a destination path under `title`: "" when the command ends (ESC). With
// `again_on_empty` an empty RET asks again.
std::string ask_destination(const std::string& title, const char* prompt, bool again_on_empty);

// The destination's drive (A = 0), from its drive letter.
int dest_drive(const std::string& dest);

// Whether the destination lies in or below the directory `shown` ("." for the current one),
// also when it reaches it through another path (a link, another drive letter): the panel then
// reads its directory again.
bool destination_in_shown(const std::string& dest, const std::string& shown = ".");

}  // namespace qv

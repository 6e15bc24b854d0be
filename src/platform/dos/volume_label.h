// Volume labels of the drives: the label given in QVDRIVES, one set during the run through the
// extended-FCB rename, or the file system's own label. Used by the DOS services and the image
// drives' tests.
#pragma once

#include <string>
#include <string_view>

namespace qv::dos {

// The label of a drive (CP932, up to 11 bytes, no dot); empty when it has none.
std::string drive_label(int drive);

// Replaces the label for the rest of the run.
void set_drive_label(int drive, std::string_view label);

// The name under which a label is listed: a dot after the eighth byte of a longer label
// (DISKLABEL01 -> DISKLABE.L01).
std::string label_to_dos_name(std::string_view label);

}  // namespace qv::dos

// The critical-error box: when a disk or device access meets a hardware condition (a
// write-protected or absent medium, a drive that is not ready, a read or write fault), the DOS
// services ask the user here whether to retry the access or give it up, instead of failing it
// silently.
//
// install_critical_error_handler() puts critical_error_handler into the DOS services' hook; the
// start-up calls it once before the first disk access. The box uses no heap memory (its screen
// save area is static) and never nests: an error raised while it is open fails at once.
#pragma once

#include <cstdint>

namespace qv {

// Flags of a critical error, as DOS passes them.
constexpr uint8_t CRITICAL_DEVICE = 0x80;       // the error is on a character device, not a disk
constexpr uint8_t CRITICAL_RETRY_ALLOWED = 0x10;

// Answers of critical_error_box.
constexpr int16_t CRITICAL_RETRY = 1;
constexpr int16_t CRITICAL_ABORT = 2;

// The error code 0..12 (anything above: an unknown cause) as the box names it.
const char* critical_error_message(int code);

// Shows the box on rows 10..16, laid out for 80 columns: "ディスクエラー, ドライブ X:" (drive 0 = A)
// or "デバイスエラー！", the message of the code and "中止<A>, 再試行<R>" (a blank instead of R when
// Retry is not allowed). Waits for A (returns CRITICAL_ABORT) or, when allowed, R (CRITICAL_RETRY);
// other keys are ignored. The screen is left exactly as it was.
int16_t critical_error_box(int drive, uint8_t flags, int code);

// The handler in the hook: 0 = retry the access, otherwise the DOS error (19 + code) with which
// the access fails. While the box is open a further critical error fails at once with 19 + code.
int critical_error_handler(int drive, uint8_t flags, int code);

// 1 while the box is open.
bool in_critical_error();

// Installs critical_error_handler into the DOS services' critical-error hook.
void install_critical_error_handler();

}  // namespace qv

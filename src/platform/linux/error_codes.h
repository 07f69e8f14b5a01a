#pragma once
// How the kernel's errno values of device calls become the Windows error codes
// that the program's tables are written in, and the system texts behind them.
// Inside the backend a failure travels as -errno (0: none), as the kernel
// returns it; only the seam (LinuxPlatform's last error) turns it into a code
// and keeps its text, through these, which take the errno itself.

#include <QString>
#include <cstdint>

namespace bramlex::platform::linuxbackend {

// The Windows code for an errno of a device call. `deviceGone` tells that the
// disk has left the machine, which turns a plain I/O error into "device gone".
uint32_t WindowsCodeForErrno(int err, bool deviceGone = false);

// An errno whose text describes a Windows code that was never met with one.
int ErrnoForWindowsCode(uint32_t code);

// The system's text for an errno, in the user's language where the C library has it.
QString ErrnoText(int err);

}  // namespace bramlex::platform::linuxbackend

// The firmware folder and its name guard: every firmware operation takes a
// bare file name (as the folder listing gives it, or as a phone names it in a
// chunk request) and joins it to the firmware folder. Names come from the
// network too, so only a plain name of the folder itself is ever joined; any
// other name reads as a file that does not exist.
//
// The firmware folder is one per process: the engine sets it before any
// worker starts, and it is only read afterwards. Joining a name allocates
// nothing; callable from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace durori {

// Room for firmware folder + name + terminating zero.
constexpr size_t kGzfPathMax = 4096;

// The folder every firmware operation works in, with a trailing '/'.
void set_firmware_folder(std::string folder);
const std::string& firmware_folder();

// True for a bare file name: not empty, not "." or "..", and without '/',
// '\\', ':' (drive letters and stream names) or control bytes (below 0x20,
// and 0x7F), not ending in a dot or a blank and not a Windows device name.
// Null is not a name. The same rule holds on every system, so a firmware
// folder behaves alike wherever it is used.
bool gzf_name_is_bare(const char* name);

// True for a name Windows takes as a device whatever its extension: CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$ (any letter
// case; "com1.gzf", "NUL .gzf").
bool is_reserved_device_name(const char* name);

// Writes firmware folder + name into path. Returns false, leaving an empty
// path, when the name is not bare or the joined path does not fit.
bool gzf_path_of(const char* name, char (&path)[kGzfPathMax]);

}  // namespace durori

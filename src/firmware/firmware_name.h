// The name guard of the firmware folder: every firmware operation takes a
// bare file name (as the folder listing gives it, or as a phone names it in a
// chunk request) and joins it to the firmware folder. Names come from the
// network too, so only a plain name of the folder itself is ever joined; any
// other name reads as a file that does not exist.
//
// Nothing here allocates or keeps state; callable from any thread.
#pragma once

#include <climits>
#include <cstddef>

namespace durori {

// Room for firmware folder + name + terminating zero.
constexpr size_t kGzfPathMax = PATH_MAX;

// True for a bare file name: not empty, not "." or "..", and without '/',
// '\\', ':' (drive letters and stream names) or control bytes (below 0x20,
// and 0x7F). Null is not a name.
bool gzf_name_is_bare(const char* name);

// Writes firmware folder + name into path. Returns false, leaving an empty
// path, when the name is not bare or the joined path does not fit.
bool gzf_path_of(const char* name, char (&path)[kGzfPathMax]);

}  // namespace durori

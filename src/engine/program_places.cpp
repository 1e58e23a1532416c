/*
 * Supplies the compiled-in install folder, empty when the build defines none, and creates the INI
 * file's folder for installed runs.
 */
#include "engine/program_places.h"

#include "platform/files.h"

#ifndef DURORI_INSTALL_BIN_DIR
#define DURORI_INSTALL_BIN_DIR ""
#endif

namespace durori {

std::string install_bin_dir() { return DURORI_INSTALL_BIN_DIR; }

void prepare_program_places(const ProgramPaths& paths) {
  if (!paths.installed) return;
  const size_t slash = paths.ini_path.find_last_of("/\\");
  // A path without a slash, or with its only slash first, has no folder to make.
  if (slash != std::string::npos && slash > 0) make_folders(paths.ini_path.substr(0, slash));
}

}  // namespace durori

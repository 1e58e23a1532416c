#include "engine/program_places.h"

#include "platform/files.h"
#include "platform/user_environment.h"

#ifndef DURORI_INSTALL_BIN_DIR
#define DURORI_INSTALL_BIN_DIR ""
#endif

namespace durori {

std::string install_bin_dir() { return DURORI_INSTALL_BIN_DIR; }

ProgramPaths program_places(const std::string& program_file) {
  if (!is_installed_program(program_file, install_bin_dir())) return derive_program_paths(program_file);
  const UserFolders folders =
      user_folders(home_folder(), environment_value("XDG_CONFIG_HOME"), environment_value("XDG_DATA_HOME"),
                   environment_value("XDG_STATE_HOME"));
  if (folders.config_home.empty() || folders.data_home.empty() || folders.state_home.empty()) {
    return derive_program_paths(program_file);
  }
  return installed_program_paths(program_file, folders);
}

void prepare_program_places(const ProgramPaths& paths) {
  if (!paths.installed) return;
  const size_t slash = paths.ini_path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) make_folders(paths.ini_path.substr(0, slash));
}

}  // namespace durori

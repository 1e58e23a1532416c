// The places of a run on Linux and other POSIX systems: installed in the
// compiled-in install folder or under /usr or /opt (the XDG folders),
// portable anywhere else.
#include "engine/program_places.h"

#include "platform/user_environment.h"

namespace durori {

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

}  // namespace durori

// The places of a run on Windows: installed in the folder the installer
// wrote (its marker file beside the program, or the folder it recorded in
// the registry) or anywhere under a Program Files folder (%APPDATA% and
// %LOCALAPPDATA%), portable anywhere else.
#include "engine/program_places.h"

#include "platform/files.h"
#include "platform/user_environment.h"

namespace durori {

ProgramPaths program_places(const std::string& program_file) {
  const ProgramPaths portable = derive_program_paths(program_file);
  WindowsInstallFacts facts;
  facts.marker_beside = File::open_for_reading((portable.program_dir + kInstalledMarkerName).c_str()).is_open();
  facts.recorded_install_dir = recorded_install_folder();
  facts.program_files = {environment_value("ProgramFiles"), environment_value("ProgramW6432"),
                         environment_value("ProgramFiles(x86)")};
  if (!is_installed_windows_program(program_file, facts)) return portable;
  const std::string roaming = environment_value("APPDATA");
  const std::string local = environment_value("LOCALAPPDATA");
  if (roaming.empty() || local.empty()) return portable;
  return installed_windows_program_paths(program_file, roaming, local);
}

}  // namespace durori

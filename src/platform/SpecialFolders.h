// The special folders of the user: desktop, configuration (roaming application data),
// data (local application data), the executable's folder, and the logon name. Read from
// the environment each time (tests point HOME and XDG_* at temporary folders).
// Thread-safe.
#pragma once

#include <string>

namespace platform {

std::string homeFolder();        // $HOME, else the passwd entry's home
std::string desktopFolder();     // XDG_DESKTOP_DIR from user-dirs.dirs (else the variable
                                 // of that name), default ~/Desktop
std::string configFolder();      // $XDG_CONFIG_HOME, default ~/.config
std::string dataFolder();        // $XDG_DATA_HOME, default ~/.local/share
std::string stateFolder();       // $XDG_STATE_HOME, default ~/.local/state
std::string executableFolder();  // folder of /proc/self/exe
std::string logonName();         // passwd entry of the real user id

// The program's own folders: its run-time modules, and its shared data (the manual in
// help/). In a build folder both are the executable's folder; an installed program finds
// them where the install put them relative to its own (lib/.../quenrix, share/quenrix).
std::string programModuleFolder();
std::string programDataFolder();
// The rule of both: exeFolder + "/" + relative when that is a folder, else exeFolder
// (empty stays empty).
std::string installedFolder(const std::string& exeFolder, const std::string& relative);

}  // namespace platform

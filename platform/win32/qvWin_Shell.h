// Shell services of the headless layer: special folders, the executable's path and the program that
// opens web addresses.
//
// Special folders map to the XDG base and user folders: Documents -> $XDG_DOCUMENTS_DIR (else
// ~/Documents), application data -> $XDG_CONFIG_HOME (else ~/.config), local application data ->
// $XDG_DATA_HOME (else ~/.local/share), the desktop -> $XDG_DESKTOP_DIR (else ~/Desktop), pictures,
// music and videos likewise, the profile -> $HOME. The Windows and system folders have no counterpart.
#pragma once

#include <cstdint>
#include <string>

// Folder ids.
inline constexpr int QVWIN_CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int QVWIN_CSIDL_PERSONAL = 0x0005;  // Documents
inline constexpr int QVWIN_CSIDL_MYMUSIC = 0x000D;
inline constexpr int QVWIN_CSIDL_MYVIDEO = 0x000E;
inline constexpr int QVWIN_CSIDL_APPDATA = 0x001A;
inline constexpr int QVWIN_CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int QVWIN_CSIDL_WINDOWS = 0x0024;
inline constexpr int QVWIN_CSIDL_SYSTEM = 0x0025;
inline constexpr int QVWIN_CSIDL_MYPICTURES = 0x0027;
inline constexpr int QVWIN_CSIDL_PROFILE = 0x0028;

// The folder's path; false for an id without a counterpart (or without a home folder).
bool qvWin_GetSpecialFolderPath(int folder_id, std::string* path);
// The running executable's full path (from /proc/self/exe); false when it cannot be read.
bool qvWin_GetModuleFileName(std::string* path);
// The command that opens a web address: "<xdg-open's path> %1" (the path quoted when it holds blanks),
// when xdg-open is found on PATH.
bool qvWin_GetHttpOpenCommand(std::string* command);

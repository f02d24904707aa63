// The folders of the process: the folder it started in and the folder of its executable, kept so that
// either can be made current again, and sixteen path slots (slot 0 holds ".\" after initialisation).
//
// They are written at start-up (qv_Folders_Init) and only read afterwards. The executable's path is cut
// at its last separator ("\" or "/"); a path without one leaves the executable folder empty.
#pragma once

#include <cstdint>

inline constexpr int kQvFolderChars = 512;
inline constexpr int kQvPathSlots = 16;

// Empties the slots and both folders, sets slot 0 to ".\", takes the current folder as start folder and
// the executable's folder; returns the index of the executable path's last separator (0 for none).
std::int32_t qv_Folders_Init();
// Only the executable-folder part of qv_Folders_Init.
std::int32_t qv_Folders_FindExecutableFolder();
// Takes path (an executable's full path) cut at its last separator as the executable folder; the index
// of that separator, 0 when there is none (the folder is then empty).
std::int32_t qv_Folders_SetExecutablePath(const char* path);
// Gives the slot a fresh ".\" (freeing what it held); 0, or 30 for a slot outside 0 to 15.
int qv_Folders_SetPathSlot(int slot);
// The slot's text (null while empty or outside 0 to 15).
const char* qv_Folders_GetPathSlot(int slot);
const char* qv_Folders_GetStartFolder();
const char* qv_Folders_GetExecutableFolder();
// Makes the folder current; false when it cannot be entered (or is empty).
bool qv_Folders_GoToStartFolder();
bool qv_Folders_GoToExecutableFolder();
// Frees the path slots (engine shut-down).
void qv_Folders_Shutdown();

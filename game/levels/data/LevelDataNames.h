// LevelDataNames: the check on names that level data and scripts give for files (accessory types, movies,
// the level's custom set-up script), before they are joined to a folder.
//
// Levels come from mods, so a name may try to reach outside its folder: one that holds a ".." component
// (components split at "\" and "/"), a drive letter or any ":", or that starts with a separator is refused,
// and nothing is opened for it.
#pragma once

#include <string>

// True when the name stays inside the folder it is joined to (an empty name passes; callers that need a
// name refuse it themselves).
bool Level_IsConfinedDataName(const std::string& name);
// The same, logging "<what> name '<name>' refused (it leaves its folder)" when it fails.
bool Level_CheckDataName(const char* what, const std::string& name);

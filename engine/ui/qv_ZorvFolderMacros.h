// The menus' folder macros: the content sections "CURRENT_ZORV_ASSET_FOLDERS" and
// "CURRENT_ZORV_LAYOUT_FOLDERS", rebuilt from the candidate lists "#ZORV_ASSET_SOURCE" and
// "#ZORV_LAYOUT_SOURCE" for the visible screen height and the pixel density of the display record.
//
// A candidate entry's name is its tag (compared without regard to case): "ppi" entries whose last path
// component is the density class ("ppi_low" / "ppi_high") are taken; of the "resolution" entries (last
// component "h" and the height in pixels) the group of the tallest height not above the screen, else of
// the smallest height, is taken; "default" entries are always taken, last, with fresh sequence numbers.
// Other tags are ignored. The target then holds, in order: density folders, the chosen height's folders,
// the default folders.
//
// Threads: the content layer's lock guards the sections; called from the menu passes' thread.
#pragma once

class CZorvDisplayInfo;

inline constexpr const char* kQvZorvAssetSource = "#ZORV_ASSET_SOURCE";
inline constexpr const char* kQvZorvAssetFolders = "CURRENT_ZORV_ASSET_FOLDERS";
inline constexpr const char* kQvZorvLayoutSource = "#ZORV_LAYOUT_SOURCE";
inline constexpr const char* kQvZorvLayoutFolders = "CURRENT_ZORV_LAYOUT_FOLDERS";

// Rebuilds the target from the source; nothing when the source section does not exist (an empty source
// empties the target).
void RefreshFolderMacro(const char* target, const char* source, const CZorvDisplayInfo& display);
// The asset folders, then the layout folders.
void RefreshFolderMacros(const CZorvDisplayInfo& display);

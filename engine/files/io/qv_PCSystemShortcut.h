// qv_PCSystemShortcut: shortcut files. Written through the file layer, which is why this part of the PC
// toolbox lives with the files rather than with the rest of it (engine/system/platform/qv_PCSystem.h).
#pragma once

// Writes a shortcut named `name` into `folder` ("\" added unless the folder already ends with "\" or
// "/"; the path is at most 260 characters).
//   internet: "<name>.url" with "[InternetShortcut]\r\n", "URL=<target>\r\n" and, with an icon file,
//             "IconFile=<icon file>\r\nIconIndex=<icon index>\r\n". False when it cannot be created.
//   otherwise a shell link "<name>.lnk": there are no shell links on this system, so false with engine
//             error 69 (the description and working folder are not used).
// A name holding a path separator, an empty name or an empty folder is refused: the file lands in the folder asked for.
bool qv_System_WriteShortcut(const char* target, bool internet, const char* folder, const char* name,
                             const char* description, const char* working_folder, const char* icon_file,
                             int icon_index);

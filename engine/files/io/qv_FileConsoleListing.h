// The file layer's folder search in the shape the developer console's "qv_Dir" uses it. The console
// lives below the file layer, so engine start-up installs this table into it.
#pragma once

#include "engine/system/console/qv_ConsoleCommands.h"

// The table (valid for the whole process).
const qvConsoleFolderListing* qv_File_GetConsoleListing();

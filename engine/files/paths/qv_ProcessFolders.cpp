#include "engine/files/paths/qv_ProcessFolders.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/text/qv_UTF8.h"

namespace {

// The process's folders: where it started, where its executable is, and the path slots.
struct ProcessFoldersState {
    char start[kQvFolderChars] = {};
    char executable[kQvFolderChars] = {};
    char* slots[kQvPathSlots] = {};
};
ProcessFoldersState g_processFolders;

void FreeSlots() {
    for (char*& slot : g_processFolders.slots) {
        qv_Mem_Free(slot);
        slot = nullptr;
    }
}

bool Enter(const char* folder) { return folder[0] != '\0' && ::chdir(folder) == 0; }

}  // namespace

std::int32_t qv_Folders_Init() {
    FreeSlots();
    g_processFolders.start[0] = '\0';
    g_processFolders.executable[0] = '\0';
    qv_Folders_SetPathSlot(0);
    if (!::getcwd(g_processFolders.start, sizeof g_processFolders.start)) g_processFolders.start[0] = '\0';
    return qv_Folders_FindExecutableFolder();
}

std::int32_t qv_Folders_FindExecutableFolder() {
    char16_t wide[kQvFolderChars];
    if (qv_System_GetModulePath(wide, kQvFolderChars, true) == 0) return qv_Folders_SetExecutablePath("");
    return qv_Folders_SetExecutablePath(qv_WStringToUTF8(std::u16string(wide)).c_str());
}

std::int32_t qv_Folders_SetExecutablePath(const char* path) {
    g_processFolders.executable[0] = '\0';
    if (!path) return 0;
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') cut = p;
    }
    if (!cut) return 0;
    const auto length = static_cast<std::size_t>(cut - path);
    if (length >= sizeof g_processFolders.executable) return 0;  // too long to keep: left empty rather than cut
    std::memcpy(g_processFolders.executable, path, length);
    g_processFolders.executable[length] = '\0';
    return static_cast<std::int32_t>(length);
}

int qv_Folders_SetPathSlot(int slot) {
    if (slot < 0 || slot >= kQvPathSlots) return QV_ERR_INVALID_PARAMETER;
    qv_Mem_Free(g_processFolders.slots[slot]);
    g_processFolders.slots[slot] = static_cast<char*>(qv_Mem_Alloc(3, 0));
    if (g_processFolders.slots[slot]) std::memcpy(g_processFolders.slots[slot], ".\\", 3);
    return 0;
}

const char* qv_Folders_GetPathSlot(int slot) { return slot < 0 || slot >= kQvPathSlots ? nullptr : g_processFolders.slots[slot]; }
const char* qv_Folders_GetStartFolder() { return g_processFolders.start; }
const char* qv_Folders_GetExecutableFolder() { return g_processFolders.executable; }
bool qv_Folders_GoToStartFolder() { return Enter(g_processFolders.start); }
bool qv_Folders_GoToExecutableFolder() { return Enter(g_processFolders.executable); }
void qv_Folders_Shutdown() { FreeSlots(); }

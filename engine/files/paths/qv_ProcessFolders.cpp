/*
 * Keeps two folders, the one current at start-up and the executable's, in fixed buffers of the
 * shared record, so that a later chdir can return to either. qv_Folders_Init clears everything
 * first, then fills slot 0, the start folder and the executable folder; it must run before the
 * process changes its current folder, or the wrong start folder is kept. An empty buffer means
 * "unknown", and the go-to functions then return false. The getters hand out pointers into the
 * record, so a slot's text is valid only until that slot is set again or the slots are freed.
 */
#include "engine/files/paths/qv_ProcessFolders.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/paths/qv_PathsState.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/text/qv_UTF8.h"

namespace {

void FreeSlots() {
    for (char*& slot : qv_Files_PathsState().folders.slots) {
        qv_Mem_Free(slot);
        slot = nullptr;
    }
}

bool Enter(const char* folder) { return folder[0] != '\0' && ::chdir(folder) == 0; }

}  // namespace

std::int32_t qv_Folders_Init() {
    qvProcessFoldersState& folders = qv_Files_PathsState().folders;
    FreeSlots();
    folders.start[0] = '\0';
    folders.executable[0] = '\0';
    qv_Folders_SetPathSlot(0);
    if (!::getcwd(folders.start, sizeof folders.start)) folders.start[0] = '\0';
    return qv_Folders_FindExecutableFolder();
}

std::int32_t qv_Folders_FindExecutableFolder() {
    char16_t wide[kQvFolderChars];
    if (qv_System_GetModulePath(wide, kQvFolderChars, true) == 0) return qv_Folders_SetExecutablePath("");
    return qv_Folders_SetExecutablePath(qv_WStringToUTF8(std::u16string(wide)).c_str());
}

std::int32_t qv_Folders_SetExecutablePath(const char* path) {
    qvProcessFoldersState& folders = qv_Files_PathsState().folders;
    folders.executable[0] = '\0';
    if (!path) return 0;
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') cut = p;
    }
    if (!cut) return 0;
    // The separator itself is not kept: "/opt/game/bin" is cut at index 9, which stores
    // "/opt/game" and returns 9.
    const auto length = static_cast<std::size_t>(cut - path);
    if (length >= sizeof folders.executable) return 0;  // too long to keep: left empty rather than cut
    std::memcpy(folders.executable, path, length);
    folders.executable[length] = '\0';
    return static_cast<std::int32_t>(length);
}

int qv_Folders_SetPathSlot(int slot) {
    qvProcessFoldersState& folders = qv_Files_PathsState().folders;
    if (slot < 0 || slot >= kQvPathSlots) return QV_ERR_INVALID_PARAMETER;
    qv_Mem_Free(folders.slots[slot]);
    // Three bytes hold ".\" and its terminator. When the allocation fails the slot stays null, yet
    // the result is still 0.
    folders.slots[slot] = static_cast<char*>(qv_Mem_Alloc(3, 0));
    if (folders.slots[slot]) std::memcpy(folders.slots[slot], ".\\", 3);
    return 0;
}

const char* qv_Folders_GetPathSlot(int slot) {
    return slot < 0 || slot >= kQvPathSlots ? nullptr : qv_Files_PathsState().folders.slots[slot];
}
const char* qv_Folders_GetStartFolder() { return qv_Files_PathsState().folders.start; }
const char* qv_Folders_GetExecutableFolder() { return qv_Files_PathsState().folders.executable; }
bool qv_Folders_GoToStartFolder() { return Enter(qv_Files_PathsState().folders.start); }
bool qv_Folders_GoToExecutableFolder() { return Enter(qv_Files_PathsState().folders.executable); }
void qv_Folders_Shutdown() { FreeSlots(); }

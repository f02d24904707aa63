/*
 * Loads an icon file into a handle at construction, puts it on a window on request and takes it
 * back at destruction. A failed load leaves the handle null, which SetOn and the destructor test
 * first.
 */
#include "game/app/WindowIcon.h"

#include <cstddef>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

WindowIcon::WindowIcon(const char* path) {
    std::size_t size = 0;
    void* data = path ? qv_LoadFile(path, &size, false) : nullptr;
    if (!data) {
        qv_Log("window icon: %s could not be read", path ? path : "(no file)");
        return;
    }
    qvWinIconImage image;
    std::string why;
    const bool read = qvWin_ReadIconFile(static_cast<const std::uint8_t*>(data), size, kSide, kSide, &image, &why);
    // Freed before the result is tested, so the failure return does not leak the file's bytes.
    qv_Mem_Free(data);
    if (!read) {
        qv_Log("window icon: %s: %s", path, why.c_str());
        return;
    }
    m_icon = qvWin_CreateIcon(image);
}

WindowIcon::~WindowIcon() {
    if (!m_icon) return;
    if (m_window && qvWin_GetWindowIcon(m_window) == m_icon) qvWin_SetWindowIcon(m_window, nullptr);
    qvWin_DestroyIcon(m_icon);
}

bool WindowIcon::SetOn(qvWinHWND window) {
    if (!m_icon || !qvWin_IsWindow(window)) return false;
    qvWin_SetWindowIcon(window, m_icon);
    m_window = window;
    return true;
}

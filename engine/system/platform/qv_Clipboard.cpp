#include "engine/system/platform/qv_Clipboard.h"

#include "platform/win32/qvWin_Clipboard.h"

bool qv_Clipboard_SetText(const char* text) {
    if (!qvWin_OpenClipboard(nullptr)) return false;
    const bool stored = qvWin_EmptyClipboard() && qvWin_SetClipboardData(QVWIN_CF_TEXT, text ? text : "");
    qvWin_CloseClipboard();
    return stored;
}

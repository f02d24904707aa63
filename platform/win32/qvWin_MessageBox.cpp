#include "platform/win32/qvWin_MessageBox.h"

#include <cstdio>

int qvWin_MessageBox(void* /*owner*/, const char* text, const char* caption, std::uint32_t type) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);

    static const int kButtons[6][3] = {
        {QVWIN_IDOK, QVWIN_IDOK, QVWIN_IDOK},
        {QVWIN_IDOK, QVWIN_IDCANCEL, QVWIN_IDCANCEL},
        {QVWIN_IDABORT, QVWIN_IDRETRY, QVWIN_IDIGNORE},
        {QVWIN_IDYES, QVWIN_IDNO, QVWIN_IDCANCEL},
        {QVWIN_IDYES, QVWIN_IDNO, QVWIN_IDNO},
        {QVWIN_IDRETRY, QVWIN_IDCANCEL, QVWIN_IDCANCEL},
    };
    const std::uint32_t set = type & 0xF;
    std::uint32_t default_button = (type >> 8) & 0xF;
    if (default_button > 2) default_button = 0;
    return set < 6 ? kButtons[set][default_button] : QVWIN_IDOK;
}

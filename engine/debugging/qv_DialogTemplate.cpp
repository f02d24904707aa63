// The engine's in-memory dialog templates.
#include "engine/debugging/qv_DialogTemplate.h"

#include <new>

namespace {

// Builds dialog templates on the heap and passes them to the modal dialog call. Create sets the
// frame, size and font; the label, text and button helpers only choose a class, style and size,
// and qv_DialogTemplate_AddItem alone appends to the list. The caller owns the template from
// Create until Free, and Show only borrows it.
constexpr int kDialogWidth = 320;
constexpr int kDialogHeight = 200;
constexpr int kLabelX = 7;
constexpr int kLabelWidth = 16;
constexpr int kLabelHeight = 8;
// 179 plus the height of 14 ends at 193, leaving 7 units below the buttons in the 200-unit dialog.
constexpr int kButtonY = 179;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

}  // namespace

qvWinDialogTemplate* qv_DialogTemplate_Create(const char* title) {
    auto* dialog = new (std::nothrow) qvWinDialogTemplate();
    if (!dialog) return nullptr;
    dialog->style = QVWIN_WS_POPUP | QVWIN_WS_VISIBLE | QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU | QVWIN_DS_MODALFRAME |
                    QVWIN_DS_SETFONT | QVWIN_DS_CENTER | QVWIN_DS_SYSMODAL;
    dialog->width = kDialogWidth;
    dialog->height = kDialogHeight;
    dialog->title = title ? title : "";
    dialog->font_face = qvWin_GetMessageFontFace();
    dialog->font_points = qvWin_GetMessageFontPoints();
    return dialog;
}

bool qv_DialogTemplate_AddItem(qvWinDialogTemplate* dialog, const char* class_name, const std::string& text, int id,
                               std::uint32_t style, int x, int y, int width, int height) {
    if (!dialog) return false;
    qvWinDialogItem item;
    item.class_name = class_name;
    item.text = text;
    item.id = id;
    // Child and visible are added here, so callers pass only the bits particular to their control.
    item.style = QVWIN_WS_CHILD | QVWIN_WS_VISIBLE | style;
    // Positions and sizes must fit 16 bits: 40000 would turn into -25536.
    item.x = static_cast<std::int16_t>(x);
    item.y = static_cast<std::int16_t>(y);
    item.width = static_cast<std::int16_t>(width);
    item.height = static_cast<std::int16_t>(height);
    try {
        dialog->items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        // A failed push_back leaves the list as it was, so the items added earlier remain usable.
        return false;
    }
    return true;
}

bool qv_DialogTemplate_AddLabel(qvWinDialogTemplate* dialog, const char* text, int y) {
    // All labels share the id -1, so a dialog procedure cannot tell them apart by id.
    return qv_DialogTemplate_AddItem(dialog, QVWIN_CLASS_STATIC, text ? text : "", -1, QVWIN_SS_PATHELLIPSIS, kLabelX,
                                     y, kLabelWidth, kLabelHeight);
}

bool qv_DialogTemplate_AddText(qvWinDialogTemplate* dialog, const char* text, int id, int x, int y, int width,
                               int height, bool scrolling) {
    std::uint32_t style = QVWIN_WS_BORDER | QVWIN_WS_TABSTOP | QVWIN_ES_READONLY | QVWIN_ES_MULTILINE | QVWIN_ES_AUTOHSCROLL;
    if (scrolling) style |= QVWIN_WS_VSCROLL;
    return qv_DialogTemplate_AddItem(dialog, QVWIN_CLASS_EDIT, text ? text : "", id, style, x, y, width, height);
}

bool qv_DialogTemplate_AddButton(qvWinDialogTemplate* dialog, const char* text, int id, int x) {
    return qv_DialogTemplate_AddItem(dialog, QVWIN_CLASS_BUTTON, text ? text : "", id,
                                     QVWIN_WS_TABSTOP | QVWIN_BS_PUSHBUTTON, x, kButtonY, kButtonWidth, kButtonHeight);
}

std::intptr_t qv_DialogTemplate_Show(const qvWinDialogTemplate* dialog, void* owner, qvWinDialogProc proc,
                                     std::intptr_t param) {
    // The null check lets the result of a failed Create be passed straight in.
    if (!dialog || !proc) return -1;
    return qvWin_DialogBoxIndirectParam(dialog, owner, proc, param);
}

// Deleting null does nothing, so a failed Create needs no special case here.
void qv_DialogTemplate_Free(qvWinDialogTemplate* dialog) { delete dialog; }
